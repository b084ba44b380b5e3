/*
 * Builds an artifact reader that owns its bytes by copying them and running a V4MappedReader over
 * the copy, to which most queries are passed on.
 */
#include "format/V4Reader.h"

namespace ferrow::format {

V4Reader::V4Reader(std::span<const uint8_t> data) {
    // The copy must exist before the mapped reader, which points into it and not into `data`; the
    // caller may release its buffer afterwards.
    bytes_ = std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
    mapped_ = std::make_shared<const V4MappedReader>(std::span<const uint8_t>(*bytes_));
}

std::optional<V4TrieReader> V4Reader::wildcardTrie() const {
    if (!header().flags.contains(V4Header::Flags::hasWildcardTrie)) return std::nullopt;
    return V4TrieReader(bytes_, static_cast<int64_t>(header().wildcardTrieOffset));
}

// Decides from the matched group's categories directly, without a bitmap; no match means not
// blocked.
bool V4Reader::isBlocked(std::string_view domain, const CategorySet& selection) const {
    auto set = categories(domain);
    return set && set->intersects(selection);
}

std::vector<SummaryField> V4Reader::summaryFields() const {
    const auto& h = header();
    return {{"version", h.version},
            {"categoryCount", h.categoryCount},
            {"exactDomainCount", h.exactDomainCount},
            {"wildcardDomainCount", h.wildcardDomainCount},
            {"groupCount", h.groupCount},
            {"totalFileSize", h.totalFileSize}};
}

}  // namespace ferrow::format
