/*
 * Pins down how the passkey replies of the backend are decoded, which members may be missing and
 * which malformed values raise a DecodingError. Two builders supply complete, valid JSON objects,
 * and the tests change one member at a time, so a failure can be traced to that member. The
 * Base64URL codec and the error texts are checked on their own, without those builders.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "app/core/devices/PasskeyBase64Url.h"
#include "app/core/devices/PasskeyDeleteResponse.h"
#include "app/core/devices/PasskeyError.h"
#include "app/core/devices/PasskeyInfo.h"
#include "app/core/devices/PasskeyListResponse.h"
#include "app/core/devices/PasskeyLoginBeginResponse.h"
#include "app/core/devices/PasskeyRegisterBeginResponse.h"
#include "app/core/devices/PasskeyRegisterCompleteResponse.h"
#include "app/core/devices/PasskeyRenameResponse.h"
#include "shared/DecodingError.h"

using ferrow::app::PasskeyBase64Url;
using ferrow::app::PasskeyDeleteResponse;
using ferrow::app::PasskeyError;
using ferrow::app::PasskeyInfo;
using ferrow::app::PasskeyListResponse;
using ferrow::app::PasskeyLoginBeginResponse;
using ferrow::app::PasskeyRegisterBeginResponse;
using ferrow::app::PasskeyRegisterCompleteResponse;
using ferrow::app::PasskeyRenameResponse;
using ferrow::shared::DecodingError;

namespace {

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A complete passkey record with at most one deviation: `key` is replaced by `value`, or removed
// when `drop` is true. Without a key the record stays valid, and `value` is ignored when dropping.
QJsonObject passkey(const char* key = nullptr, QJsonValue value = {}, bool drop = false) {
    QJsonObject o{{"id", "pk-1"},          {"device_name", "Desk"}, {"transports", QJsonArray{"internal"}},
                  {"backed_up", true},     {"created_at", 86400},   {"last_used_at", 90000}};
    if (key) {
        if (drop) {
            o.remove(QLatin1String(key));
        } else {
            o.insert(QLatin1String(key), value);
        }
    }
    return o;
}

// A complete registration reply. Callers remove or replace members in their own copy, so every
// case starts from valid input.
QJsonObject registerOptions() {
    return QJsonObject{{"challenge", "AAEC"},
                       {"rp", QJsonObject{{"id", "localhost"}, {"name", "Ferrow"}}},
                       {"user", QJsonObject{{"id", "dXNlcg"}, {"name", "a@b.c"}, {"displayName", "a@b.c"}}},
                       {"pubKeyCredParams", QJsonArray{QJsonObject{{"type", "public-key"}, {"alg", -7}}}},
                       {"timeout", 60000},
                       {"authenticatorSelection", QJsonObject{{"residentKey", "required"}, {"userVerification", "required"}}},
                       {"excludeCredentials", QJsonArray{}},
                       {"attestation", "none"}};
}

}  // namespace

TEST(PasskeyRecordsTest, Base64UrlWithoutPadding) {
    // 0xfb 0xff 0xbf: standard "+/+/"; 0xfb: "+w==".
    const QByteArray bytes("\xfb\xff\xbf\xfb", 4);
    EXPECT_EQ(bytes.toBase64(), "+/+/+w==");
    // The URL alphabet puts "-" for "+" and "_" for "/", and the padding is dropped: four bytes
    // give six characters instead of eight.
    EXPECT_EQ(PasskeyBase64Url::encode(bytes), "-_-_-w");
    EXPECT_EQ(PasskeyBase64Url::decode("-_-_-w"), bytes);
    EXPECT_EQ(PasskeyBase64Url::encode({}), "");
    EXPECT_EQ(PasskeyBase64Url::decode(""), QByteArray());
    // Five characters would need three "=": never base64.
    EXPECT_FALSE(PasskeyBase64Url::decode("abcde"));
    // Qt's default Base64 decoding skips characters outside the alphabet, so "ab cd" would pass as
    // "abcd". Here each such character must fail the decoding instead.
    for (const char* bad : {"ab cd", "ab\ncd", "ab*d", "ab.d"}) EXPECT_FALSE(PasskeyBase64Url::decode(bad)) << bad;
}

TEST(PasskeyRecordsTest, PasskeyInfoDatesAreWholeSeconds) {
    PasskeyInfo info = PasskeyInfo::decode(passkey());
    // 86400 seconds are exactly one day after the epoch, hence midnight UTC on 2 January 1970.
    EXPECT_EQ(info.createdAt, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(info.backedUp);
    EXPECT_EQ(PasskeyInfo::decode(info.toJson()), info);

    // Only the id and the two times are given, the smallest record these tests accept.
    PasskeyInfo bare = PasskeyInfo::decode(QJsonObject{{"id", "pk"}, {"created_at", 1}, {"last_used_at", 2}});
    EXPECT_FALSE(bare.backedUp);
    EXPECT_FALSE(bare.deviceName);
    EXPECT_FALSE(bare.transports);
    // An absent name is left out when encoding, whereas backed_up is written even though the input
    // had none, because it decodes to a plain false.
    EXPECT_FALSE(bare.toJson().contains("device_name"));
    EXPECT_TRUE(bare.toJson().contains("backed_up"));
    // Null counts as absent for backed_up, but for created_at it is an error, as the cases below
    // show.
    EXPECT_FALSE(PasskeyInfo::decode(passkey("backed_up", QJsonValue::Null)).backedUp);

    struct Case {
        const char* key;
        QJsonValue value;
        bool drop;
    };
    // Each row breaks one member: a fraction, a text or a null as time, a required member removed,
    // or a wrong type, down to the elements inside transports. Rows that drop a member leave the
    // value empty.
    const Case failing[] = {
        {"created_at", 86400.5, false}, {"created_at", "1970-01-02T00:00:00Z", false},
        {"created_at", QJsonValue::Null, false}, {"last_used_at", {}, true},
        {"id", {}, true}, {"backed_up", "yes", false}, {"transports", "internal", false},
        {"transports", QJsonArray{1}, false},
    };
    for (const Case& c : failing) EXPECT_THROW(PasskeyInfo::decode(passkey(c.key, c.value, c.drop)), DecodingError) << c.key;

    // One malformed passkey fails the whole list.
    EXPECT_EQ(PasskeyListResponse::decode(json({{"passkeys", QJsonArray{passkey(), passkey("id", "pk-2")}}})).passkeys.size(), 2);
    EXPECT_THROW(PasskeyListResponse::decode(json({{"passkeys", QJsonArray{passkey(), passkey("created_at", 1.5)}}})),
                 DecodingError);
}

TEST(PasskeyRecordsTest, BeginRepliesRequireEveryMember) {
    PasskeyRegisterBeginResponse options = PasskeyRegisterBeginResponse::decode(json(registerOptions()));
    EXPECT_EQ(options.rp.id, "localhost");
    EXPECT_EQ(options.user.name, "a@b.c");
    ASSERT_EQ(options.pubKeyCredParams.size(), 1);
    EXPECT_EQ(options.pubKeyCredParams[0].alg, -7);
    EXPECT_TRUE(options.excludeCredentials.isEmpty());
    // A fresh copy for each key keeps the removals from adding up. excludeCredentials is required
    // although it may be empty, as the check above shows.
    for (const char* key : {"excludeCredentials", "attestation", "authenticatorSelection", "rp", "timeout"}) {
        QJsonObject o = registerOptions();
        o.remove(QLatin1String(key));
        EXPECT_THROW(PasskeyRegisterBeginResponse::decode(json(o)), DecodingError) << key;
    }
    // The rule reaches into nested objects: a user without displayName fails the whole reply.
    QJsonObject noDisplayName = registerOptions();
    noDisplayName["user"] = QJsonObject{{"id", "dXNlcg"}, {"name", "a@b.c"}};
    EXPECT_THROW(PasskeyRegisterBeginResponse::decode(json(noDisplayName)), DecodingError);

    const QJsonObject login{{"challenge", "AAEC"}, {"rpId", "localhost"}, {"timeout", 60000}, {"userVerification", "required"}};
    // In a login reply allowCredentials is the optional member: absent and null both decode to
    // unset.
    EXPECT_FALSE(PasskeyLoginBeginResponse::decode(json(login)).allowCredentials);
    QJsonObject withNull = login;
    withNull["allowCredentials"] = QJsonValue::Null;
    EXPECT_FALSE(PasskeyLoginBeginResponse::decode(json(withNull)).allowCredentials);
    QJsonObject empty = login;
    empty["allowCredentials"] = QJsonArray{};
    // An empty array stays distinct from unset at this stage; it is the coordinator that later
    // turns it into an unset list.
    ASSERT_TRUE(PasskeyLoginBeginResponse::decode(json(empty)).allowCredentials);
    EXPECT_TRUE(PasskeyLoginBeginResponse::decode(json(empty)).allowCredentials->isEmpty());
    QJsonObject listed = login;
    // The id is kept as the text the server sent; decoding it is not part of reading the reply.
    listed["allowCredentials"] = QJsonArray{QJsonObject{{"type", "public-key"}, {"id", "abc"}}};
    EXPECT_EQ(PasskeyLoginBeginResponse::decode(json(listed)).allowCredentials->at(0).id, "abc");
    QJsonObject textTimeout = login;
    // Numbers sent as text are not converted, even when they would parse.
    textTimeout["timeout"] = "60000";
    EXPECT_THROW(PasskeyLoginBeginResponse::decode(json(textTimeout)), DecodingError);
}

TEST(PasskeyRecordsTest, CompletionRenameAndDeleteReplies) {
    // A false success is ordinary data, not a decoding error, and the credential is still read.
    auto registered = PasskeyRegisterCompleteResponse::decode(json({{"success", false}, {"credential", passkey()}}));
    EXPECT_FALSE(registered.success);
    EXPECT_EQ(registered.credential.id, "pk-1");
    EXPECT_EQ(PasskeyRenameResponse::decode(json({{"success", true}, {"credential", passkey()}})).credential.deviceName,
              "Desk");
    // The credential is required even when success is true.
    EXPECT_THROW(PasskeyRenameResponse::decode(json({{"success", true}})), DecodingError);
    EXPECT_FALSE(PasskeyDeleteResponse::decode(R"({"success":true})").message);
    EXPECT_EQ(PasskeyDeleteResponse::decode(R"({"success":false,"message":"gone"})").message, "gone");
    // For a deletion, success is required and only the message may be missing.
    EXPECT_THROW(PasskeyDeleteResponse::decode(R"({"message":"gone"})"), DecodingError);
}

TEST(PasskeyRecordsTest, ErrorTexts) {
    // A cancellation carries no text, unlike the other two kinds, so code that shows errors must
    // cope with an absent description.
    EXPECT_FALSE(PasskeyError::canceled().errorDescription());
    EXPECT_EQ(PasskeyError::noCredential().errorDescription(), "No passkey credential was returned.");
    EXPECT_EQ(PasskeyError::invalidServerResponse().errorDescription(),
              "The server returned an invalid passkey challenge.");
    // Equality goes by content, so two separately made errors of the same kind are equal.
    EXPECT_EQ(PasskeyError::canceled(), PasskeyError::canceled());
    EXPECT_FALSE(PasskeyError::canceled() == PasskeyError::noCredential());
}
