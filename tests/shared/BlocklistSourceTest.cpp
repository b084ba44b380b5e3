/*
 * Checks the JSON form of BlocklistSource: what encoding writes, what decoding accepts, and which
 * error kind and field path a bad record yields. fullSource() supplies a record with its optionals
 * set, and tests change fresh copies of it, so no damage passes from one case to the next. The
 * built-in list supplies the opposite case, records without optionals. Whole texts go through
 * encode() and decode(), while the decoding table works on Json values through toJson() and
 * fromJson(), which lets a case alter a single key.
 */
#include "shared/BlocklistSource.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

namespace {

// Gives every optional a value, so that clearing one makes a record that differs from this one.
// The time has a quarter of a second, which a double holds exactly; the encoded date can then be
// compared without a tolerance.
BlocklistSource fullSource() {
    using namespace std::chrono;
    return {.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            .name = "Example list",
            .url = "https://lists.example.org/hosts.txt",
            .format = BlocklistFormat::abp,
            .isEnabled = true,
            .lastUpdated = Date(seconds(1735689600) + microseconds(250000)),
            .domainCount = 123456,
            .updateFrequency = UpdateFrequency::every6Hours,
            .isBuiltIn = false,
            .etag = "\"abc\"",
            .lastModifiedHeader = "Wed, 01 Jan 2025 00:00:00 GMT"};
}

}  // namespace

TEST(BlocklistSourceTest, RoundTrip) {
    BlocklistSource source = fullSource();
    EXPECT_EQ(BlocklistSource::decode(source.encode()), source);
    // The built-in sources have no optionals set, so they take the path where keys are left out
    // and must come back as empty optionals.
    for (const BlocklistSource& builtIn : BlocklistSource::builtIn()) {
        EXPECT_EQ(BlocklistSource::decode(builtIn.encode()), builtIn);
    }
}

TEST(BlocklistSourceTest, EncodingOmitsAbsentOptionals) {
    const BlocklistSource& first = BlocklistSource::builtIn()[0];
    // The whole text is compared, which fixes the two-space indent, the alphabetical key order and
    // the unescaped slashes of the URL as well as the values. The four optional keys must be
    // absent, not null.
    std::string expected = std::string("{\n") +
                           "  \"format\": \"hosts\",\n"
                           "  \"id\": \"00000000-0000-0000-0000-000000000001\",\n"
                           "  \"isBuiltIn\": true,\n"
                           "  \"isEnabled\": true,\n"
                           "  \"name\": \"Velmor Pro\",\n"
                           "  \"updateFrequency\": \"daily\",\n"
                           "  \"url\": \"" + first.url + "\"\n"
                           "}";
    EXPECT_EQ(first.encode(), expected);

    Json full = fullSource().toJson();
    // 1735689600 Unix seconds less 978307200, the Unix time of 2001-01-01, is 757382400; the
    // 250000 microseconds add 0.25.
    EXPECT_EQ(full["lastUpdated"], Json(757382400.25));  // seconds since 2001-01-01
    EXPECT_EQ(full["format"], "abp");
    EXPECT_EQ(full["updateFrequency"], "every6Hours");
}

TEST(BlocklistSourceTest, BuiltInSources) {
    const auto& sources = BlocklistSource::builtIn();
    // Stops the test on a wrong count, since the lines below index both elements.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].id, "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(sources[0].name, "Velmor Pro");
    EXPECT_TRUE(sources[0].isEnabled);
    EXPECT_EQ(sources[1].id, "00000000-0000-0000-0000-000000000002");
    EXPECT_EQ(sources[1].name, "Velmor Threat Intelligence");
    EXPECT_FALSE(sources[1].isEnabled);
    for (const auto& s : sources) {
        EXPECT_EQ(s.format, BlocklistFormat::hosts);
        EXPECT_EQ(s.updateFrequency, UpdateFrequency::daily);
        EXPECT_TRUE(s.isBuiltIn);
        EXPECT_TRUE(s.url.starts_with("https://"));
        // Tests presence, not value: a domainCount of 0 would count as set and fail.
        EXPECT_FALSE(s.lastUpdated || s.domainCount || s.etag || s.lastModifiedHeader);
    }
    // Two calls must return the same object; the encoding test relies on this kind of lifetime
    // when it keeps a reference to an element.
    EXPECT_EQ(&BlocklistSource::builtIn(), &sources);
}

