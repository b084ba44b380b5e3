/*
 * Turns untrusted artifact bytes into a reader and answers domain lookups from them. Construction
 * decodes and checks the header, category table and group table, then points the trie readers at
 * their offsets. A lookup tries the exact trie first and falls back to the longest matching
 * wildcard rule, if there is a wildcard trie. Either way it yields a group id, which a verdict
 * bitmap turns into a blocked answer or the group table turns into categories.
 */
#include "format/V4MappedReader.h"

#include <algorithm>
#include <limits>

#include "format/ReversedDottedKey.h"
#include "format/TrieWalk.h"
#include "format/Utf8.h"
#include "format/V4FormatError.h"

namespace ferrow::format {

namespace {

// Offsets are handled as int64_t after decoding; a larger unsigned value would turn negative in
// the cast and slip past the size comparisons.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

struct Sections {
    V4Header header;
    CategoryTable categoryTable;
    GroupTable groupTable;
};

// Header, category table and group table, validated in that order. Counts
// and positions the format cannot hold are refused before anything is
// allocated for them.
Sections decodeSections(std::span<const uint8_t> bytes) {
    const auto size = static_cast<int64_t>(bytes.size());
    // A span without data is reported as having 0 bytes available.
    if (bytes.data() == nullptr) throw V4FormatError::truncated(V4Header::byteCount, 0);
    if (size < V4Header::byteCount) throw V4FormatError::truncated(V4Header::byteCount, size);
    Sections s{V4Header::decode(bytes.first(V4Header::byteCount)), {}, {}};
    const V4Header& h = s.header;

    const std::pair<const char*, uint64_t> positions[] = {
        {"totalFileSize", h.totalFileSize},
        {"groupTableOffset", h.groupTableOffset},
        {"exactTrieOffset", h.exactTrieOffset},
        {"wildcardTrieOffset", h.wildcardTrieOffset},
    };
    for (const auto& [name, value] : positions) {
        if (value > kMaxPosition) {
            throw V4FormatError::limitExceeded(std::string(name) + " " + std::to_string(value) +
                                               " does not fit a signed 64-bit position");
        }
    }
    if (h.categoryCount > static_cast<uint32_t>(CategorySet::slotCount)) {
        throw V4FormatError::limitExceeded("categoryCount " + std::to_string(h.categoryCount) +
                                           " exceeds the 256 category slots");
    }
    if (h.groupCount > V4Header::maxGroupCount) throw V4FormatError::groupCountExceedsFormat(h.groupCount);

    // A buffer longer than totalFileSize is accepted; only a shorter one counts as truncated.
    if (static_cast<int64_t>(h.totalFileSize) > size) {
        throw V4FormatError::truncated(static_cast<int64_t>(h.totalFileSize), size);
    }
    s.categoryTable = CategoryTable::decode(bytes, h.categoryCount, V4Header::byteCount);
    const auto groupTableOffset = static_cast<int64_t>(h.groupTableOffset);
    // The category table has variable-length entries, so its end is known only after decoding. A
    // gap before the group table is allowed, an overlap is not.
    if (groupTableOffset < s.categoryTable.endOffset) {
        throw V4FormatError::corruptTrie("category table ends at " + std::to_string(s.categoryTable.endOffset) +
                                         ", past groupTableOffset " + std::to_string(groupTableOffset));
    }
    // Cannot overflow: the limits checked above cap this at 32 bytes times 65535 rows, or 2097120
    // bytes.
    const int64_t rowBytes = h.groupRowWidth() * static_cast<int64_t>(h.groupCount);
    // Compares by subtraction because the sum itself could overflow for an offset near the int64_t
    // maximum.
    if (groupTableOffset > std::numeric_limits<int64_t>::max() - rowBytes) {
        throw V4FormatError::limitExceeded("group table at " + std::to_string(groupTableOffset) +
                                           " does not fit a signed 64-bit position");
    }
    const int64_t end = groupTableOffset + rowBytes;
    if (size < end) throw V4FormatError::truncated(end, size);
    s.groupTable = GroupTable::decode(bytes.subspan(static_cast<size_t>(groupTableOffset), static_cast<size_t>(rowBytes)),
                                      h.groupCount, h.groupRowWidth());
    return s;
}

int64_t dotCount(std::span<const uint8_t> bytes) {
    return std::count(bytes.begin(), bytes.end(), static_cast<uint8_t>('.'));
}

}  // namespace

// The exact trie reader has no default constructor, so it starts with offset 0 and is replaced
// once decodeSections() has accepted the header. If that throws, no reader exists.
V4MappedReader::V4MappedReader(std::span<const uint8_t> bytes) : exactTrie_(bytes, 0) {
    Sections s = decodeSections(bytes);
    header_ = s.header;
    categoryTable_ = std::move(s.categoryTable);
    groupTable_ = std::move(s.groupTable);
    exactTrie_ = V4MappedTrieReader(bytes, static_cast<int64_t>(header_.exactTrieOffset));
    // Without the flag the offset is ignored and lookups stop after the exact trie.
    if (header_.flags.contains(V4Header::Flags::hasWildcardTrie)) {
        wildcardTrie_.emplace(bytes, static_cast<int64_t>(header_.wildcardTrieOffset));
    }
}

std::optional<V4Match> V4MappedReader::match(std::string_view domain) const {
    const auto key = exactKey(domain);
    // An exact key has no trailing dot, so its labels are its dots plus one: "a.example.com" has 2
    // dots and 3 labels.
    if (auto id = exactTrie_.lookupExact(key)) return V4Match{*id, dotCount(key) + 1};
    if (!wildcardTrie_) return std::nullopt;
    ReversedDottedKey reversed(domain);
    auto hit = wildcardTrie_->lookupLongestPrefixWithLength(reversed.bytes());
    if (!hit) return std::nullopt;
    // Wildcard keys are reversed and end in a dot, so the dots in the consumed part equal the
    // rule's labels. For the rule "example.com" that part is "moc.elpmaxe.", with 2 dots and 2
    // labels.
    return V4Match{hit->first, dotCount(reversed.bytes().first(static_cast<size_t>(hit->second)))};
}

std::optional<uint16_t> V4MappedReader::groupID(std::string_view domain) const {
    const auto key = exactKey(domain);
    if (auto id = exactTrie_.lookupExact(key)) return id;
    if (!wildcardTrie_) return std::nullopt;
    // The reversed key is built only after an exact miss, so exact hits do not pay for it.
    ReversedDottedKey reversed(domain);
    return wildcardTrie_->lookupLongestPrefix(reversed.bytes());
}

// Consults the exact trie alone; a name covered just by a wildcard rule gives nullopt.
std::optional<uint16_t> V4MappedReader::groupID(std::span<const uint8_t> exactKey) const {
    return exactTrie_.lookupExact(exactKey);
}

// Takes both keys ready-made. The second must have the form ReversedDottedKey produces, or
// wildcard rules will not match it.
std::optional<uint16_t> V4MappedReader::groupID(std::span<const uint8_t> exactKey,
                                                std::span<const uint8_t> reversedDottedKey) const {
    if (auto id = exactTrie_.lookupExact(exactKey)) return id;
    if (!wildcardTrie_) return std::nullopt;
    return wildcardTrie_->lookupLongestPrefix(reversedDottedKey);
}

bool V4MappedReader::isBlocked(std::string_view domain, const VerdictBitmap& verdict) const {
    auto id = groupID(domain);
    // A domain without a matching rule is not blocked; the verdict is consulted only for a found
    // group.
    return id && verdict.isBlocked(*id);
}

bool V4MappedReader::isBlocked(std::span<const uint8_t> exactKey, std::span<const uint8_t> reversedDottedKey,
                               const VerdictBitmap& verdict) const {
    auto id = groupID(exactKey, reversedDottedKey);
    return id && verdict.isBlocked(*id);
}

std::optional<CategorySet> V4MappedReader::categories(std::string_view domain) const {
    auto id = groupID(domain);
    if (!id) return std::nullopt;
    return categories(*id);
}

std::optional<CategorySet> V4MappedReader::categories(uint16_t groupID) const {
    // The table gives null for an id it does not hold, which becomes nullopt here and an empty
    // list in registryIDs().
    const CategorySet* set = groupTable_.set(groupID);
    if (set == nullptr) return std::nullopt;
    return *set;
}

std::vector<int64_t> V4MappedReader::registryIDs(uint16_t groupID) const {
    const CategorySet* set = groupTable_.set(groupID);
    if (set == nullptr) return {};
    return categoryTable_.slots.registryIDs(*set);
}

bool V4MappedReader::forEachExactBytes(const std::function<bool(std::span<const uint8_t>, uint16_t)>& visitor) const {
    return trie::forEachKey(exactTrie_.base(), exactTrie_.count(), exactTrie_.rootOffset(), visitor);
}

// Decodes each key to a string before calling the visitor. Bytes that are not valid UTF-8 are not
// preserved; forEachExactBytes() passes the raw key.
bool V4MappedReader::forEachExactDomain(const std::function<bool(const std::string&, uint16_t)>& visitor) const {
    return forEachExactBytes([&](std::span<const uint8_t> key, uint16_t id) { return visitor(decodeUtf8Lossy(key), id); });
}

}  // namespace ferrow::format
