#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ferrow::app {

// One credential named by the backend in a ceremony's options.
struct PasskeyCredentialDescriptor {
    QString type;
    QString id;  // base64url
    std::optional<QStringList> transports;

    // Throws shared::DecodingError.
    static PasskeyCredentialDescriptor decode(const QJsonObject& object);

    bool operator==(const PasskeyCredentialDescriptor&) const = default;
};

}  // namespace ferrow::app
