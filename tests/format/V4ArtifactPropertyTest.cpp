// Random artifacts checked against a naive reference: a hash lookup of the
// name, then a walk over its suffixes.

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "support/TempDir.h"
#include "format/ByteIO.h"
#include "format/V4Artifact.h"
#include "format/V4FormatError.h"
#include "format/V4Reader.h"
#include "format/V4Writer.h"

using namespace ferrow::format;
using ferrow::test::TempDir;

namespace {

struct Expected {
    CategorySet set;
    int64_t labels;
};

int64_t labelsOf(const std::string& name) { return std::count(name.begin(), name.end(), '.') + 1; }

class Reference {
public:
    explicit Reference(const V4Writer::Input& in) : in_(in) {}

    std::optional<Expected> lookup(const std::string& q) const {
        if (auto it = in_.exactDomains.find(q); it != in_.exactDomains.end()) {
            return Expected{withCoveringRules(q, it->second, true), labelsOf(q)};
        }
        std::string_view s = q;
        for (;;) {
            if (auto it = in_.wildcardSuffixes.find(std::string(s)); it != in_.wildcardSuffixes.end()) {
                return Expected{withCoveringRules(std::string(s), it->second, false), labelsOf(std::string(s))};
            }
            auto dot = s.find('.');
            if (dot == std::string_view::npos) return std::nullopt;
            s.remove_prefix(dot + 1);
        }
    }

private:
    CategorySet withCoveringRules(const std::string& name, CategorySet set, bool includeSelf) const {
        std::string_view s = name;
        if (!includeSelf) {
            auto dot = s.find('.');
            if (dot == std::string_view::npos) return set;
            s.remove_prefix(dot + 1);
        }
        for (;;) {
            if (auto it = in_.wildcardSuffixes.find(std::string(s)); it != in_.wildcardSuffixes.end()) {
                set.formUnion(it->second);
            }
            auto dot = s.find('.');
            if (dot == std::string_view::npos) return set;
            s.remove_prefix(dot + 1);
        }
    }

    const V4Writer::Input& in_;
};

std::string randomLabel(std::mt19937_64& rng, int minLen, int maxLen) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789-";
    std::uniform_int_distribution<int> len(minLen, maxLen);
    std::uniform_int_distribution<int> ch(0, sizeof(alphabet) - 2);
    std::string s;
    const int n = len(rng);
    for (int i = 0; i < n; ++i) s.push_back(alphabet[ch(rng)]);
    return s;
}

CategorySet randomSet(std::mt19937_64& rng, int categories) {
    CategorySet s;
    std::uniform_int_distribution<int> slot(0, categories - 1);
    const int n = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < n; ++i) s.insert(slot(rng));
    return s;
}

}  // namespace

