/*
 * Checks how a feed is parsed, how a build is picked from it and how a signature over its bytes is
 * verified. All but the first three malformed feeds are made from one valid entry with a single
 * field changed, so a refusal can be put down to that field. Build selection works on a feed
 * filled by hand and does not go through the parser.
 */
#include "shared/UpdateFeed.h"
#include "shared/UpdateSignature.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestUpdateKey.h"

using ferrow::shared::UpdateFeed;
using ferrow::shared::UpdateSignature;
using json = nlohmann::json;

namespace {

// The last check of the malformed-feed test expects exactly these values back, so a change here
// must be repeated there.
json item() {
    return {{"version", "1.5.0"}, {"build", 42}, {"url", "https://example.org/f.deb"}, {"size", 100},
            {"sha256", std::string(64, 'a')}};
}

}  // namespace

// Each malformed feed is refused with the fault named; a good one keeps every field.
TEST(UpdateFeedTest, MalformedFeedsAreRefusedWithTheFault) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    // A null value erases the key instead of writing a JSON null, so with("version", nullptr)
    // yields an entry that lacks "version".
    auto with = [](const char* key, json value) {
        json entry = item();
        if (value.is_null()) {
            entry.erase(key);
        } else {
            entry[key] = value;
        }
        return json{{"items", json::array({entry})}}.dump();
    };
    // Limits are tried one step past the edge: maxFeedSize + 1 bytes, maxPackageSize + 1, 63 hash
    // digits instead of 64. The oversized feed is all spaces and so not JSON either; expecting the
    // size fault pins down that size is checked before parsing.
    const std::vector<Case> cases = {
        {"not JSON", "{", "not a JSON object"},
        {"no items", "{}", "no list"},
        {"larger than 32 KiB", std::string(UpdateFeed::maxFeedSize + 1, ' '), "larger than 32 KiB"},
        {"http address", with("url", "http://example.org/f.deb"), "https"},
        {"no version", with("version", nullptr), "no \"version\""},
        {"version with a slash", with("version", "1.5/0"), "package version"},
        {"build zero", with("build", 0), "positive"},
        {"build as text", with("build", "42"), "positive"},
        {"size too large", with("size", UpdateFeed::maxPackageSize + 1), "512 MiB"},
        {"hash upper case", with("sha256", std::string(64, 'A')), "sha256"},
        {"hash short", with("sha256", std::string(63, 'a')), "sha256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            UpdateFeed::parse(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The fault is searched for inside the message, so the wording around it may change
            // freely.
            EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos) << error.what();
        }
    }
    const UpdateFeed feed = UpdateFeed::parse(json{{"items", json::array({item()})}}.dump());
    ASSERT_EQ(feed.items.size(), 1u);
    EXPECT_EQ(feed.items[0], (UpdateFeed::Item{"1.5.0", 42, "https://example.org/f.deb", 100, std::string(64, 'a')}));
}

// The newest build above the running one is the update; none when all are older.
TEST(UpdateFeedTest, NewestHigherBuildIsTheUpdate) {
    UpdateFeed feed;
    // The highest build sits in the middle, so taking simply the first or the last item would
    // fail.
    for (int64_t build : {40, 44, 43}) feed.items.push_back({"1." + std::to_string(build), build, "https://x/y", 1, ""});
    EXPECT_EQ(feed.newerThan(41)->build, 44);
    // The comparison is strict: 44 is not newer than itself.
    EXPECT_FALSE(feed.newerThan(44));
    EXPECT_EQ(feed.withBuild(43)->version, "1.43");
    EXPECT_FALSE(feed.withBuild(41));
}

// Only the key's signature over exactly these bytes verifies; malformed keys,
// signatures and base64 are refused rather than trusted.
TEST(UpdateFeedTest, SignatureCoversTheExactBytes) {
    ferrow::test::TestUpdateKey key;
    const std::string message = R"({"items":[]})";
    const std::string signature = key.sign(message);
    EXPECT_TRUE(UpdateSignature::verify(key.publicKeyHex(), message, signature));
    EXPECT_FALSE(UpdateSignature::verify(key.publicKeyHex(), message + " ", signature));
    EXPECT_FALSE(UpdateSignature::verify(ferrow::test::TestUpdateKey().publicKeyHex(), message, signature));
    EXPECT_FALSE(UpdateSignature::verify(key.publicKeyHex().substr(2), message, signature));
    // Keeps the key at its full length, so a length check alone would not refuse it; the digits
    // themselves must be checked.
    EXPECT_FALSE(UpdateSignature::verify("zz" + key.publicKeyHex().substr(2), message, signature));
    EXPECT_FALSE(UpdateSignature::verify(key.publicKeyHex(), message, signature.substr(1)));

    EXPECT_EQ(UpdateSignature::decodeBase64(ferrow::test::TestUpdateKey::base64(signature)), signature);
    EXPECT_EQ(UpdateSignature::decodeBase64("YQ=="), "a");
    EXPECT_EQ(UpdateSignature::decodeBase64("YWI="), "ab");
    // Padding too short, too few data characters, data after padding, a space inside, and two
    // padded texts joined.
    for (const char* bad : {"", "YQ=", "Y===", "YQ=a", "Y Q=", "YQ==YQ=="}) {
        EXPECT_FALSE(UpdateSignature::decodeBase64(bad)) << bad;
    }
    EXPECT_EQ(UpdateSignature::pinnedPublicKey().size(), 64u);
}
