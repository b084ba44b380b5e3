#pragma once

#include <QDBusConnection>
#include <QObject>

#include "platform/Logger.h"

namespace ferrow::app {

// Tells when the machine starts to shut down or restart: logind's
// PrepareForShutdown(true) on the bus it is given (the system bus in the
// application, a private one in tests).
class LogindShutdownWatcher : public QObject {
    Q_OBJECT
public:
    LogindShutdownWatcher(QDBusConnection bus, platform::Logger logger, QObject* parent = nullptr);

    bool isWatching() const { return watching_; }

signals:
    void shutdownStarting();

private slots:
    void prepareForShutdown(bool starting);

private:
    QDBusConnection bus_;
    platform::Logger logger_;
    bool watching_ = false;
};

}  // namespace ferrow::app
