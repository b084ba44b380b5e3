/*
 * Checks how manifest JSON becomes a V4Manifest, which inputs are refused and with which error,
 * and how lookups and encoding behave on the result. Most tests start from the one valid document
 * of baseManifest, change a member or two, and pass it through the local decode helper. The
 * failure cases rest on that document decoding without error: a new required key has to be added
 * there too, or cases would fail for the wrong reason. No state is shared between tests.
 */
#include "format/V4Manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "format/DecodingError.h"

using ferrow::format::DecodingError;
using ferrow::format::V4Manifest;
using nlohmann::json;

namespace {

// Returns a new document on each call, so a test can edit its copy freely. The figures agree: 900
// exact plus 100 wildcard make 1000 domains, and the stats add up to the same totals, 800 + 100
// and 50 + 50. The optional "parents" member is left out.
json baseManifest() {
    return {
        {"formatVersion", 4},
        {"version", "2025.03.01"},
        {"buildId", "b-17"},
        {"filename", "blocklist-v4.bin.gz"},
        {"url", "https://example.invalid/blocklists/v4/blocklist-v4.bin.gz"},
        {"size", 123456},
        {"sha256", std::string(64, 'a')},
        {"compressedSize", 45678},
        {"compressedSha256", std::string(64, 'b')},
        {"domainCount", 1000},
        {"exactCount", 900},
        {"wildcardCount", 100},
        {"categoryCount", 2},
        {"categories", {"ads", "malware"}},
        {"blocks", json::array({{{"name", "a"}, {"range", {0, 99}}}, {{"name", "b"}, {"range", {100, 199}}}})},
        {"categoryStats",
         {{"ads", {{"id", 3}, {"exact", 800}, {"wildcard", 50}}},
          {"malware", {{"id", 120}, {"exact", 100}, {"wildcard", 50}}}}},
        {"published", "2025-03-01T10:00:00Z"},
        {"minAppVersion", "1.2.0"},
    };
}

// Goes by way of text so that the parser runs as well. Number forms survive the trip: 12.0 is
// dumped as 12.0, so the float case below still reaches the decoder as a float.
V4Manifest decode(const json& j) { return V4Manifest::decode(j.dump()); }

}  // namespace

TEST(V4ManifestTest, DecodesEveryField) {
    const V4Manifest m = decode(baseManifest());
    EXPECT_EQ(m.formatVersion, 4);
    EXPECT_EQ(m.version, "2025.03.01");
    EXPECT_EQ(m.buildId, "b-17");
    EXPECT_EQ(m.size, 123456);
    EXPECT_EQ(m.compressedSize, 45678);
    EXPECT_EQ(m.domainCount, 1000);
    EXPECT_EQ(m.categories, (std::vector<std::string>{"ads", "malware"}));
    // Fatal on a mismatch, because the next line indexes blocks[1] and would read past a shorter
    // vector.
    ASSERT_EQ(m.blocks.size(), 2u);
    EXPECT_EQ(m.blocks[1], (V4Manifest::Block{"b", {100, 199}}));
    EXPECT_EQ(m.categoryStats.at("malware"), (V4Manifest::CategoryStat{120, 100, 50}));
    EXPECT_EQ(m.published, "2025-03-01T10:00:00Z");
    EXPECT_FALSE(m.parents.has_value());
}

