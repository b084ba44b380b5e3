/*
 * Checks how JSON replies about devices become records, and which inputs are refused. Most tests
 * start from one valid object made by device(), change or drop a single member, and pass it
 * through decode(), which turns a DecodingError into an empty optional. The whole replies are
 * decoded from bytes instead, so there the exception itself and its path are checked. Dates are
 * the lenient part: text that can't be parsed gets a fallback, while a wrong JSON type is refused.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/core/devices/DeviceInfo.h"
#include "app/core/devices/DeviceListResponse.h"
#include "app/core/devices/DeviceRemoveResponse.h"
#include "app/core/devices/DeviceRenameResponse.h"
#include "shared/DecodingError.h"

using ferrow::app::DeviceInfo;
using ferrow::app::DeviceListResponse;
using ferrow::app::DeviceRemoveResponse;
using ferrow::app::DeviceRenameResponse;
using ferrow::app::DeviceType;
using ferrow::shared::DecodingError;

namespace {

// Passed to decode() as the current time. It lies years after the sample dates, so a fallback to
// it can't be mistaken for a parsed value.
const QDateTime decodedAt(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);

// A device object with one member replaced (a null JSON value in `value`
// leaves the key out when `drop` is set).
QJsonObject device(const char* key = nullptr, QJsonValue value = {}, bool drop = false) {
    // The "extra" member belongs to no field and shows that unknown keys don't stop decoding.
    // Without a key argument the object comes back as it is here.
    QJsonObject o{{"id", "rec-1"},           {"device_id", "dev-1"},    {"device_name", "Desk"},
                  {"device_type", "linux"},  {"is_current", true},      {"assigned_at", "2024-03-01T12:34:56Z"},
                  {"last_seen_at", "2024-03-02T00:00:00Z"}, {"extra", "ignored"}};
    if (key) {
        if (drop) {
            o.remove(QLatin1String(key));
        } else {
            // Inserting under an existing key replaces its value, so the object never holds both
            // the old and the new one.
            o.insert(QLatin1String(key), value);
        }
    }
    return o;
}

std::optional<DeviceInfo> decode(const QJsonObject& o) {
    // Only DecodingError becomes nullopt. Another exception type passes through and fails the
    // calling test, so an unexpected error isn't counted as a refusal.
    try {
        return DeviceInfo::decode(o, decodedAt);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

TEST(DeviceRecordsTest, DeviceTypesByExactRawValue) {
    for (const char* raw : {"mac", "ios", "ipad", "linux"}) {
        auto decoded = decode(device("device_type", raw));
        ASSERT_TRUE(decoded) << raw;
        EXPECT_EQ(decoded->deviceType.rawValue(), raw);
    }
    EXPECT_EQ(decode(device("device_type", "linux"))->deviceType, DeviceType::linux);
    // Matching is case-sensitive: "linux" decodes but "Linux" doesn't. An unknown type fails the
    // device instead of mapping to some default.
    for (QJsonValue bad : {QJsonValue("Mac"), QJsonValue("iphone"), QJsonValue(""), QJsonValue(QJsonValue::Null),
                           QJsonValue(1), QJsonValue("Linux")}) {
        EXPECT_FALSE(decode(device("device_type", bad))) << bad.toString().toStdString();
    }
}

TEST(DeviceRecordsTest, FieldsAndTheirFailures) {
    auto plain = decode(device());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "rec-1");
    EXPECT_EQ(plain->deviceId, "dev-1");
    EXPECT_EQ(plain->deviceName, "Desk");
    EXPECT_TRUE(plain->isCurrent);
    EXPECT_TRUE(decode(device("is_current", false)));

    struct Case {
        const char* key;
        QJsonValue value;
        bool drop;
    };
    // No value is coerced: 1 and "true" are not booleans, and 7 is not a string. A null or numeric
    // assigned_at fails too, unlike an unparsable string, which is replaced by the time of
    // decoding. A missing last_seen_at is not in this table because it is allowed.
    const Case failing[] = {
        {"is_current", 1, false},        {"is_current", "true", false},    {"id", {}, true},
        {"id", 7, false},                {"device_id", QJsonValue::Null, false}, {"device_name", {}, true},
        {"assigned_at", {}, true},       {"assigned_at", QJsonValue::Null, false}, {"assigned_at", 1700000000, false},
        {"last_seen_at", 1700000000, false}, {"is_current", {}, true},
    };
    for (const Case& c : failing) EXPECT_FALSE(decode(device(c.key, c.value, c.drop))) << c.key;

    // Equality covers every field: a missing last-seen date differs from a present one.
    EXPECT_EQ(decode(device()), plain);
    EXPECT_NE(decode(device("last_seen_at", QJsonValue::Null)), plain);
}

TEST(DeviceRecordsTest, InternetDateTimesWithAndWithoutFractions) {
    // The time in UTC that the offset cases are worked out from. 12:34:56+02:00 is 10:34:56 UTC,
    // hence minus 7200 seconds; 12:34:56-01:30 is 14:04:56 UTC, hence plus 5400. A text without a
    // zone is refused, not read as local time.
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 34, 56), Qt::UTC);
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2024-03-01T12:34:56Z", base},
        {"2024-03-01T12:34:56.250Z", base.addMSecs(250)},
        {"2024-03-01T12:34:56.5Z", base.addMSecs(500)},
        {"2024-03-01T12:34:56+02:00", base.addSecs(-7200)},
        {"2024-03-01T12:34:56-01:30", base.addSecs(5400)},
        {"2024-03-01", std::nullopt},
        {"2024-03-01 12:34:56", std::nullopt},
        {"2024-03-01T12:34:56", std::nullopt},
        {"2024-13-01T12:34:56Z", std::nullopt},
        {"2024-03-01T25:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    // QDateTime equality compares the instant, so a result that keeps its own offset still equals
    // the UTC value.
    for (const Case& c : cases) EXPECT_EQ(DeviceInfo::parseDate(c.text), c.expected) << c.text;

    // An unparsable assigned date is the time of decoding; an unparsable last-seen date is never.
    for (const char* text : {"2024-03-01", "2024-03-01 12:34:56", "2024-03-01T12:34:56"}) {
        auto d = decode(device("assigned_at", text));
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(d->assignedAt, decodedAt);
        auto seen = decode(device("last_seen_at", text));
        ASSERT_TRUE(seen);
        EXPECT_FALSE(seen->lastSeenAt);
        EXPECT_EQ(seen->lastSeenText(), "Never");
    }
    // A missing key gives the same empty optional as unparsable text, and the device still
    // decodes.
    EXPECT_FALSE(decode(device("last_seen_at", {}, true))->lastSeenAt);
}

TEST(DeviceRecordsTest, LastSeenTextIsShortAndRelative) {
    DeviceInfo d = *decode(device());
    const QDateTime seen = *d.lastSeenAt;
    // The argument plays the part of the current time. Here it is 300 seconds after the last-seen
    // date, giving 5 minutes; a time before that date, as in the next check, gives the "in ..."
    // form.
    EXPECT_EQ(d.lastSeenText(seen.addSecs(5 * 60)), "5 min. ago");
    EXPECT_EQ(d.lastSeenText(seen.addSecs(-30)), "in 30 sec.");
    EXPECT_EQ(d.lastSeenText(seen.addSecs(86400)), "1 day ago");
    EXPECT_EQ(d.lastSeenText(seen.addSecs(3 * 3600)), "3 hr. ago");
}

TEST(DeviceRecordsTest, RepliesDecodeWholeOrFail) {
    // The two entries differ only in their id, so the check on index 1 proves that the order of
    // the array is kept.
    QJsonObject list{{"devices", QJsonArray{device(), device("id", "rec-2")}}};
    DeviceListResponse reply = DeviceListResponse::decode(json(list));
    ASSERT_EQ(reply.devices.size(), 2);
    EXPECT_EQ(reply.devices[1].id, "rec-2");
    EXPECT_TRUE(DeviceListResponse::decode(R"({"devices":[]})").devices.isEmpty());

    // One bad device fails the whole list.
    for (const QJsonObject& bad : {QJsonObject{{"devices", QJsonArray{device(), device("device_type", "Mac")}}},
                                   QJsonObject{{"devices", QJsonArray{device("is_current", 1)}}},
                                   QJsonObject{{"devices", QJsonArray{7}}}, QJsonObject{}}) {
        EXPECT_THROW(DeviceListResponse::decode(json(bad)), DecodingError);
    }
    // This body was already shown to throw in the loop above; it is decoded again to read the
    // error's path. Indexes count from zero, so the bad second device appears as [1].
    try {
        DeviceListResponse::decode(json(QJsonObject{{"devices", QJsonArray{device(), device("device_type", "Mac")}}}));
    } catch (const DecodingError& error) {
        EXPECT_NE(error.path().find("devices"), std::string::npos);
        EXPECT_NE(error.path().find("[1]"), std::string::npos);
    }

    // A false success flag is data, not a decoding failure, so the device is still available to
    // the caller.
    auto renamed = DeviceRenameResponse::decode(json(QJsonObject{{"success", false}, {"device", device()}}));
    EXPECT_FALSE(renamed.success);
    EXPECT_EQ(renamed.device.deviceName, "Desk");
    EXPECT_THROW(DeviceRenameResponse::decode(json(QJsonObject{{"success", true}, {"device", device("id", 3)}})),
                 DecodingError);

    auto removed = DeviceRemoveResponse::decode(R"({"success":true,"message":"Device removed"})");
    EXPECT_EQ(removed.message, "Device removed");
    // The message is required even on success, the flag must be a real boolean, and a body that
    // isn't JSON gives the same exception type as a wrong field.
    EXPECT_THROW(DeviceRemoveResponse::decode(R"({"success":true})"), DecodingError);
    EXPECT_THROW(DeviceRemoveResponse::decode(R"({"success":"yes","message":"x"})"), DecodingError);
    EXPECT_THROW(DeviceRemoveResponse::decode("<html>"), DecodingError);
}
