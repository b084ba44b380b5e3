/*
 * Checks that objects holding a whole artifact or a large table still print as a short line of
 * counts. The demo list is parsed and written to bytes, readers are opened over those bytes, and a
 * separate table gets 5000 keys. Each of these values then goes through the same comparison of
 * description, field labels and bounds.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ListParser.h"
#include "format/BoundedDescriptionCheck.h"
#include "format/SortedKeyTable.h"
#include "format/V4Reader.h"
#include "format/V4TrieReader.h"
#include "format/V4Writer.h"

using namespace ferrow::format;

namespace {

// Categories are read before the two rule files, because rules refer to categories by name.
V4Writer::Input demoInput() {
    ferrow::tools::ListParser parser;
    const std::string demo = DEMO_DIR;
    std::ifstream categories(demo + "/categories.txt"), exact(demo + "/exact.txt"), wildcard(demo + "/wildcard.txt");
    parser.readCategories(categories, "categories.txt");
    parser.readExact(exact, "exact.txt");
    parser.readWildcard(wildcard, "wildcard.txt");
    return parser.takeInput();
}

// A field without a label shows up as "?", so it fails the comparison instead of being skipped.
std::vector<std::string> labels(const BoundedDescription& value) {
    std::vector<std::string> out;
    for (const auto& field : value.customMirror()) out.push_back(field.label.value_or("?"));
    return out;
}

}  // namespace

// The types that hold whole artifacts describe themselves by a few counts,
// within the bounds, however large their storage.
TEST(ArtifactDescriptionTest, LargeValuesStayWithinTheBounds) {
    const auto result = V4Writer::write(demoInput());
    const V4Reader reader(result.bytes);
    const auto exactTrie = reader.exactTrie();
    const auto wildcardTrie = reader.wildcardTrie();
    // The wildcard trie is optional, and the case table below dereferences it.
    ASSERT_TRUE(wildcardTrie.has_value());
    std::vector<std::pair<std::string, uint16_t>> keys;
    // The keys are not generated in text order: "host-10" comes after "host-2" here but sorts
    // before it.
    for (int i = 0; i < 5000; ++i) keys.emplace_back("host-" + std::to_string(i) + ".example.test", uint16_t(i % 7));
    const SortedKeyTable table(keys);

    const auto& h = result.header;
    const auto size = std::to_string(result.bytes.size());
    struct Case {
        // A base pointer lets values of different types share one table. They are locals of the
        // test and outlive it.
        const BoundedDescription* value;
        std::string description;
        std::vector<std::string> labels;
    };
    // Expected texts take their counts from the written header, so only the 6 categories and the
    // 5000 keys are fixed numbers.
    const Case cases[] = {
        {&reader,
         "V4Reader(version: 4, categoryCount: 6, exactDomainCount: " + std::to_string(h.exactDomainCount) +
             ", wildcardDomainCount: " + std::to_string(h.wildcardDomainCount) +
             ", groupCount: " + std::to_string(h.groupCount) + ", totalFileSize: " + size + ")",
         {"version", "categoryCount", "exactDomainCount", "wildcardDomainCount", "groupCount", "totalFileSize"}},
        {&exactTrie,
         "V4TrieReader(byteCount: " + size + ", rootOffset: " + std::to_string(h.exactTrieOffset) + ")",
         {"byteCount", "rootOffset"}},
        {&*wildcardTrie,
         "V4TrieReader(byteCount: " + size + ", rootOffset: " + std::to_string(h.wildcardTrieOffset) + ")",
         {"byteCount", "rootOffset"}},
        {&table, "SortedKeyTable(count: 5000, byteCount: " + std::to_string(table.bytes().size()) + ")",
         {"count", "byteCount"}},
        {&result,
         "V4Writer.Result(byteCount: " + size + ", categoryCount: 6, groupCount: " + std::to_string(h.groupCount) +
             ", exactDomainCount: " + std::to_string(h.exactDomainCount) +
             ", wildcardDomainCount: " + std::to_string(h.wildcardDomainCount) + ")",
         {"byteCount", "categoryCount", "groupCount", "exactDomainCount", "wildcardDomainCount"}},
    };
    // These two checks guard the premise: with small values, short descriptions would prove
    // nothing.
    EXPECT_GT(h.exactDomainCount, 200u);
    EXPECT_GT(table.bytes().size(), 50000u);
    for (const auto& c : cases) {
        EXPECT_EQ(c.value->description(), c.description);
        EXPECT_EQ(labels(*c.value), c.labels) << c.description;
        // Comparing with an empty list, not just its size, prints the problems when there are
        // some.
        EXPECT_EQ(BoundedDescriptionCheck::problems(*c.value, "value"), std::vector<std::string>{}) << c.description;
    }
}
