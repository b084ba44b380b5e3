/*
 * Chooses where secrets are stored by asking the session bus itself, and writes the choice to the
 * log. Nothing is remembered between calls, and the bus is asked with blocking calls.
 */
#include "app/linux/SecretStoreFactory.h"

#include <QDBusConnectionInterface>

#include "app/core/foundation/FileSecretStore.h"
#include "app/linux/SecretServiceStore.h"

namespace ferrow::app {

namespace {
const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
}

bool SecretStoreFactory::secretServiceOffered(const QDBusConnection& sessionBus) {
    if (!sessionBus.isConnected() || !sessionBus.interface()) return false;
    QDBusConnectionInterface* bus = sessionBus.interface();
    // A call that fails gives the default value, false, and so falls through to the second
    // question.
    if (bus->isServiceRegistered(secretServiceName).value()) return true;
    // A service that is installed but not started yet has no owner on the bus; it counts as
    // offered if the bus can start it on demand.
    QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(secretServiceName);
}

std::unique_ptr<SecretStore> SecretStoreFactory::create(const QString& stateDirectory,
                                                        const QDBusConnection& sessionBus,
                                                        const platform::Logger& logger) {
    if (secretServiceOffered(sessionBus)) {
        logger.info("Secrets are kept in the Secret Service");
        return std::make_unique<SecretServiceStore>();
    }
    logger.info("No Secret Service on the session bus: secrets are kept in files");
    return std::make_unique<FileSecretStore>(stateDirectory + QStringLiteral("/secrets"));
}

}  // namespace ferrow::app
