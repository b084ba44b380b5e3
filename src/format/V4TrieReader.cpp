/*
 * Runs the shared trie walk over the owned array; the two lookups differ only in the final flag,
 * which selects longest-prefix matching.
 */
#include "format/V4TrieReader.h"

#include "format/TrieWalk.h"

namespace ferrow::format {

// Yields a group id only for the whole key; a stored key that is merely a prefix of it does not
// count.
std::optional<uint16_t> V4TrieReader::lookupExact(const std::vector<uint8_t>& key) const {
    auto m = trie::walk(bytes_->data(), static_cast<int64_t>(bytes_->size()), rootOffset_, key.data(),
                        static_cast<int64_t>(key.size()), false);
    if (!m) return std::nullopt;
    return m->groupID;
}

std::optional<uint16_t> V4TrieReader::lookupLongestPrefix(const std::vector<uint8_t>& key) const {
    auto m = trie::walk(bytes_->data(), static_cast<int64_t>(bytes_->size()), rootOffset_, key.data(),
                        static_cast<int64_t>(key.size()), true);
    if (!m) return std::nullopt;
    return m->groupID;
}

std::vector<SummaryField> V4TrieReader::summaryFields() const {
    // Reports the size of the whole array, not of the trie alone.
    return {{"byteCount", bytes_->size()}, {"rootOffset", rootOffset_}};
}

}  // namespace ferrow::format
