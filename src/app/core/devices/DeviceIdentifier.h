#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/Logger.h"

namespace ferrow::app {

class SecretStore;

// A stable identifier of this computer for the backend, kept in the secret
// store. Where /etc/machine-id can be read it is the HMAC-SHA256, keyed by
// the machine id, of an application constant (64 lower-case hexadecimal
// digits), so the same machine always gets the same value and the machine
// id itself never leaves it; elsewhere a random UUID (lower case), kept as
// long as the store keeps it. The store is replaced atomically, never
// emptied first. The calls block on the secret store: keep them off the
// main thread.
class DeviceIdentifier {
public:
    static constexpr const char* service = "FerrowDeviceIdentifier";
    static constexpr const char* account = "zunia.ferrow.device-id";
    static constexpr const char* derivationConstant = "ferrow-device-v1";

    DeviceIdentifier(SecretStore& store, platform::Logger logger,
                     QString machineIdPath = QStringLiteral("/etc/machine-id"));

    // The stored identifier; a new one, stored, when none is stored or readable.
    QString current();
    std::optional<QString> readStored();
    QString generate();
    // The machine id's text (blanks trimmed); nothing when missing or empty.
    std::optional<QByteArray> machineId() const;
    void save(const QString& identifier);

private:
    SecretStore& store_;
    platform::Logger logger_;
    QString machineIdPath_;
};

}  // namespace ferrow::app
