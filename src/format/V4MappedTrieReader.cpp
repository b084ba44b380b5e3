/*
 * Forwards lookups on borrowed bytes to the shared trie functions, passing the buffer, its size
 * and the root offset, and reduces the match to what the caller asked for.
 */
#include "format/V4MappedTrieReader.h"

#include "format/ByteIO.h"
#include "format/TrieWalk.h"

namespace ferrow::format {

std::optional<uint16_t> V4MappedTrieReader::walk(std::span<const uint8_t> key, bool longestPrefix) const {
    auto m = trie::walk(base_, count_, rootOffset_, key.data(), static_cast<int64_t>(key.size()), longestPrefix);
    if (!m) return std::nullopt;
    return m->groupID;
}

std::optional<std::pair<uint16_t, int64_t>> V4MappedTrieReader::lookupLongestPrefixWithLength(
    std::span<const uint8_t> key) const {
    auto m = trie::walk(base_, count_, rootOffset_, key.data(), static_cast<int64_t>(key.size()), true);
    if (!m) return std::nullopt;
    // The second value is the number of key bytes the matched rule used up.
    return std::make_pair(m->groupID, m->consumed);
}

std::optional<int64_t> V4MappedTrieReader::findChild(uint8_t byte, int64_t at, int64_t count) const {
    return trie::findChild(base_, count_, byte, at, count);
}

int64_t V4MappedTrieReader::childOffset(int64_t entry) const {
    // The stored distance counts from the byte after the entry's first: an entry at 100 holding 20
    // leads to 121.
    return entry + 1 + static_cast<int64_t>(readU32(base_ + entry + 1));
}

}  // namespace ferrow::format
