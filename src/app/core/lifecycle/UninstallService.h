#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "shared/UninstallRetention.h"

namespace ferrow::app {

// The uninstaller as the application core and the About page use it. Main
// thread only.
class UninstallService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isUninstalling READ isUninstalling NOTIFY isUninstallingChanged)
    Q_PROPERTY(QString currentStep READ currentStepText NOTIFY currentStepChanged)
public:
    // Nothing on success, else the user-facing description of the failure.
    using Completion = std::function<void(std::optional<QString> error)>;

    using QObject::QObject;

    virtual bool isUninstalling() const = 0;
    // The progress text of the step under way ("Ready" before any).
    virtual QString currentStepText() const { return QStringLiteral("Ready"); }
    // Removes the system, keeping what `retention` says; fails at once with
    // "Uninstall is already in progress" while one runs.
    virtual void uninstall(shared::UninstallRetention retention, Completion done) = 0;

signals:
    void isUninstallingChanged();
    void currentStepChanged();
};

}  // namespace ferrow::app
