/*
 * Decodes one device record from JSON and words its last contact for display. Both dates go
 * through parseDate, which accepts one strict text form and returns UTC whatever offset was
 * written. A type that DeviceType does not know ends the decode with an error naming the field.
 */
#include "app/core/devices/DeviceInfo.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "app/core/foundation/JsonReader.h"
#include "app/core/foundation/RelativeDateText.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

using shared::DecodingError;

std::optional<QDateTime> DeviceInfo::parseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    const QString fraction = match.captured(7);
    // Brings the fraction to three digits by padding or cutting: "5" becomes "500", so 500 ms, and
    // "123456" becomes "123". Further digits are dropped, not rounded.
    if (!fraction.isEmpty()) milliseconds = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern checks digits, not ranges, so February 30 or hour 24 gets this far and is turned
    // away here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // The written clock time is first taken as UTC and then moved against its offset: 12:00+02:00
    // gives 7200 seconds, so the result is 10:00 UTC.
    const QDateTime local(date, time, Qt::UTC);
    return local.addSecs(-offsetSeconds);
}

DeviceInfo DeviceInfo::decode(const QJsonObject& object, const QDateTime& now) {
    DeviceInfo device;
    device.id = JsonReader::requiredString(object, "id");
    device.deviceId = JsonReader::requiredString(object, "device_id");
    device.deviceName = JsonReader::requiredString(object, "device_name");
    const QString type = JsonReader::requiredString(object, "device_type");
    const std::optional<DeviceType> known = DeviceType::fromRawValue(type);
    if (!known) {
        throw DecodingError::dataCorrupted({std::vector<std::string>{"device_type"}},
                                           "Cannot initialize DeviceType from invalid String value " + type.toStdString());
    }
    device.deviceType = *known;
    device.isCurrent = JsonReader::requiredBool(object, "is_current");
    device.assignedAt = parseDate(JsonReader::requiredString(object, "assigned_at")).value_or(now);
    // An absent field leaves lastSeenAt empty, which lastSeenText shows as "Never".
    if (const std::optional<QString> seen = JsonReader::optionalString(object, "last_seen_at")) {
        device.lastSeenAt = parseDate(*seen);
    }
    return device;
}

QString DeviceInfo::lastSeenText(const QDateTime& now) const {
    if (!lastSeenAt) return QCoreApplication::translate("Ferrow", "Never");
    return RelativeDateText::format(*lastSeenAt, now, RelativeDateText::Style::shortUnits);
}

}  // namespace ferrow::app
