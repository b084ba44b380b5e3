#pragma once

#include "app/core/lifecycle/UninstallService.h"

namespace ferrow::app {

// Stands in until the uninstaller is built: no uninstall runs, and asking
// for one fails with a message saying so.
class PlaceholderUninstallService : public UninstallService {
    Q_OBJECT
public:
    using UninstallService::UninstallService;

    bool isUninstalling() const override { return false; }
    void uninstall(shared::UninstallRetention, Completion done) override {
        if (done) done(QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Uninstalling is not available in this build")));
    }
};

}  // namespace ferrow::app
