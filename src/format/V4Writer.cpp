/*
 * Compiles domain names, wildcard rules and categories into the bytes of an artifact. write()
 * checks the input, merges into each name the sets of the rules above it, and interns the merged
 * sets so that equal ones share a group id. It then serializes both tries and lays out header,
 * categories, group rows, exact trie and wildcard trie in that order. Merging up front is what
 * lets a reader stop at its first hit: one group id already carries the categories of the broader
 * rules.
 */
#include "format/V4Writer.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "format/ByteIO.h"
#include "format/SortedKeyTable.h"
#include "format/V4FormatError.h"

namespace ferrow::format {

namespace {

using SetMap = std::unordered_map<std::string, CategorySet>;

// Refuses input that would not fit the fixed-width fields. write() relies on this and narrows ids,
// name lengths and counts without further checks.
void validate(const V4Writer::Input& input) {
    if (input.categories.size() > static_cast<size_t>(CategorySet::slotCount)) {
        throw V4FormatError::limitExceeded(std::to_string(input.categories.size()) +
                                           " categories exceed the 256 category slots");
    }
    for (const auto& c : input.categories) {
        if (c.id < 0 || c.id > 65535) {
            throw V4FormatError::limitExceeded("registry id " + std::to_string(c.id) + " is outside 0 to 65535");
        }
        // The length is stored in a single byte and counts bytes, not characters.
        if (c.name.size() > 255) {
            throw V4FormatError::limitExceeded("category name of " + std::to_string(c.name.size()) +
                                               " bytes exceeds 255");
        }
    }
    constexpr size_t maxCount = std::numeric_limits<uint32_t>::max();
    if (input.exactDomains.size() > maxCount || input.wildcardSuffixes.size() > maxCount) {
        throw V4FormatError::limitExceeded("more than 4294967295 names");
    }
    // The limit is the row's bit capacity, not the category count: with 2-byte rows, slots 0 to 15
    // pass and 16 throws.
    const int rowSlots = static_cast<int>(CategorySet::rowWidth(static_cast<int64_t>(input.categories.size())) * 8);
    auto checkSlots = [&](const SetMap& map, const char* what) {
        for (const auto& entry : map) {
            const std::string& name = entry.first;
            entry.second.forEachSlot([&](int slot) {
                if (slot >= rowSlots) {
                    throw V4FormatError::limitExceeded(std::string(what) + " " + name + " uses slot " +
                                                       std::to_string(slot) + ", beyond the " +
                                                       std::to_string(rowSlots) + " slots a group row holds");
                }
            });
        }
    };
    checkSlots(input.exactDomains, "domain");
    checkSlots(input.wildcardSuffixes, "rule");
}

// The own set plus the sets of every wildcard rule covering `name`; the walk
// starts at `name` itself or, for rules, after its first dot.
CategorySet inheritedSet(std::string_view name, const CategorySet& own, const SetMap& rules, bool includeSelf) {
    CategorySet acc = own;
    std::string_view suffix = name;
    // A rule's own set is already in `acc`, so its walk begins at the parent. A rule without a dot
    // has no parent and keeps just its own set.
    if (!includeSelf) {
        const auto dot = suffix.find('.');
        if (dot == std::string_view::npos) return acc;
        suffix.remove_prefix(dot + 1);
    }
    // Drops one leading label per round: "a.b.com" looks up "a.b.com", "b.com" and "com". The
    // suffix without a dot is still looked up before the loop ends.
    for (;;) {
        auto it = rules.find(std::string(suffix));
        if (it != rules.end()) acc.formUnion(it->second);
        const auto dot = suffix.find('.');
        if (dot == std::string_view::npos) break;
        suffix.remove_prefix(dot + 1);
    }
    return acc;
}

// Reversal turns a domain suffix into a key prefix: "example.com" becomes "moc.elpmaxe.". The
// closing dot makes matches end at a label border, so the rule does not catch "badexample.com",
// whose reversal continues with "d" at that place.
std::string reversedDotted(const std::string& rule) {
    std::string key(rule.rbegin(), rule.rend());
    key.push_back('.');
    return key;
}

}  // namespace

V4Writer::Result V4Writer::write(const Input& input) {
    validate(input);

    std::vector<std::pair<std::string, CategorySet>> exact;
    exact.reserve(input.exactDomains.size());
    // Without rules there is nothing to inherit, so the suffix walk is skipped for each name.
    const bool haveRules = !input.wildcardSuffixes.empty();
    for (const auto& [name, set] : input.exactDomains) {
        exact.emplace_back(name, haveRules ? inheritedSet(name, set, input.wildcardSuffixes, true) : set);
    }
    std::vector<std::pair<std::string, CategorySet>> rules;
    rules.reserve(input.wildcardSuffixes.size());
    for (const auto& [name, set] : input.wildcardSuffixes) {
        // Reads the original sets from the input, not merged ones, so the result does not depend
        // on the map's iteration order.
        rules.emplace_back(name, inheritedSet(name, set, input.wildcardSuffixes, false));
    }

    CategorySetInterner interner;
    // Each merged set has to be recorded before build(), because the ids are looked up by set
    // below and dereferenced unchecked.
    for (const auto& e : exact) interner.record(e.second);
    for (const auto& r : rules) interner.record(r.second);
    GroupTable groups = interner.build();

    std::vector<Category> categories = input.categories;
    // Categories are written by ascending id; those with equal ids keep their input order.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const Category& a, const Category& b) { return a.id < b.id; });
    const int rowWidth = static_cast<int>(CategorySet::rowWidth(static_cast<int64_t>(categories.size())));

    std::vector<std::pair<std::string, uint16_t>> exactKeys;
    exactKeys.reserve(exact.size());
    // Moves the name out but leaves the set in place, which the id lookup in the same call needs.
    for (auto& e : exact) exactKeys.emplace_back(std::move(e.first), *groups.id(e.second));
    std::vector<std::pair<std::string, uint16_t>> wildcardKeys;
    wildcardKeys.reserve(rules.size());
    for (const auto& r : rules) wildcardKeys.emplace_back(reversedDotted(r.first), *groups.id(r.second));

    auto exactTrie = RadixTrieBuilder::serialize(SortedKeyTable(exactKeys));
    exactKeys.clear();
    auto wildcardTrie = RadixTrieBuilder::serialize(SortedKeyTable(wildcardKeys));
    wildcardKeys.clear();

    Result result;
    std::vector<uint8_t>& out = result.bytes;
    // Only an estimate, with 24 bytes allowed per category entry; longer names just make the
    // vector grow.
    out.reserve(static_cast<size_t>(V4Header::byteCount) + static_cast<size_t>(groups.count()) * rowWidth +
                exactTrie.bytes.size() + wildcardTrie.bytes.size() + 24 * categories.size());
    // Reserves the header's place with zeros, since the offsets and total size are known only
    // after the sections are appended.
    out.assign(static_cast<size_t>(V4Header::byteCount), 0);
    for (const auto& c : categories) {
        // An entry is a 2-byte id, a 1-byte length and the name, so a category named "ads" takes 6
        // bytes.
        appendU16(out, static_cast<uint16_t>(c.id));
        out.push_back(static_cast<uint8_t>(c.name.size()));
        out.insert(out.end(), c.name.begin(), c.name.end());
    }
    const uint64_t groupTableOffset = out.size();
    auto rows = groups.encoded(rowWidth);
    out.insert(out.end(), rows.begin(), rows.end());
    const uint64_t exactTrieOffset = out.size();
    out.insert(out.end(), exactTrie.bytes.begin(), exactTrie.bytes.end());
    // The offset is recorded even when there are no rules; the flag below tells the reader whether
    // to use it.
    const uint64_t wildcardTrieOffset = out.size();
    out.insert(out.end(), wildcardTrie.bytes.begin(), wildcardTrie.bytes.end());

    V4Header::Flags flags;
    if (!input.exactDomains.empty()) flags.insert(V4Header::Flags::hasExactTrie);
    if (haveRules) flags.insert(V4Header::Flags::hasWildcardTrie);
    if (groups.count() > 0) flags.insert(V4Header::Flags::hasGroupTable);
    result.header = V4Header(flags, V4Header::currentEncodingDescriptor, static_cast<uint32_t>(categories.size()),
                             static_cast<uint32_t>(input.exactDomains.size()),
                             static_cast<uint32_t>(input.wildcardSuffixes.size()),
                             static_cast<uint32_t>(groups.count()), exactTrieOffset, wildcardTrieOffset,
                             groupTableOffset, out.size());
    auto header = result.header.encoded();
    // Overwrites the zeros at the front without changing the size, so the offsets already taken
    // stay right.
    std::copy(header.begin(), header.end(), out.begin());
    // Moved only now because the flags and the header above still ask `groups` for its count.
    result.groupTable = std::move(groups);
    result.exactStats = exactTrie.stats;
    result.wildcardStats = wildcardTrie.stats;
    return result;
}

// Summarizes the result by its size and header counts, leaving out the artifact bytes themselves.
std::vector<SummaryField> V4Writer::Result::summaryFields() const {
    return {{"byteCount", bytes.size()},
            {"categoryCount", header.categoryCount},
            {"groupCount", header.groupCount},
            {"exactDomainCount", header.exactDomainCount},
            {"wildcardDomainCount", header.wildcardDomainCount}};
}

}  // namespace ferrow::format