TEST(BlocklistSourceTest, Decoding) {
    const Json base = fullSource().toJson();
    // Without a failure kind the altered record must still decode; with one, both the kind and the
    // path must match. For a required field, null and missing differ: removing name gives
    // keyNotFound, setting it to null gives valueNotFound. For etag and domainCount both are
    // accepted. Enumeration names are matched by case, and 0 or 1 does not pass for a boolean.
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        std::optional<Kind> failure;
        std::string path;
    } cases[] = {
        {"optionals missing", [](Json& j) { for (auto k : {"etag", "lastModifiedHeader", "lastUpdated", "domainCount"}) j.erase(k); },
         std::nullopt, ""},
        {"optionals null", [](Json& j) { j["etag"] = nullptr; j["domainCount"] = nullptr; }, std::nullopt, ""},
        {"unknown keys ignored", [](Json& j) { j["extra"] = 1; }, std::nullopt, ""},
        {"lower-case id", [](Json& j) { j["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; }, std::nullopt, ""},
        {"integral date", [](Json& j) { j["lastUpdated"] = 10; }, std::nullopt, ""},
        {"without isBuiltIn", [](Json& j) { j.erase("isBuiltIn"); }, Kind::keyNotFound, ""},
        {"without id", [](Json& j) { j.erase("id"); }, Kind::keyNotFound, ""},
        {"without name", [](Json& j) { j.erase("name"); }, Kind::keyNotFound, ""},
        {"without url", [](Json& j) { j.erase("url"); }, Kind::keyNotFound, ""},
        {"without format", [](Json& j) { j.erase("format"); }, Kind::keyNotFound, ""},
        {"without isEnabled", [](Json& j) { j.erase("isEnabled"); }, Kind::keyNotFound, ""},
        {"without updateFrequency", [](Json& j) { j.erase("updateFrequency"); }, Kind::keyNotFound, ""},
        {"null name", [](Json& j) { j["name"] = nullptr; }, Kind::valueNotFound, "name"},
        {"misspelt format", [](Json& j) { j["format"] = "hostz"; }, Kind::dataCorrupted, "format"},
        {"capitalised format", [](Json& j) { j["format"] = "Hosts"; }, Kind::dataCorrupted, "format"},
        {"lower-case frequency", [](Json& j) { j["updateFrequency"] = "every6hours"; }, Kind::dataCorrupted,
         "updateFrequency"},
        {"isEnabled as 1", [](Json& j) { j["isEnabled"] = 1; }, Kind::typeMismatch, "isEnabled"},
        {"isBuiltIn as 0", [](Json& j) { j["isBuiltIn"] = 0; }, Kind::typeMismatch, "isBuiltIn"},
        {"fractional domainCount", [](Json& j) { j["domainCount"] = 1.5; }, Kind::typeMismatch, "domainCount"},
        {"domainCount as text", [](Json& j) { j["domainCount"] = "5"; }, Kind::typeMismatch, "domainCount"},
        {"bad id", [](Json& j) { j["id"] = "not-a-uuid"; }, Kind::dataCorrupted, "id"},
        {"empty url", [](Json& j) { j["url"] = ""; }, Kind::dataCorrupted, "url"},
        {"url with a space", [](Json& j) { j["url"] = "https://a b/"; }, Kind::dataCorrupted, "url"},
        {"date as text", [](Json& j) { j["lastUpdated"] = "2025-01-01T00:00:00Z"; }, Kind::typeMismatch,
         "lastUpdated"},
        {"etag as number", [](Json& j) { j["etag"] = 5; }, Kind::typeMismatch, "etag"},
        {"array instead of object", [](Json& j) { j = Json::array(); }, Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied anew from base, as change() edits in place.
        Json j = base;
        c.change(j);
        if (c.failure) {
            EXPECT_TRUE(failsDecoding([&] { BlocklistSource::fromJson(j); }, *c.failure, c.path));
        } else {
            // Shows acceptance only; some of the decoded values are checked after the loop.
            EXPECT_NO_THROW(BlocklistSource::fromJson(j));
        }
    }

    // Removed keys must give empty optionals, not a zero count or an empty string.
    Json minimal = base;
    for (auto k : {"etag", "lastModifiedHeader", "lastUpdated", "domainCount"}) minimal.erase(k);
    BlocklistSource decoded = BlocklistSource::fromJson(minimal);
    EXPECT_FALSE(decoded.etag || decoded.lastModifiedHeader || decoded.lastUpdated || decoded.domainCount);
    // The id is given in lower case and comes back in upper case, so ids that differ only in case
    // compare equal once decoded.
    EXPECT_EQ(BlocklistSource::fromJson(Json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n",
        "url":"u:x","format":"auto","isEnabled":false,"updateFrequency":"manual","isBuiltIn":false})")).id,
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Text that is not JSON must surface as a DecodingError too, not as the parser's own
    // exception.
    EXPECT_TRUE(failsDecoding([] { BlocklistSource::decode("{"); }, Kind::dataCorrupted, ""));
}

TEST(BlocklistSourceTest, EqualityComparesEveryField) {
    // One change per field, in the order fullSource() lists them, so the index in a failure
    // message points at the field: 6 is domainCount. The list is kept by hand; a field added to
    // the record needs an entry here to be covered.
    const std::function<void(BlocklistSource&)> changes[] = {
        [](BlocklistSource& s) { s.id = "00000000-0000-0000-0000-000000000009"; },
        [](BlocklistSource& s) { s.name += "x"; },
        [](BlocklistSource& s) { s.url += "x"; },
        [](BlocklistSource& s) { s.format = BlocklistFormat::auto_; },
        [](BlocklistSource& s) { s.isEnabled = !s.isEnabled; },
        [](BlocklistSource& s) { s.lastUpdated.reset(); },
        [](BlocklistSource& s) { s.domainCount = 0; },
        [](BlocklistSource& s) { s.updateFrequency = UpdateFrequency::weekly; },
        [](BlocklistSource& s) { s.isBuiltIn = !s.isBuiltIn; },
        [](BlocklistSource& s) { s.etag.reset(); },
        [](BlocklistSource& s) { s.lastModifiedHeader = ""; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        // A fresh record each time, so that exactly one field differs; with earlier changes left
        // in, a field missing from the comparison would go unnoticed.
        BlocklistSource changed = fullSource();
        changes[i](changed);
        EXPECT_NE(changed, fullSource()) << "field " << i;
    }
}

TEST(BlocklistSourceTest, EnumerationKeys) {
    // Gathers the raw values in the order allCases() gives them, so the comparisons below fix the
    // order as well as the spelling.
    auto keys = [](const auto& cases) {
        std::vector<std::string> result;
        for (auto c : cases) result.emplace_back(c.rawValue());
        return result;
    };
    EXPECT_EQ(keys(BlocklistFormat::allCases()),
              (std::vector<std::string>{"hosts", "domains", "abp", "wildcard", "auto"}));
    EXPECT_EQ(keys(UpdateFrequency::allCases()),
              (std::vector<std::string>{"hourly", "every6Hours", "daily", "weekly", "manual"}));
    // auto is a C++ keyword, hence the underscore in the enumerator; the raw value has none.
    EXPECT_EQ(BlocklistFormat::fromRawValue("auto"), BlocklistFormat::auto_);
    EXPECT_EQ(UpdateFrequency::fromRawValue("every6Hours"), UpdateFrequency::every6Hours);
    // Lookup is by exact case: a lower-case h finds nothing and yields an empty optional instead
    // of a default.
    EXPECT_FALSE(UpdateFrequency::fromRawValue("every6hours").has_value());
    EXPECT_FALSE(BlocklistFormat::fromRawValue("").has_value());
}
