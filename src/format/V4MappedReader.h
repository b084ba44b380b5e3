/*
 * Declares the reader that works directly on borrowed artifact bytes, along with its match result.
 * The constructor fills the header, both tables and the trie readers, and the query methods are
 * const and work from that state. Queries by domain string build their lookup keys themselves,
 * while the span overloads let a caller prepare the keys once and reuse them.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/CategoryIndexed.h"
#include "format/CategorySet.h"
#include "format/CategoryTable.h"
#include "format/GroupTable.h"
#include "format/V4Header.h"
#include "format/V4MappedTrieReader.h"
#include "format/VerdictBitmap.h"

namespace ferrow::format {

// The result of a domain match: the rule's group and its number of labels.
struct V4Match {
    uint16_t groupID;
    // Counts the labels of the rule that matched, not of the queried name: "a.b.example.com"
    // caught by the wildcard rule "example.com" gives 2.
    int64_t ruleLabelCount;
    bool operator==(const V4Match&) const = default;
};

// Validates an artifact over borrowed bytes and answers domain queries in
// place. The bytes must stay mapped and unchanged while the reader is used.
class V4MappedReader : public CategoryIndexed<V4MappedReader> {
public:
    // Throws V4FormatError.
    explicit V4MappedReader(std::span<const uint8_t> bytes);

    const V4Header& header() const { return header_; }
    const GroupTable& groupTable() const { return groupTable_; }
    const CategoryTable& categoryTable() const { return categoryTable_; }
    const V4MappedTrieReader& exactTrie() const { return exactTrie_; }
    const std::optional<V4MappedTrieReader>& wildcardTrie() const { return wildcardTrie_; }

    std::optional<V4Match> match(std::string_view domain) const;
    std::optional<uint16_t> groupID(std::string_view domain) const;
    std::optional<uint16_t> groupID(std::span<const uint8_t> exactKey) const;
    std::optional<uint16_t> groupID(std::span<const uint8_t> exactKey, std::span<const uint8_t> reversedDottedKey) const;
    bool isBlocked(std::string_view domain, const VerdictBitmap& verdict) const;
    bool isBlocked(std::span<const uint8_t> exactKey, std::span<const uint8_t> reversedDottedKey,
                   const VerdictBitmap& verdict) const;
    std::optional<CategorySet> categories(std::string_view domain) const;
    std::optional<CategorySet> categories(uint16_t groupID) const;
    // Declaring this overload would hide the registryIDs members of the base class; the
    // using-declaration that follows keeps them callable.
    std::vector<int64_t> registryIDs(uint16_t groupID) const;
    using CategoryIndexed<V4MappedReader>::registryIDs;
    // Meant to be computed once per selection and passed to many isBlocked() calls.
    VerdictBitmap verdictBitmap(const CategorySet& enabled) const { return groupTable_.verdictBitmap(enabled); }

    bool forEachExactDomain(const std::function<bool(const std::string&, uint16_t)>& visitor) const;
    bool forEachExactBytes(const std::function<bool(std::span<const uint8_t>, uint16_t)>& visitor) const;

private:
    V4Header header_;
    GroupTable groupTable_;
    CategoryTable categoryTable_;
    // Holds a pointer into the borrowed bytes, so the reader does not keep them alive.
    V4MappedTrieReader exactTrie_;
    // Empty when the header lacks the hasWildcardTrie flag.
    std::optional<V4MappedTrieReader> wildcardTrie_;
};

}  // namespace ferrow::format
