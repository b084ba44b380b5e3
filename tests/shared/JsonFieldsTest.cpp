/*
 * Pins down how JSON values are turned into typed fields and what a failure reports. Failing reads
 * are mostly handed as callbacks to failsDecoding with the expected error kind and path, while
 * successful ones are compared directly. Paths matter as much as kinds: they are built from a
 * field's name, list positions and the prefixes added by nested().
 */
#include "shared/JsonFields.h"

#include <gtest/gtest.h>

#include "ExpectDecodingError.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// Two failures are kept apart: a value of the wrong JSON type is typeMismatch, while one of the
// right type that is out of range or badly formed is dataCorrupted. So -1 as uint32 is corrupted,
// but 2.5 is a mismatch.
TEST(JsonFieldsTest, ScalarsAreStrict) {
    const struct {
        const char* name;
        const char* text;
        // Rows that decode can carry their expectation inside this function; rows that fail only
        // make the call, and the loop checks the error.
        std::function<void(const Json&)> read;
        std::optional<Kind> failure;  // none: decodes
    } cases[] = {
        {"int64 integer", "42", [](const Json& v) { EXPECT_EQ(json::asInt64(v, "v"), 42); }, std::nullopt},
        {"int64 negative", "-7", [](const Json& v) { EXPECT_EQ(json::asInt64(v, "v"), -7); }, std::nullopt},
        {"int64 max", "9223372036854775807",
         [](const Json& v) { EXPECT_EQ(json::asInt64(v, "v"), INT64_MAX); }, std::nullopt},
        {"int64 past max", "9223372036854775808", [](const Json& v) { json::asInt64(v, "v"); }, Kind::dataCorrupted},
        {"int64 fraction", "1.5", [](const Json& v) { json::asInt64(v, "v"); }, Kind::typeMismatch},
        {"int64 string", "\"1\"", [](const Json& v) { json::asInt64(v, "v"); }, Kind::typeMismatch},
        {"int64 bool", "true", [](const Json& v) { json::asInt64(v, "v"); }, Kind::typeMismatch},
        {"uint32 max", "4294967295",
         [](const Json& v) { EXPECT_EQ(json::asUInt32(v, "v"), UINT32_MAX); }, std::nullopt},
        {"uint32 past max", "4294967296", [](const Json& v) { json::asUInt32(v, "v"); }, Kind::dataCorrupted},
        {"uint32 negative", "-1", [](const Json& v) { json::asUInt32(v, "v"); }, Kind::dataCorrupted},
        {"uint32 fraction", "2.5", [](const Json& v) { json::asUInt32(v, "v"); }, Kind::typeMismatch},
        {"bool true", "true", [](const Json& v) { EXPECT_TRUE(json::asBool(v, "v")); }, std::nullopt},
        {"bool from 0", "0", [](const Json& v) { json::asBool(v, "v"); }, Kind::typeMismatch},
        {"bool from 1", "1", [](const Json& v) { json::asBool(v, "v"); }, Kind::typeMismatch},
        {"bool from string", "\"true\"", [](const Json& v) { json::asBool(v, "v"); }, Kind::typeMismatch},
        {"double from integer", "5", [](const Json& v) { EXPECT_EQ(json::asDouble(v, "v"), 5.0); }, std::nullopt},
        {"double from string", "\"5\"", [](const Json& v) { json::asDouble(v, "v"); }, Kind::typeMismatch},
        {"string from number", "5", [](const Json& v) { json::asString(v, "v"); }, Kind::typeMismatch},
        {"date far future", "1e300", [](const Json& v) { json::asDate(v, "v"); }, Kind::dataCorrupted},
        {"date far past", "-1e12", [](const Json& v) { json::asDate(v, "v"); }, Kind::dataCorrupted},
        {"date as text", "\"2025-01-01T00:00:00Z\"", [](const Json& v) { json::asDate(v, "v"); }, Kind::typeMismatch},
        {"uuid lower case", "\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"",
         [](const Json& v) { EXPECT_EQ(json::asUuidText(v, "v"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); },
         std::nullopt},
        {"uuid without dashes", "\"E621E1F8C36C495A93FC0C247A3E6E5F\"", [](const Json& v) { json::asUuidText(v, "v"); },
         Kind::dataCorrupted},
        {"uuid bad digit", "\"G621E1F8-C36C-495A-93FC-0C247A3E6E5F\"", [](const Json& v) { json::asUuidText(v, "v"); },
         Kind::dataCorrupted},
        {"string set", "[\"b\",\"a\",\"b\"]",
         [](const Json& v) { EXPECT_EQ(json::asStringSet(v, "v"), (std::set<std::string>{"a", "b"})); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json value = Json::parse(c.text);
        if (c.failure) {
            EXPECT_TRUE(failsDecoding([&] { c.read(value); }, *c.failure, "v"));
        } else {
            c.read(value);
        }
    }
    // The path names the position of the offending element: "a" at index 0 is accepted, 2 at index
    // 1 is not.
    EXPECT_TRUE(failsDecoding([] { json::asStringSet(Json::parse("[\"a\", 2]"), "list"); }, Kind::typeMismatch,
                              "list[1]"));
}

TEST(JsonFieldsTest, RequiredAndOptionalKeys) {
    Json o = Json::parse(R"({"a": 1, "n": null})");
    // A missing key is reported with the path of the object that lacks it, empty at the top level,
    // while a null is reported under its own path, n. The optional readers turn both into nullopt
    // but still reject a wrong type.
    EXPECT_TRUE(failsDecoding([&] { json::requireInt64(o, "missing"); }, Kind::keyNotFound, ""));
    EXPECT_TRUE(failsDecoding([&] { json::requireInt64(o, "n"); }, Kind::valueNotFound, "n"));
    EXPECT_EQ(json::optionalInt64(o, "n"), std::nullopt);
    EXPECT_EQ(json::optionalInt64(o, "missing"), std::nullopt);
    EXPECT_EQ(json::optionalInt64(o, "a"), 1);
    EXPECT_TRUE(failsDecoding([&] { json::optionalString(o, "a"); }, Kind::typeMismatch, "a"));
}

TEST(JsonFieldsTest, DatesRoundTripToTheMicrosecond) {
    using namespace std::chrono;
    // Doubles near the year 2100, about 3.1 billion seconds past the reference date, are roughly
    // 0.48 microseconds apart, so decoding has to round to the nearest microsecond; cutting off
    // could lose one.
    const Date dates[] = {
        Date(seconds(978307200)),                                  // the reference date itself
        Date(seconds(1700000000) + microseconds(123456)),
        Date(seconds(0)),
        Date(seconds(-1000000000) + microseconds(1)),
        Date(seconds(4102444800) + microseconds(999999)),           // 2100
    };
    for (Date d : dates) {
        Json encoded = json::referenceSeconds(d);
        EXPECT_EQ(json::asDate(Json::parse(encoded.dump()), "d"), d) << encoded.dump();
    }
    // The round trip would pass with another reference date if both directions agreed on it; this
    // fixes it at 978307200, ten seconds earlier.
    EXPECT_EQ(json::referenceSeconds(Date(seconds(978307210))), 10.0);
}

TEST(JsonFieldsTest, TextParsingAndEncoding) {
    EXPECT_TRUE(failsDecoding([] { json::parse("{\"a\": "); }, Kind::dataCorrupted, ""));
    EXPECT_TRUE(failsDecoding([] { json::parse(""); }, Kind::dataCorrupted, ""));
    // Keys come out sorted whatever their order in the input, with two spaces per level and no
    // final newline.
    EXPECT_EQ(json::encode(Json::parse(R"({"b": 1, "a": [true]})")), "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");
}

TEST(JsonFieldsTest, NestedPathsAndMessages) {
    try {
        // nested() puts its prefix before the path of an error thrown in the callback, so n
        // becomes entries.x.n.
        json::nested("entries.x", [] { return json::requireInt64(Json::parse(R"({"n": "1"})"), "n"); });
        FAIL() << "decoded";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.path(), "entries.x.n");
        EXPECT_STREQ(e.what(), "entries.x.n: Expected to decode Int64 but found a string instead.");
    }
    // With an empty path, the message drops the leading path and colon seen in the one above.
    EXPECT_STREQ(DecodingError::keyNotFound("", "isBuiltIn").what(), "No value associated with key \"isBuiltIn\".");
}
