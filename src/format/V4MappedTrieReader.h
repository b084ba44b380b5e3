#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace ferrow::format {

// Walks a radix trie in place over borrowed bytes. The owner keeps the bytes
// alive and unchanged while the reader is used. Lookups never allocate and
// never read outside the buffer.
class V4MappedTrieReader {
public:
    V4MappedTrieReader(std::span<const uint8_t> bytes, int64_t rootOffset)
        : base_(bytes.data()), count_(static_cast<int64_t>(bytes.size())), rootOffset_(rootOffset) {}

    const uint8_t* base() const { return base_; }
    int64_t count() const { return count_; }
    int64_t rootOffset() const { return rootOffset_; }

    std::optional<uint16_t> lookupExact(std::span<const uint8_t> key) const { return walk(key, false); }
    std::optional<uint16_t> lookupLongestPrefix(std::span<const uint8_t> key) const { return walk(key, true); }
    std::optional<std::pair<uint16_t, int64_t>> lookupLongestPrefixWithLength(std::span<const uint8_t> key) const;
    std::optional<uint16_t> walk(std::span<const uint8_t> key, bool longestPrefix) const;
    std::optional<int64_t> findChild(uint8_t byte, int64_t at, int64_t count) const;
    // Precondition: the 5-byte entry at `entry` lies inside the buffer.
    int64_t childOffset(int64_t entry) const;

private:
    const uint8_t* base_;
    int64_t count_;
    int64_t rootOffset_;
};

}  // namespace ferrow::format
