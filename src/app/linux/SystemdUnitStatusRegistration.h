#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/core/system/ConnectionStatusSource.h"
#include "platform/Logger.h"

class QDBusPendingCallWatcher;

namespace ferrow::app {

// One registration of SystemdUnitStatusSource: once the unit's object is
// known, reads its ActiveState (unless the manager has no file for the unit)
// and follows its PropertiesChanged until it is destroyed; a state is
// reported when it differs from the last one reported.
class SystemdUnitStatusRegistration : public QObject {
    Q_OBJECT
public:
    SystemdUnitStatusRegistration(QDBusConnection bus, QString unitName, ConnectionStatusSource::Changed changed,
                                  platform::Logger logger);
    ~SystemdUnitStatusRegistration() override;

    // The unit's object path once found; empty before.
    const QString& unitPath() const { return unitPath_; }

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void findUnit(const QString& method);
    void follow(const QString& path);
    void readActiveState();
    void readCurrentState();
    void report(const QString& activeState);

    QDBusConnection bus_;
    QString unitName_;
    ConnectionStatusSource::Changed changed_;
    platform::Logger logger_;
    QString unitPath_;
    QString reported_;
    bool connected_ = false;
};

}  // namespace ferrow::app
