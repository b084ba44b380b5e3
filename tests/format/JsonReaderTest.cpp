#include "format/JsonReader.h"

#include <gtest/gtest.h>

#include <limits>

using ferrow::format::DecodingError;
using ferrow::format::JsonReader;

TEST(JsonReaderTest, IntegersAreWholeAndFitSigned64Bits) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;  // nullopt: refused
    };
    const Case cases[] = {
        {"0", 0},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"3.0", 3},
        {"1e3", 1000},
        {"1.5", std::nullopt},
        {"-0.5", std::nullopt},
        {"9.3e18", std::nullopt},
        {"true", std::nullopt},
        {"\"7\"", std::nullopt},
        {"[7]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto doc = nlohmann::json::parse(std::string("{\"n\": ") + c.text + "}");
        const JsonReader in(doc);
        if (c.value) {
            EXPECT_EQ(in.int64("n"), *c.value);
        } else {
            EXPECT_THROW(in.int64("n"), DecodingError);
        }
    }
}

TEST(JsonReaderTest, BooleansAndTextsAreStrict) {
    const auto doc = nlohmann::json::parse(R"({"t": true, "one": 1, "zero": 0, "s": "x", "n": null})");
    const JsonReader in(doc);
    EXPECT_TRUE(in.boolean("t"));
    EXPECT_THROW(in.boolean("one"), DecodingError);
    EXPECT_THROW(in.boolean("zero"), DecodingError);
    EXPECT_THROW(in.string("one"), DecodingError);
    EXPECT_EQ(in.optionalString("n"), std::nullopt);
    EXPECT_EQ(in.optionalString("absent"), std::nullopt);
    EXPECT_THROW(in.optionalBool("s"), DecodingError);
}

TEST(JsonReaderTest, ErrorsCarryTheCodingPath) {
    const auto doc = nlohmann::json::parse(R"({"list": [{"a": 1}, {"a": "x"}], "n": null})");
    const JsonReader in(doc);
    try {
        for (const auto& item : in.required("list", "Array").asArray()) item.int64("a");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(e.codingPath(), (std::vector<std::string>{"list", "[1]", "a"}));
        EXPECT_STREQ(e.what(), "list[1].a: Expected to decode Int but found a string instead.");
    }
    try {
        in.string("n");
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::valueNotFound);
    }
}
