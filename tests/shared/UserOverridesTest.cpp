/*
 * Checks that user overrides keep their content through encoding and decoding, and that malformed
 * JSON fails with the expected error kind and path. The exact output text is pinned too, so a
 * change of indentation or key order shows up here.
 */
#include "shared/UserOverrides.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ExpectDecodingError.h"

using namespace ferrow::shared;
using ferrow::shared::testing::failsDecoding;
using Kind = DecodingError::Kind;

TEST(UserOverridesTest, RoundTripAndEquality) {
    // The names are given out of order; the sorted output shows that insertion order has no effect
    // on the text.
    UserOverrides o{.allowlist = {"b.example", "a.example"}, .blocklist = {"ads.example"}};
    EXPECT_EQ(o.encode(),
              "{\n  \"allowlist\": [\n    \"a.example\",\n    \"b.example\"\n  ],\n  \"blocklist\": [\n"
              "    \"ads.example\"\n  ]\n}");
    EXPECT_EQ(UserOverrides::decode(o.encode()), o);
    // A repeated entry is no error; it collapses into one.
    EXPECT_EQ(UserOverrides::decode(R"({"allowlist": ["x", "x"], "blocklist": []})"),
              (UserOverrides{.allowlist = {"x"}, .blocklist = {}}));
    UserOverrides other = o;
    other.blocklist.insert("more.example");
    EXPECT_NE(other, o);
}

TEST(UserOverridesTest, Decoding) {
    // Null is told apart from a wrong type, and a bad element is reported by its zero-based index:
    // the 3 after "a" is blocklist[1].
    const struct {
        const char* text;
        Kind kind;
        const char* path;
    } cases[] = {
        {R"({"blocklist": []})", Kind::keyNotFound, ""},
        {R"({"allowlist": []})", Kind::keyNotFound, ""},
        {R"({"allowlist": [], "blocklist": ["a", 3]})", Kind::typeMismatch, "blocklist[1]"},
        {R"({"allowlist": "a", "blocklist": []})", Kind::typeMismatch, "allowlist"},
        {R"({"allowlist": null, "blocklist": []})", Kind::valueNotFound, "allowlist"},
        {R"([])", Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(failsDecoding([&] { UserOverrides::decode(c.text); }, c.kind, c.path)) << c.text;
    }
}
