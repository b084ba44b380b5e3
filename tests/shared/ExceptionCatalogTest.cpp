/*
 * Tests a catalogue of exception bundles, each holding an id and a list of domains. The tests go
 * from the single rules for domains and ids, through whole-catalogue validation and the JSON form,
 * to load, which brings decoding and validation together for a file. Most rules are tables of
 * inputs and expected results, with validationError turning a thrown error into a value that a row
 * can compare. A file that cannot be read gives no catalogue, while bad JSON and broken rules
 * throw different error types.
 */
#include "shared/ExceptionCatalog.h"

#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ExpectDecodingError.h"
#include "support/TempDir.h"

namespace {

using ferrow::shared::DecodingError;
using ferrow::shared::ExceptionBundle;
using ferrow::shared::ExceptionCatalog;
using ferrow::shared::ExceptionCatalogError;
using ferrow::shared::testing::failsDecoding;
using CatalogKind = ExceptionCatalogError::Kind;

// The values are positional, in the order id, titleKey, title, note, defaultEnabled, domains, so a
// new or moved field must be followed here. The optional titleKey and note stay unset.
ExceptionBundle bundle(std::string id, std::vector<std::string> domains) {
    return {std::move(id), std::nullopt, "Title", std::nullopt, true, std::move(domains)};
}

// Domains d0.<prefix>.test ... d<count-1>.<prefix>.test.
std::vector<std::string> domains(const std::string& prefix, int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back("d" + std::to_string(i) + "." + prefix + ".test");
    return result;
}

// Returns the rule error that validate throws, or nullopt if the catalogue passes. Other exception
// types are not caught and fail the test.
std::optional<ExceptionCatalogError> validationError(const ExceptionCatalog& catalog) {
    try {
        catalog.validate();
    } catch (const ExceptionCatalogError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(ExceptionCatalogTest, NormalizeDomainTable) {
    const std::string label63(63, 'a');
    const std::string label62(62, 'b');
    // Three labels of 63, three dots and 61 more characters make 253, the longest name accepted.
    // With 62 at the end the total is 254 while each label is still within 63, so the total length
    // alone causes the refusal.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c');
    const std::string name254 = label63 + "." + label63 + "." + label63 + "." + label62;
    ASSERT_EQ(name253.size(), 253u);
    ASSERT_EQ(name254.size(), 254u);

    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    // Follow " \t*.Sub.Example.COM.\n": outer white space, one leading "*." and the trailing dots
    // go, and the rest is lower-cased to "sub.example.com". Lengths count after that, so 253
    // characters plus a dot still pass. Non-ASCII letters are refused, but judged after
    // lower-casing, which is why the Kelvin sign gets through. The literals are split after hex
    // escapes because a following letter such as "e" would be read as another hex digit.
    const Case cases[] = {
        {"example.com", "example.com"},
        {"  Example.COM  ", "example.com"},
        {"*.example.com", "example.com"},
        {"example.com.", "example.com"},
        {"example.com...", "example.com"},
        {" \t*.Sub.Example.COM.\n", "sub.example.com"},
        {"\xC2\xA0" "example.com" "\xE3\x80\x80", "example.com"},  // no-break and ideographic spaces
        {"\xE2\x80\xA8" "example.com" "\xC2\x85", "example.com"},  // line and next-line separators
        {"*.*.example.com", std::nullopt},                         // only one "*." is removed
        {"**.example.com", std::nullopt},
        {"example", std::nullopt},
        {"*.example", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"*.", std::nullopt},
        {"...", std::nullopt},
        {".example.com", std::nullopt},
        {"a..example.com", std::nullopt},
        {"-a.example.com", std::nullopt},
        {"a-.example.com", std::nullopt},
        {"a-b.example.com", "a-b.example.com"},
        {"a_b.example.com", "a_b.example.com"},
        {"exa mple.com", std::nullopt},
        {"b\xC3\xBC" "cher.de", std::nullopt},
        {"B\xC3\x9C" "CHER.de", std::nullopt},
        {"exam\xE2\x84\xAA" "le.com", "examkle.com"},  // the Kelvin sign lower-cases to "k"
        {label63 + ".com", label63 + ".com"},
        {std::string(64, 'a') + ".com", std::nullopt},
        {name253, name253},
        {name253 + ".", name253},
        {name254, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExceptionCatalog::normalizeDomain(c.input), c.expected) << "input: \"" << c.input << "\"";
    }
}

TEST(ExceptionCatalogTest, BundleIdentifierRule) {
    // An id has 1 to 64 bytes of lower-case letters, digits and hyphens. The rule differs from
    // that for domain labels: "a1-" may end in a hyphen, and an underscore is refused.
    const std::pair<std::string, bool> cases[] = {
        {"meta-graph", true},  {"a", true},           {"a1-", true},
        {std::string(64, 'z'), true},                 {std::string(65, 'z'), false},
        {"", false},           {"Meta-graph", false}, {"meta_graph", false},
        {"meta.graph", false}, {"meta graph", false}, {"m\xC3\xA9ta", false},
    };
    for (const auto& [id, valid] : cases) EXPECT_EQ(ExceptionCatalog::isValidBundleID(id), valid) << id;
}

TEST(ExceptionCatalogTest, ValidationTable) {
    struct Case {
        std::string name;
        ExceptionCatalog catalog;
        std::optional<ExceptionCatalogError> expected;
    };
    // Nine bundles of 64 domains make 576 entries. Each bundle is exactly at its own limit and
    // each has its own prefix, so neither the size rule nor the duplicate rule fires and the total
    // is the only thing wrong. Dropping one bundle leaves 512, which passes.
    auto nine = [] {
        ExceptionCatalog c;
        for (int i = 0; i < 9; ++i) c.bundles.push_back(bundle("b" + std::to_string(i), domains("n" + std::to_string(i), 64)));
        return c;
    };
    auto eight = nine();
    eight.bundles.pop_back();
    // Breaks both an id rule and the total. The id error is expected, so the total must be checked
    // after the bundles.
    auto nineWithBadLast = nine();
    nineWithBadLast.bundles.back().id = "Bad";
    // Also has a malformed id and an empty bundle, so the row passes only if the version is
    // checked before the bundles.
    auto versionTwo = nine();
    versionTwo.version = 2;
    versionTwo.bundles.push_back(bundle("Broken", {}));

    // A row that breaks several rules fixes their order, as with "A" and no domains, which must
    // report the id and not the empty bundle. Domains must already be in normalised form:
    // validation refuses " *.Example.com. " instead of repairing it, and the error carries the
    // text as it was written.
    const Case cases[] = {
        {"plain form passes", {1, {bundle("a", {"example.com"})}}, std::nullopt},
        {"decorated form", {1, {bundle("a", {" *.Example.com. "})}},
         ExceptionCatalogError::unnormalisedDomain("a", " *.Example.com. ")},
        {"upper case", {1, {bundle("a", {"Example.com"})}}, ExceptionCatalogError::unnormalisedDomain("a", "Example.com")},
        {"single label", {1, {bundle("a", {"localhost"})}}, ExceptionCatalogError::unnormalisedDomain("a", "localhost")},
        {"trailing dot", {1, {bundle("a", {"example.com."})}},
         ExceptionCatalogError::unnormalisedDomain("a", "example.com.")},
        {"version 2 first", versionTwo, ExceptionCatalogError::unsupportedVersion(2)},
        {"upper-case id", {1, {bundle("Meta", {"example.com"})}}, ExceptionCatalogError::malformedID("Meta")},
        {"underscore id", {1, {bundle("a_b", {"example.com"})}}, ExceptionCatalogError::malformedID("a_b")},
        {"65-byte id", {1, {bundle(std::string(65, 'a'), {"example.com"})}},
         ExceptionCatalogError::malformedID(std::string(65, 'a'))},
        {"64-byte id", {1, {bundle(std::string(64, 'a'), {"example.com"})}}, std::nullopt},
        {"duplicate id", {1, {bundle("a", {"one.com"}), bundle("a", {"two.com"})}}, ExceptionCatalogError::duplicateID("a")},
        {"malformed id before empty", {1, {bundle("A", {})}}, ExceptionCatalogError::malformedID("A")},
        {"empty bundle", {1, {bundle("a", {})}}, ExceptionCatalogError::emptyBundle("a")},
        {"65 domains", {1, {bundle("a", domains("x", 65))}}, ExceptionCatalogError::bundleTooLarge("a", 65)},
        {"64 domains", {1, {bundle("a", domains("x", 64))}}, std::nullopt},
        {"duplicate in a bundle", {1, {bundle("a", {"one.com", "one.com"})}}, ExceptionCatalogError::duplicateDomain("one.com")},
        {"duplicate across bundles", {1, {bundle("a", {"one.com"}), bundle("b", {"two.com", "one.com"})}},
         ExceptionCatalogError::duplicateDomain("one.com")},
        {"576 domains", nine(), ExceptionCatalogError::tooManyEntries(576)},
        {"bundle rules before the total", nineWithBadLast, ExceptionCatalogError::malformedID("Bad")},
        {"512 domains", eight, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validationError(c.catalog), c.expected) << c.name;
    }
}

TEST(ExceptionCatalogTest, ErrorDescriptions) {
    // The texts are compared in full, including the quotes around strings and the labels, which
    // differ between kinds: bundleTooLarge says "id:" where unnormalisedDomain says "bundle:".
    EXPECT_STREQ(ExceptionCatalogError::unsupportedVersion(2).what(), "unsupportedVersion(2)");
    EXPECT_STREQ(ExceptionCatalogError::tooManyEntries(576).what(), "tooManyEntries(576)");
    EXPECT_STREQ(ExceptionCatalogError::bundleTooLarge("a", 65).what(), "bundleTooLarge(id: \"a\", count: 65)");
    EXPECT_STREQ(ExceptionCatalogError::malformedID("A").what(), "malformedID(\"A\")");
    EXPECT_STREQ(ExceptionCatalogError::duplicateID("a").what(), "duplicateID(\"a\")");
    EXPECT_STREQ(ExceptionCatalogError::duplicateDomain("x.com").what(), "duplicateDomain(\"x.com\")");
    EXPECT_STREQ(ExceptionCatalogError::unnormalisedDomain("a", "X.com").what(),
                 "unnormalisedDomain(bundle: \"a\", domain: \"X.com\")");
    EXPECT_STREQ(ExceptionCatalogError::emptyBundle("a").what(), "emptyBundle(id: \"a\")");
    EXPECT_EQ(ExceptionCatalogError::bundleTooLarge("a", 65).kind(), CatalogKind::bundleTooLarge);
}

TEST(ExceptionCatalogTest, BuiltInSeedValidates) {
    const auto& seed = ExceptionCatalog::builtInSeed();
    EXPECT_NO_THROW(seed.validate());
    EXPECT_EQ(seed.version, 1);
    // Changing the built-in bundles means changing this total, the id list and the indexed checks
    // below with it.
    EXPECT_EQ(seed.totalDomainCount(), 6);
    std::vector<std::string> ids;
    for (const auto& b : seed.bundles) {
        ids.push_back(b.id);
        EXPECT_TRUE(b.defaultEnabled);
        EXPECT_TRUE(b.note.has_value());
        // Two dots mean three labels, so each seed domain names a host below a registered name and
        // not the bare two-label form.
        for (const auto& d : b.domains) EXPECT_EQ(std::count(d.begin(), d.end(), '.'), 2) << d;
    }
    // Comparing vectors fixes the order too, which the indexes below depend on.
    EXPECT_EQ(ids, (std::vector<std::string>{"meta-graph", "meta-login", "whatsapp", "linkedin-embeds"}));
    EXPECT_EQ(seed.bundles[0].domains.size(), 3u);
    EXPECT_EQ(seed.bundles[0].titleKey, "exception.metaGraph.title");
    EXPECT_EQ(seed.bundles[3].titleKey, "exception.linkedinEmbeds.title");
    EXPECT_EQ(seed.bundles[1].title, "Log in with Facebook");
    // Equal addresses show that calls return the same object, not a fresh copy.
    EXPECT_EQ(&seed, &ExceptionCatalog::builtInSeed());
    EXPECT_EQ(ExceptionCatalog::relevantCategoryKeys(),
              (std::set<std::string>{"adsTrackersProPlus", "adsTrackersUltimate"}));
}

TEST(ExceptionCatalogTest, EncodesKeysInFieldOrderAndRoundTrips) {
    const auto& seed = ExceptionCatalog::builtInSeed();
    const std::string text = seed.encode();
    // Finds the first occurrence, which for bundle keys lies in the first bundle. The closing
    // quote matters: without it "title" would also match "titleKey".
    const auto position = [&](const std::string& key) { return text.find("\"" + key + "\""); };
    EXPECT_LT(position("version"), position("bundles"));
    EXPECT_LT(position("id"), position("titleKey"));
    EXPECT_LT(position("titleKey"), position("title"));
    EXPECT_LT(position("title"), position("note"));
    EXPECT_LT(position("note"), position("defaultEnabled"));
    EXPECT_LT(position("defaultEnabled"), position("domains"));
    EXPECT_EQ(ExceptionCatalog::decode(text), seed);

    // With titleKey and note unset, the encoder must leave the keys out altogether instead of
    // writing null, and decoding must turn their absence back into nullopt.
    ExceptionCatalog bare{1, {bundle("a", {"example.com"})}};
    const std::string bareText = bare.encode();
    EXPECT_EQ(bareText.find("titleKey"), std::string::npos);
    EXPECT_EQ(bareText.find("note"), std::string::npos);
    EXPECT_EQ(ExceptionCatalog::decode(bareText), bare);
}

TEST(ExceptionCatalogTest, DecodingRequiredAndOptionalKeys) {
    // Unknown keys, here "extra" and "more", are ignored at both levels, and the missing titleKey
    // and note are accepted.
    const auto minimal = ExceptionCatalog::decode(
        R"({"version":1,"extra":true,"bundles":[{"id":"a","title":"A","defaultEnabled":false,"domains":["x.com"],"more":1}]})");
    ASSERT_EQ(minimal.bundles.size(), 1u);
    EXPECT_FALSE(minimal.bundles[0].titleKey);
    EXPECT_FALSE(minimal.bundles[0].note);
    EXPECT_FALSE(minimal.bundles[0].defaultEnabled);

    struct Case {
        std::string json;
        DecodingError::Kind kind;
        std::string path;
    };
    // For a missing key the path names the object that lacks it: "bundles[0]" without
    // defaultEnabled, or "" at the top level. For a wrong type it names the value itself, down to
    // "bundles[0].domains[0]". Types are not converted, so "1" is no version and 1 is no boolean.
    const Case cases[] = {
        {R"({"version":1,"bundles":[{"id":"a","title":"A","domains":["x.com"]}]})", DecodingError::Kind::keyNotFound,
         "bundles[0]"},
        {R"({"bundles":[]})", DecodingError::Kind::keyNotFound, ""},
        {R"({"version":1})", DecodingError::Kind::keyNotFound, ""},
        {R"({"version":"1","bundles":[]})", DecodingError::Kind::typeMismatch, "version"},
        {R"({"version":1,"bundles":{}})", DecodingError::Kind::typeMismatch, "bundles"},
        {R"({"version":1,"bundles":[{"id":"a","title":"A","defaultEnabled":true,"domains":[1]}]})",
         DecodingError::Kind::typeMismatch, "bundles[0].domains[0]"},
        {R"({"version":1,"bundles":[{"id":"a","title":"A","defaultEnabled":1,"domains":[]}]})",
         DecodingError::Kind::typeMismatch, "bundles[0].defaultEnabled"},
        {"not json", DecodingError::Kind::dataCorrupted, ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(failsDecoding([&] { ExceptionCatalog::decode(c.json); }, c.kind, c.path)) << c.json;
    }
}

TEST(ExceptionCatalogTest, LoadFromFile) {
    ferrow::testsupport::TempDir dir;
    // The temporary stream closes at the end of its statement, so the content is on disk before
    // the path is returned.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name)) << text;
        return dir.path() / name;
    };

    // A missing file is an ordinary case and gives nullopt, not an exception.
    EXPECT_EQ(ExceptionCatalog::load(dir.path() / "exceptions.json"), std::nullopt);
    EXPECT_EQ(ExceptionCatalog::load(dir.path()), std::nullopt);  // a directory cannot be read

    const auto good = write("good.json", ExceptionCatalog::builtInSeed().encode());
    EXPECT_EQ(ExceptionCatalog::load(good), ExceptionCatalog::builtInSeed());

    // Cut off after the comma, so the file can be read but not parsed, which must throw and not
    // look like a missing file.
    const auto broken = write("broken.json", "{\"version\":1,");
    EXPECT_THROW(ExceptionCatalog::load(broken), DecodingError);

    // Over the limit: refused unread, however valid.
    const auto huge = write("huge.json", ExceptionCatalog::builtInSeed().encode() +
                                             std::string(ExceptionCatalog::maxFileBytes, ' '));
    // The padding is trailing spaces, which JSON allows, so size is the only reason to refuse this
    // file. FAIL() returns from the test if load does not throw.
    try {
        ExceptionCatalog::load(huge);
        FAIL() << "loaded a catalogue over the size limit";
    } catch (const DecodingError& error) {
        // The message gives the bare file name without its directory, and the actual size in
        // bytes.
        EXPECT_EQ(std::string(error.what()), "huge.json is larger than 1 MiB (" +
                                                 std::to_string(std::filesystem::file_size(huge)) + " bytes)");
    }

    // Others may write it: read, said so, and its mode reset, as the file is ours.
    ::chmod(good.c_str(), 0666);
    std::string warning;
    EXPECT_EQ(ExceptionCatalog::load(good, &warning), ExceptionCatalog::builtInSeed());
    EXPECT_EQ(warning, "good.json could be written by group or others (mode 0666); mode reset to 0644");
    EXPECT_EQ(std::filesystem::status(good).permissions(), std::filesystem::perms(0644));
    // The first load reset the mode, so this one has nothing to report. It must also clear the
    // text left in warning, or a caller reusing the string would see the old message again.
    EXPECT_EQ(ExceptionCatalog::load(good, &warning), ExceptionCatalog::builtInSeed());
    EXPECT_EQ(warning, "");

    // This text decodes without error, so the failure shows that load also validates. The capital
    // in "Example.com" breaks the normalised-form rule.
    const auto rejected = write("rejected.json",
        R"({"version":1,"bundles":[{"id":"a","title":"A","defaultEnabled":true,"domains":["Example.com"]}]})");
    try {
        ExceptionCatalog::load(rejected);
        FAIL() << "loaded a catalogue that breaks a rule";
    } catch (const ExceptionCatalogError& error) {
        EXPECT_EQ(error, ExceptionCatalogError::unnormalisedDomain("a", "Example.com"));
    }
}

}  // namespace
