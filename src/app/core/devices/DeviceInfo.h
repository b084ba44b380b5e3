#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "app/core/devices/DeviceType.h"

namespace ferrow::app {

// One device of the signed-in account as the backend's device API
// describes it. Only ever decoded from replies. Dates travel as ISO 8601
// internet date-times: an `assigned_at` that does not parse reads as the
// moment of decoding and one of `last_seen_at` as never seen; neither fails.
struct DeviceInfo {
    QString id;          // the backend's record id: the last path segment of /api/devices/<id>
    QString deviceId;    // the device's own identifier
    QString deviceName;
    DeviceType deviceType = DeviceType::mac;
    bool isCurrent = false;
    QDateTime assignedAt;
    std::optional<QDateTime> lastSeenAt;

    // Throws shared::DecodingError; `now` stands in for an unparsable `assigned_at`.
    static DeviceInfo decode(const QJsonObject& object, const QDateTime& now);
    static DeviceInfo decode(const QJsonObject& object) { return decode(object, QDateTime::currentDateTimeUtc()); }

    // An internet date-time, first with a fraction of seconds, then without;
    // the offset is applied. Nothing for any other form.
    static std::optional<QDateTime> parseDate(const QString& text);

    // "Never", or how long ago (or ahead, for a clock that runs late) the
    // device was last seen relative to `now`, in short numeric units.
    QString lastSeenText(const QDateTime& now) const;
    QString lastSeenText() const { return lastSeenText(QDateTime::currentDateTimeUtc()); }

    bool operator==(const DeviceInfo&) const = default;
};

}  // namespace ferrow::app
