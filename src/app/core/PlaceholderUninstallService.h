#pragma once

#include "app/core/UninstallService.h"

namespace ferrow::app {

// Stands in until the uninstaller is built: no uninstall runs.
class PlaceholderUninstallService : public UninstallService {
    Q_OBJECT
public:
    using UninstallService::UninstallService;

    bool isUninstalling() const override { return false; }
};

}  // namespace ferrow::app
