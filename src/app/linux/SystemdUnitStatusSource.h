#pragma once

#include <QDBusConnection>
#include <QString>

#include "app/core/system/ConnectionStatusSource.h"
#include "platform/Logger.h"

namespace ferrow::app {

// A systemd unit's ActiveState as a connection status, followed through the
// unit's PropertiesChanged signals on the bus it is given (the system bus in
// the application, a private one in tests). Each registration finds the
// unit's object (GetUnit, else LoadUnit), asks the manager to send its
// signals (Subscribe), reports the current ActiveState and then every
// change; without a bus, or for a unit the manager has no file for, it
// reports nothing until the unit changes. Main thread only.
class SystemdUnitStatusSource : public ConnectionStatusSource {
public:
    static constexpr const char* contentFilterUnit = "quenmark.Tolvane2.contentfilter.service";
    static constexpr const char* dnsProxyUnit = "quenmark.Tolvane2.extension.service";

    SystemdUnitStatusSource(QDBusConnection bus, QString unitName, platform::Logger logger);

    std::unique_ptr<QObject> observe(Changed changed) override;

private:
    QDBusConnection bus_;
    QString unitName_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
