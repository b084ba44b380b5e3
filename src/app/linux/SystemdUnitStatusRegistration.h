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

// One registration of SystemdUnitStatusSource: follows the unit's
// PropertiesChanged from the moment its object is known until it is
// destroyed.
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
    void report(const QString& activeState);

    QDBusConnection bus_;
    QString unitName_;
    ConnectionStatusSource::Changed changed_;
    platform::Logger logger_;
    QString unitPath_;
    bool connected_ = false;
};

}  // namespace ferrow::app
