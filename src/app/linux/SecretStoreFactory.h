#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

#include "app/core/foundation/SecretStore.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Picks the application's secret store: the Secret Service when the session
// bus has or can start org.freedesktop.secrets, else the file store in
// `<state-dir>/secrets`.
class SecretStoreFactory {
public:
    static std::unique_ptr<SecretStore> create(const QString& stateDirectory, const QDBusConnection& sessionBus,
                                               const platform::Logger& logger);
    static bool secretServiceOffered(const QDBusConnection& sessionBus);
};

}  // namespace ferrow::app
