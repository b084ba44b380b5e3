/*
 * Checks the manifest that records downloaded and compiled blocklists: its defaults, its round
 * trip through the encoded form, and which damaged inputs are refused. Optional values are left
 * out of the JSON when unset and may be missing when read; the other fields tested here are
 * required. Category keys are plain text in the manifest, so names that BlocklistCategory no
 * longer knows still decode.
 */
#include "shared/BlocklistManifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using namespace std::chrono;

namespace {

// A complete entry with all optional values set. The five microseconds in downloadedAt make a
// round trip fail if it rounds times to seconds or milliseconds.
BlocklistManifest::Entry entry(const std::string& key) {
    return {.category = key,
            .etag = "\"e-" + key + "\"",
            .lastModified = "Wed, 01 Jan 2025 00:00:00 GMT",
            .downloadedAt = Date(seconds(1735689600) + microseconds(5)),
            .fileSize = 1 << 20,
            .domainCount = 34000,
            .contentHash = "ab12",
            .sourceURL = "https://lists.example.org/" + key + ".txt"};
}

BlocklistManifest fullManifest() {
    BlocklistManifest m;
    m.version = 3;
    m.lastUpdated = Date(seconds(1735700000));
    m.compiledCategories = {"adsTrackersPro", "malwarePhishing"};
    // Half a second past a whole one, so this time too needs its fraction kept.
    m.lastCompiled = Date(seconds(1735700100) + microseconds(500000));
    m.entries = {{"adsTrackersPro", entry("adsTrackersPro")}, {"malwarePhishing", entry("malwarePhishing")}};
    return m;
}

}  // namespace

TEST(BlocklistManifestTest, NewManifest) {
    // A new manifest takes the current time, so lastUpdated can only be bracketed between two
    // clock readings.
    Date before = system_clock::now();
    BlocklistManifest m;
    Date after = system_clock::now();
    EXPECT_EQ(m.version, 1);
    EXPECT_GE(m.lastUpdated, before);
    EXPECT_LE(m.lastUpdated, after);
    EXPECT_TRUE(m.compiledCategories.empty());
    EXPECT_FALSE(m.lastCompiled.has_value());
    EXPECT_TRUE(m.entries.empty());
    Json j = m.toJson();
    // An unset time is left out instead of being written as null, while empty containers are
    // written as {} and []. Decoding needs that, because it refuses a manifest without entries or
    // compiledCategories.
    EXPECT_FALSE(j.contains("lastCompiled"));
    EXPECT_EQ(j["entries"], Json::object());
    EXPECT_EQ(j["compiledCategories"], Json::array());
}

TEST(BlocklistManifestTest, RoundTrip) {
    BlocklistManifest m = fullManifest();
    EXPECT_EQ(BlocklistManifest::decode(m.encode()), m);

    BlocklistManifest sparse = fullManifest();
    sparse.lastCompiled.reset();
    // Clears the optional values of one entry only; the other keeps its own, so both forms pass
    // through the same round trip.
    sparse.entries["adsTrackersPro"].etag.reset();
    sparse.entries["adsTrackersPro"].lastModified.reset();
    sparse.entries["adsTrackersPro"].contentHash.reset();
    Json j = sparse.toJson();
    EXPECT_FALSE(j.contains("lastCompiled"));
    EXPECT_FALSE(j["entries"]["adsTrackersPro"].contains("etag"));
    EXPECT_FALSE(j["entries"]["adsTrackersPro"].contains("contentHash"));
    EXPECT_EQ(BlocklistManifest::decode(sparse.encode()), sparse);
}

TEST(BlocklistManifestTest, Decoding) {
    // Each case applies one change to a copy of this valid manifest. Without a failure kind the
    // result must still decode.
    const Json base = fullManifest().toJson();
    const struct {
        const char* name;
        // Edits the copy in place, before it is decoded.
        std::function<void(Json&)> change;
        std::optional<Kind> failure;
        std::string path;
    } cases[] = {
        {"entry without validators",
         [](Json& j) { for (auto k : {"etag", "lastModified", "contentHash"}) j["entries"]["adsTrackersPro"].erase(k); },
         std::nullopt, ""},
        {"unknown and retired keys", [](Json& j) {
             // Neither name is a current category. They are accepted because the manifest stores
             // them as text and does not look them up.
             j["compiledCategories"] = {"streamingAds", "somethingNew"};
             j["entries"]["streamingAds"] = j["entries"]["adsTrackersPro"];
             // Keeps the copied entry's category in step with the key it is filed under.
             j["entries"]["streamingAds"]["category"] = "streamingAds";
         }, std::nullopt, ""},
        {"without lastCompiled", [](Json& j) { j.erase("lastCompiled"); }, std::nullopt, ""},
        {"without version", [](Json& j) { j.erase("version"); }, Kind::keyNotFound, ""},
        {"without lastUpdated", [](Json& j) { j.erase("lastUpdated"); }, Kind::keyNotFound, ""},
        {"without compiledCategories", [](Json& j) { j.erase("compiledCategories"); }, Kind::keyNotFound, ""},
        {"without entries", [](Json& j) { j.erase("entries"); }, Kind::keyNotFound, ""},
        {"fractional version", [](Json& j) { j["version"] = 1.5; }, Kind::typeMismatch, "version"},
        {"entries as array", [](Json& j) { j["entries"] = Json::array(); }, Kind::typeMismatch, "entries"},
        {"entry without sourceURL", [](Json& j) { j["entries"]["malwarePhishing"].erase("sourceURL"); },
         Kind::keyNotFound, "entries.malwarePhishing"},
        {"entry without downloadedAt", [](Json& j) { j["entries"]["adsTrackersPro"].erase("downloadedAt"); },
         Kind::keyNotFound, "entries.adsTrackersPro"},
        {"entry with text fileSize", [](Json& j) { j["entries"]["adsTrackersPro"]["fileSize"] = "1"; },
         Kind::typeMismatch, "entries.adsTrackersPro.fileSize"},
        {"entry not an object", [](Json& j) { j["entries"]["adsTrackersPro"] = 5; }, Kind::typeMismatch,
         "entries.adsTrackersPro"},
        {"category not a string", [](Json& j) { j["compiledCategories"] = {"a", false}; }, Kind::typeMismatch,
         "compiledCategories[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = base;
        c.change(j);
        if (c.failure) {
            // The path tells where decoding stopped. A missing key is reported at its parent, as
            // in "entries.malwarePhishing" without its sourceURL, and a wrong type at the value
            // itself, as in "entries.adsTrackersPro.fileSize". List elements are counted from
            // zero: in {"a", false} the second one fails, giving "compiledCategories[1]".
            EXPECT_TRUE(failsDecoding([&] { BlocklistManifest::fromJson(j); }, *c.failure, c.path));
        } else {
            EXPECT_NO_THROW(BlocklistManifest::fromJson(j));
        }
    }
}
