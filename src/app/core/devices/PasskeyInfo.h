#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ferrow::app {

// One passkey of the account as the backend describes it. Dates travel as
// whole Unix seconds; both are required integers.
struct PasskeyInfo {
    QString id;  // the last path segment of /api/auth/passkeys/<id>
    std::optional<QString> deviceName;
    std::optional<QStringList> transports;
    bool backedUp = false;  // absent or null reads false
    QDateTime createdAt;
    QDateTime lastUsedAt;

    // Throws shared::DecodingError.
    static PasskeyInfo decode(const QJsonObject& object);
    // The same keys; `device_name` and `transports` only when present.
    QJsonObject toJson() const;

    bool operator==(const PasskeyInfo&) const = default;
};

}  // namespace ferrow::app
