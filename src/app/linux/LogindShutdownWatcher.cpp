/*
 * Subscribes to a D-Bus signal in the constructor and passes it on as a Qt signal. Without a bus,
 * or when the subscription fails, the object still exists but stays silent, and isWatching() is
 * false.
 */
#include "app/linux/LogindShutdownWatcher.h"

#include <QDBusError>

namespace ferrow::app {

LogindShutdownWatcher::LogindShutdownWatcher(QDBusConnection bus, platform::Logger logger, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), logger_(std::move(logger)) {
    if (!bus_.isConnected()) {
        logger_.info("No system bus: shutdowns are seen through SIGTERM only");
        return;
    }
    watching_ = bus_.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"),
                             this, SLOT(prepareForShutdown(bool)));
    if (!watching_) logger_.error("Cannot follow logind's shutdown signal: %s", qPrintable(bus_.lastError().message()));
}

void LogindShutdownWatcher::prepareForShutdown(bool starting) {
    // The signal's argument can also be false, which does not announce a start, so it is dropped.
    if (!starting) return;
    logger_.info("logind announced a shutdown or restart");
    emit shutdownStarting();
}

}  // namespace ferrow::app