TEST(V4ArtifactPropertyTest, RandomArtifactsAgreeWithNaiveReference) {
    std::mt19937_64 rng(20261213);
    const int categories = 20;
    V4Writer::Input in;
    for (int i = 0; i < categories; ++i) in.categories.push_back({100 + 7 * i, "cat" + std::to_string(i)});

    const char* tlds[] = {"com", "net", "org", "io", "de"};
    std::vector<std::string> bases;
    for (int i = 0; i < 3000; ++i) bases.push_back(randomLabel(rng, 3, 10) + "." + tlds[rng() % 5]);
    std::vector<std::string> rules;
    while (in.wildcardSuffixes.size() < 5000) {
        std::string rule = bases[rng() % bases.size()];
        if (rng() % 2) rule = randomLabel(rng, 1, 6) + "." + rule;
        if (in.wildcardSuffixes.emplace(rule, randomSet(rng, categories)).second) rules.push_back(rule);
    }
    in.wildcardSuffixes.emplace("de", randomSet(rng, categories));
    std::vector<std::string> names;
    while (in.exactDomains.size() < 50000) {
        std::string name = bases[rng() % bases.size()];
        const int extra = static_cast<int>(rng() % 3);
        for (int i = 0; i < extra; ++i) name = randomLabel(rng, 1, 8) + "." + name;
        if (in.exactDomains.emplace(name, randomSet(rng, categories)).second) names.push_back(name);
    }

    auto written = V4Writer::write(in);
    TempDir dir;
    V4Artifact artifact(dir.write("blocklist-v4.bin", written.bytes));
    V4Reader owned(written.bytes);
    Reference reference(in);

    const auto& groups = artifact.reader().groupTable();
    std::vector<std::string> enabledKeys;
    for (int i = 0; i < categories; i += 3) enabledKeys.push_back("cat" + std::to_string(i));
    const auto verdict = artifact.verdict(enabledKeys);
    CategorySet enabledSlots;
    for (int i = 0; i < categories; i += 3) enabledSlots.insert(i);

    int64_t hits = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string q;
        switch (i % 3) {
            case 0: q = names[rng() % names.size()]; break;
            case 1: q = randomLabel(rng, 1, 8) + "." + rules[rng() % rules.size()]; break;
            default: q = randomLabel(rng, 2, 9) + "." + bases[rng() % bases.size()]; break;
        }
        const auto expected = reference.lookup(q);
        const auto match = artifact.match(q);
        ASSERT_EQ(match.has_value(), expected.has_value()) << q;
        ASSERT_EQ(owned.groupID(q), artifact.reader().groupID(q)) << q;
        if (!expected) {
            ASSERT_FALSE(artifact.isBlocked(q, verdict)) << q;
            continue;
        }
        ++hits;
        ASSERT_NE(groups.set(match->groupID), nullptr) << q;
        ASSERT_EQ(*groups.set(match->groupID), expected->set) << q;
        ASSERT_EQ(owned.categories(q), expected->set) << q;
        ASSERT_EQ(match->ruleLabelCount, expected->labels) << q;
        ASSERT_EQ(artifact.isBlocked(q, verdict), expected->set.intersects(enabledSlots)) << q;
    }
    EXPECT_GT(hits, 100000);

    // Every listed name comes back from the enumeration exactly once.
    int64_t enumerated = 0;
    artifact.reader().forEachExactDomain([&](const std::string& name, uint16_t) {
        enumerated += in.exactDomains.count(name);
        return true;
    });
    EXPECT_EQ(enumerated, 50000);
}

TEST(V4ArtifactRobustnessTest, TruncatedAndCorruptedArtifactsFailOrAnswer) {
    V4Writer::Input in;
    in.categories = {{1, "ads"}, {2, "trackers"}, {3, "malware"}};
    for (int i = 0; i < 40; ++i) {
        CategorySet s;
        s.insert(i % 3);
        in.exactDomains.emplace("host" + std::to_string(i) + ".example.com", s);
        if (i % 4 == 0) in.wildcardSuffixes.emplace("zone" + std::to_string(i) + ".net", s);
    }
    const auto good = V4Writer::write(in).bytes;
    const std::vector<std::string> queries = {"host1.example.com", "a.zone4.net", "zone8.net", "example.com", "", "x"};

    auto exercise = [&](const std::vector<uint8_t>& bytes) {
        try {
            V4Reader reader(bytes);
            V4MappedReader mapped(bytes);
            auto verdict = mapped.verdictBitmap(mapped.slotSet(std::vector<int64_t>{1, 2, 3}));
            for (const auto& q : queries) {
                (void)mapped.match(q);
                (void)mapped.isBlocked(q, verdict);
                (void)mapped.registryIDs(q);
                (void)reader.categories(q);
            }
            mapped.forEachExactBytes([](std::span<const uint8_t>, uint16_t) { return true; });
            return true;
        } catch (const V4FormatError&) {
            return false;
        }
    };

    ASSERT_TRUE(exercise(good));
    int opened = 0;
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_FALSE(exercise(part)) << cut;  // totalFileSize no longer fits
        if (cut >= 64) {
            // Claim the shorter size so that the readers go deeper.
            storeU32(part.data() + 56, static_cast<uint32_t>(cut));
            opened += exercise(part);
        }
    }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        auto bytes = good;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        opened += exercise(bytes);
    }
    EXPECT_GT(opened, 0);
}
