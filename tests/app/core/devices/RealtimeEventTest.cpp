/*
 * Pins down the JSON forms that the realtime event, ticket reply and error types accept and
 * produce. Literal text goes through a type's decode, and the result is compared by value or by Qt
 * meta type, or a DecodingError is expected. Events are also encoded again, so both directions and
 * a full round trip are covered. The cases work on text in memory and need neither a socket nor an
 * event loop.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/core/devices/WebSocketError.h"
#include "app/core/devices/WebSocketEvent.h"
#include "app/core/devices/WebSocketTicketResponse.h"
#include "app/core/foundation/AnyCodable.h"
#include "shared/DecodingError.h"

using ferrow::app::AnyCodable;
using ferrow::app::WebSocketError;
using ferrow::app::WebSocketEvent;
using ferrow::app::WebSocketTicketResponse;
using ferrow::shared::DecodingError;

TEST(RealtimeEventTest, EnvelopeMembersAndTheirTypes) {
    WebSocketEvent bare = WebSocketEvent::decode(R"({"type":"pong","version":1,"timestamp":1700000000})");
    EXPECT_EQ(bare.type, "pong");
    EXPECT_EQ(bare.timestamp, 1700000000);
    EXPECT_FALSE(bare.correlationId);
    EXPECT_FALSE(bare.data);
    // QJsonObject lists its keys sorted, hence the alphabetical list. An absent optional must be
    // left out of the output, not written as null.
    EXPECT_EQ(QJsonDocument::fromJson(bare.encode()).object().keys(), (QStringList{"timestamp", "type", "version"}));

    // Null counts as absent for both optional members, and the unknown member "other" does not
    // make decoding fail.
    WebSocketEvent nullData =
        WebSocketEvent::decode(R"({"type":"x","version":1,"timestamp":2,"data":null,"correlationId":null,"other":1})");
    EXPECT_FALSE(nullData.data);
    EXPECT_FALSE(nullData.correlationId);

    // First come a missing member, a member of the wrong type and a fractional version; then a
    // root that is not an object, text that is not JSON, and empty input.
    for (const char* bad : {R"({"version":1,"timestamp":2})", R"({"type":"x","timestamp":2})",
                            R"({"type":"x","version":1})", R"({"type":"x","version":1,"timestamp":"2"})",
                            R"({"type":7,"version":1,"timestamp":2})", R"({"type":"x","version":1.5,"timestamp":2})",
                            R"(["type"])", "not json", ""}) {
        EXPECT_THROW(WebSocketEvent::decode(bad), DecodingError) << bad;
    }
}

TEST(RealtimeEventTest, AnyCodableKeepsIntegersApartFromDoubles) {
    const WebSocketEvent event = WebSocketEvent::decode(
        R"({"type":"x","version":1,"timestamp":2,"correlationId":"c","data":{"a":[1,2.5,"x",true,null,{"b":{}}]}})");
    ASSERT_TRUE(event.data);
    const QVariantList a = event.data->value.toMap().value("a").toList();
    ASSERT_EQ(a.size(), 6);
    // The kind is checked as well as the value, because QVariant converts between number types:
    // toLongLong() on a double 1.0 would also give 1.
    EXPECT_EQ(a[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(a[0].toLongLong(), 1);
    EXPECT_EQ(a[1].metaType().id(), QMetaType::Double);
    EXPECT_EQ(a[1].toDouble(), 2.5);
    EXPECT_EQ(a[2].toString(), "x");
    EXPECT_EQ(a[3].metaType().id(), QMetaType::Bool);
    // A null inside a list stays as an element, so the items after it keep their positions.
    EXPECT_EQ(a[4].metaType().id(), QMetaType::Nullptr);
    EXPECT_EQ(a[5].toMap().value("b").toMap(), QVariantMap());

    // Encoding writes JSON of the same shape; a round trip is equal, kinds included.
    const QByteArray encoded = event.encode();
    EXPECT_NE(encoded.indexOf(R"("a":[1,2.5,"x",true,null,{"b":{}}])"), -1) << encoded.constData();
    EXPECT_EQ(WebSocketEvent::decode(encoded), event);
    // Equality has to look at the kind, since 1 and 1.0 are equal as plain numbers.
    EXPECT_FALSE(AnyCodable{QVariant(qlonglong(1))} == AnyCodable{QVariant(1.0)});

    // A value of a kind outside JSON's does not encode.
    AnyCodable date{QVariant(QDateTime::currentDateTimeUtc())};
    try {
        date.encode();
        // Reached only if encode() returns; without it a missing exception would pass unnoticed.
        ADD_FAILURE() << "a date encoded";
    } catch (const AnyCodable::EncodingError& error) {
        EXPECT_STREQ(error.what(), "Cannot encode AnyCodable");
    }
}

TEST(RealtimeEventTest, TicketReplyAndErrorTexts) {
    EXPECT_EQ(WebSocketTicketResponse::decode(R"({"ticket":"t","expires_in":30})").ticket, "t");
    // Both members are required, and a number is not converted to ticket text.
    EXPECT_THROW(WebSocketTicketResponse::decode(R"({"ticket":"t"})"), DecodingError);
    EXPECT_THROW(WebSocketTicketResponse::decode(R"({"ticket":1,"expires_in":30})"), DecodingError);

    EXPECT_EQ(WebSocketError::authenticationFailed("Not authorised").errorDescription(),
              "Authentication failed: Not authorised");
    EXPECT_EQ(WebSocketError::notConnected().errorDescription(), "WebSocket is not connected");
    EXPECT_EQ(WebSocketError::encodingFailed().errorDescription(), "Failed to encode message");
    EXPECT_EQ(WebSocketError::invalidURL().errorDescription(), "Invalid WebSocket URL");
    EXPECT_EQ(WebSocketError::connectionRejected().errorDescription(), "Connection rejected by server");
}
