#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "app/core/settings/SettingsSubDestination.h"

namespace ferrow::app {

// The request of some screen that the settings page open one of its
// sub-pages: the requester stores it and then shows the settings page,
// which consumes it (clears it, then opens the sub-page unless it is on
// top already). A write notifies only when the value changes. One per
// process, never persisted. Main thread.
class SettingsNavigation : public QObject {
    Q_OBJECT
    // The pending sub-page's name, empty when none; QML writes it by name.
    Q_PROPERTY(QString pendingSettingsDestination READ pendingName WRITE setPendingName NOTIFY
                   pendingSettingsDestinationChanged)
public:
    using QObject::QObject;

    static SettingsNavigation& shared();

    std::optional<SettingsSubDestination> pendingSettingsDestination() const { return pending_; }
    void setPendingSettingsDestination(std::optional<SettingsSubDestination> destination);

    QString pendingName() const;
    void setPendingName(const QString& name);

signals:
    void pendingSettingsDestinationChanged();

private:
    std::optional<SettingsSubDestination> pending_;
};

}  // namespace ferrow::app