TEST(V4ManifestTest, DecodeFailuresAndAcceptedVariants) {
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::optional<DecodingError::Kind> failure;  // nullopt: decodes
        const char* message = nullptr;               // exact what() when given
    };
    // The kinds split by cause: an absent key is keyNotFound, null in a required place
    // valueNotFound, the wrong JSON type typeMismatch, and the right type with an unusable value
    // dataCorrupted. So 1.5 and 2^64 - 1 as size are corrupted numbers, while "12" and true are
    // mismatches.
    const std::vector<Case> cases = {
        {"format 3", [](json& j) { j["formatVersion"] = 3; }, DecodingError::Kind::dataCorrupted,
         "formatVersion must be 4, got 3"},
        {"format 5", [](json& j) { j["formatVersion"] = 5; }, DecodingError::Kind::dataCorrupted,
         "formatVersion must be 4, got 5"},
        {"format -1", [](json& j) { j["formatVersion"] = -1; }, DecodingError::Kind::dataCorrupted,
         "formatVersion must be 4, got -1"},
        {"no formatVersion", [](json& j) { j.erase("formatVersion"); }, DecodingError::Kind::keyNotFound,
         "No value associated with key \"formatVersion\"."},
        {"missing key beats bad version",
         [](json& j) {
             // Two faults at once. Format 3 alone gives dataCorrupted, so keyNotFound here shows
             // that a missing key is reported before the version value is judged.
             j["formatVersion"] = 3;
             j.erase("minAppVersion");
         },
         DecodingError::Kind::keyNotFound},
        {"null required", [](json& j) { j["version"] = nullptr; }, DecodingError::Kind::valueNotFound},
        {"fractional size", [](json& j) { j["size"] = 1.5; }, DecodingError::Kind::dataCorrupted},
        {"size beyond 64 bits", [](json& j) { j["size"] = 18446744073709551615ull; },
         DecodingError::Kind::dataCorrupted},
        {"size as text", [](json& j) { j["size"] = "12"; }, DecodingError::Kind::typeMismatch},
        {"size as bool", [](json& j) { j["size"] = true; }, DecodingError::Kind::typeMismatch},
        {"version as number", [](json& j) { j["version"] = 1; }, DecodingError::Kind::typeMismatch},
        {"category not text", [](json& j) { j["categories"][1] = 7; }, DecodingError::Kind::typeMismatch},
        {"stat without wildcard", [](json& j) { j["categoryStats"]["ads"].erase("wildcard"); },
         DecodingError::Kind::keyNotFound},
        {"block range of text", [](json& j) { j["blocks"][0]["range"] = {"0", "9"}; },
         DecodingError::Kind::typeMismatch},
        {"parents value not text", [](json& j) { j["parents"] = {{"x", 1}}; }, DecodingError::Kind::typeMismatch},
        {"parents as array", [](json& j) { j["parents"] = json::array(); }, DecodingError::Kind::typeMismatch},
        {"top level array", [](json& j) { j = json::array(); }, DecodingError::Kind::typeMismatch},
        {"unknown members ignored", [](json& j) { j["extra"] = {{"deep", true}}; }, std::nullopt},
        {"null parents", [](json& j) { j["parents"] = nullptr; }, std::nullopt},
        {"whole number written as float", [](json& j) { j["size"] = 12.0; }, std::nullopt},
        {"short block range", [](json& j) { j["blocks"][0]["range"] = {5}; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh base for each case keeps the edits from piling up.
        json j = baseManifest();
        c.edit(j);
        if (!c.failure) {
            EXPECT_NO_THROW(decode(j));
            continue;
        }
        // Caught by hand because EXPECT_THROW checks only the type, not kind or message.
        // ADD_FAILURE does not return, so the remaining cases still run.
        try {
            decode(j);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), *c.failure) << e.what();
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
}

TEST(V4ManifestTest, VersionErrorHasEmptyCodingPath) {
    json j = baseManifest();
    j["formatVersion"] = 3;
    try {
        decode(j);
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_TRUE(e.codingPath().empty());
        EXPECT_EQ(e.debugDescription(), "formatVersion must be 4, got 3");
    }
}

TEST(V4ManifestTest, MalformedJsonFails) {
    // No text, an unclosed object, a trailing comma and bytes that are not UTF-8. An exception of
    // another type leaving decode would fail the test too.
    for (const char* text : {"", "{", "{\"formatVersion\": 4,}", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(V4Manifest::decode(text), DecodingError);
    }
}

TEST(V4ManifestTest, AbsentOrNullParentsMeanNone) {
    json withNull = baseManifest();
    withNull["parents"] = nullptr;
    // A missing member and an explicit null must look the same to the lookups, which answer with
    // empty results and do not throw.
    for (const auto& j : {baseManifest(), withNull}) {
        const V4Manifest m = decode(j);
        EXPECT_TRUE(m.parentByChild().empty());
        EXPECT_EQ(m.parentKey("ads"), std::nullopt);
        EXPECT_TRUE(m.childKeys("ads").empty());
    }
}

TEST(V4ManifestTest, BlockNameBoundaries) {
    json j = baseManifest();
    // Ranges include both ends. A range of one number matches nothing, so 5 goes to "a" although
    // "single" is listed first, and the third number of "b" is ignored. Where ranges overlap the
    // earlier block wins: 199 lies in "b" and "late" and gives "b", while 200 lies only in "late".
    j["blocks"] = json::array({{{"name", "single"}, {"range", {5}}},
                               {{"name", "a"}, {"range", {0, 99}}},
                               {{"name", "b"}, {"range", {100, 199, 0}}},
                               {{"name", "late"}, {"range", {150, 300}}}});
    const V4Manifest m = decode(j);
    const std::vector<std::pair<int64_t, std::optional<std::string>>> cases = {
        {-1, std::nullopt}, {0, "a"}, {5, "a"}, {99, "a"}, {100, "b"}, {199, "b"},
        {200, "late"},      {300, "late"}, {301, std::nullopt},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(m.blockName(id), name) << id;
}

TEST(V4ManifestTest, LookupsReadStatsAndParents) {
    json j = baseManifest();
    j["categories"] = {"ads", "malware", "unlisted"};
    j["categoryStats"]["x"] = {{"id", 7}, {"exact", 0}, {"wildcard", 0}};
    j["categoryStats"]["y"] = {{"id", 3}, {"exact", 0}, {"wildcard", 0}};
    j["categoryStats"]["w"] = {{"id", 7}, {"exact", 0}, {"wildcard", 0}};
    // Children of p come out as y (id 3), w and x (both id 7, so by key), then P, b2 and z, which
    // have no stats. Capital P precedes b2 because keys compare by byte value.
    j["parents"] = {{"x", "p"}, {"y", "p"}, {"z", "p"}, {"b2", "p"}, {"w", "p"}, {"other", "q"}, {"P", "p"}};
    const V4Manifest m = decode(j);

    EXPECT_EQ(m.registryID("ads"), 3);
    // Ids come from categoryStats, so a key that is listed only in categories has none.
    EXPECT_EQ(m.registryID("unlisted"), std::nullopt);
    EXPECT_EQ(m.parentKey("x"), "p");
    EXPECT_EQ(m.parentKey("p"), std::nullopt);
    // Stats first by id (ties by key), then keys without stats by key.
    EXPECT_EQ(m.childKeys("p"), (std::vector<std::string>{"y", "w", "x", "P", "b2", "z"}));
    EXPECT_EQ(m.childKeys("q"), (std::vector<std::string>{"other"}));
    // The key is compared as it stands, without trimming or case folding, so "P " does not find
    // the children of "p".
    EXPECT_TRUE(m.childKeys("P ").empty());
}

TEST(V4ManifestTest, EncodeRoundTripsAndOmitsAbsentParents) {
    json withParents = baseManifest();
    withParents["parents"] = {{"malware", "ads"}};
    json emptyParents = baseManifest();
    // An empty object differs from no parents: it decodes to a present but empty value and must be
    // written back.
    emptyParents["parents"] = json::object();
    for (const auto& j : {baseManifest(), withParents, emptyParents}) {
        const V4Manifest m = decode(j);
        const std::string text = m.encode();
        EXPECT_EQ(V4Manifest::decode(text), m);
        const json written = json::parse(text);
        EXPECT_EQ(written.contains("parents"), m.parents.has_value());
        // Compares parsed documents, where member order does not count, so a lost, added or
        // changed member shows here. Order is checked on the text below.
        EXPECT_EQ(written, j);
    }
    // Pretty-printed with sorted keys.
    const std::string text = decode(baseManifest()).encode();
    EXPECT_LT(text.find("\"blocks\""), text.find("\"buildId\""));
    // A failed find returns npos, which is larger than the size, so this checks that the key is
    // present.
    EXPECT_LT(text.find("\"wildcardCount\""), text.size());
    EXPECT_NE(text.find("\n  \"categories\""), std::string::npos);
}
