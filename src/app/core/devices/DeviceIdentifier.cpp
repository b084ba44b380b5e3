/*
 * Supplies a device identifier by reading it from the secret store or, failing that, generating
 * and saving one. Generation prefers a value derived from the machine id and falls back to a
 * random one.
 */
#include "app/core/devices/DeviceIdentifier.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QStringDecoder>
#include <QUuid>

#include "app/core/foundation/SecretStore.h"

namespace ferrow::app {

DeviceIdentifier::DeviceIdentifier(SecretStore& store, platform::Logger logger, QString machineIdPath)
    : store_(store), logger_(std::move(logger)), machineIdPath_(std::move(machineIdPath)) {}

QString DeviceIdentifier::current() {
    if (std::optional<QString> stored = readStored()) return *stored;
    const QString identifier = generate();
    save(identifier);
    return identifier;
}

std::optional<QString> DeviceIdentifier::readStored() {
    const SecretResult result = store_.read(QString::fromLatin1(service), QString::fromLatin1(account));
    // An empty entry counts as missing, so current() replaces it.
    if (!result.isFound() || result.data.isEmpty()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.data);
    // Bytes that are not valid UTF-8 are treated as absent rather than returned in altered form.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QByteArray> DeviceIdentifier::machineId() const {
    QFile file(machineIdPath_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The read is capped at 4096 bytes, and trimming keeps a trailing newline from changing the
    // derived value.
    const QByteArray text = file.read(4096).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString DeviceIdentifier::generate() {
    if (std::optional<QByteArray> key = machineId()) {
        // The constant is the message and the machine id the key; swapping them would change the
        // identifier of every machine.
        return QString::fromLatin1(
            QMessageAuthenticationCode::hash(QByteArray(derivationConstant), *key, QCryptographicHash::Sha256).toHex());
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

void DeviceIdentifier::save(const QString& identifier) {
    const SecretResult result =
        store_.write(QString::fromLatin1(service), QString::fromLatin1(account), identifier.toUtf8());
    // A failed save is only logged, and current() still returns the identifier. A derived one
    // comes out the same next time, a random one does not.
    if (!result.isFound()) logger_.error("Failed to save the device identifier: %s", qPrintable(result.error));
}

}  // namespace ferrow::app
