/*
 * Walks byte tries directly in the mapped data, one node per key byte. Both lookups read a node's
 * header byte, pass its child table to findChild() and continue at the offset it returns; they
 * differ in whether only the last node or also the nodes on the way may supply the bitmap. That
 * bitmap uses the file's own bit numbers, which categories() and legacyBitmap() translate through
 * tables built once in the constructor.
 */
#include "filter/MappedTrieLookup.h"

#include "filter/BlocklistBinaryReader.h"
#include "format/ByteIO.h"

namespace ferrow::filter {

namespace {

// One key byte followed by a 32-bit child offset.
constexpr uint64_t entrySize = 5;

}  // namespace

MappedTrieLookup::MappedTrieLookup(std::span<const uint8_t> data, std::shared_ptr<const void> owner)
    : data_(data), owner_(std::move(owner)), header_(BlocklistBinaryReader::readV3Header(data)) {
    size_t offset = BlocklistBinaryReader::v3HeaderSize;
    categoryIndex_ = BlocklistBinaryReader::readCategoryTable(data, offset, header_.categoryCount);
    const auto& fixed = Category::v3BitIndex();
    for (const auto& [bit, category] : categoryIndex_) {
        // A bitmap has 32 bits and fixedBits_ as many elements, so a higher table bit has nothing
        // to map.
        if (bit >= 32) continue;
        auto it = fixed.find(category);
        if (it != fixed.end()) fixedBits_[bit] = uint32_t{1} << it->second;
    }
}

std::optional<uint64_t> MappedTrieLookup::findChild(uint8_t byte, uint64_t entries, uint32_t count) const {
    const uint64_t size = data_.size();
    auto entryAt = [&](uint64_t i) -> std::optional<uint64_t> {
        uint64_t at = entries + entrySize * i;
        // The first test keeps the unsigned size - at from wrapping; the second needs the whole
        // entry inside the data.
        if (at >= size || size - at < entrySize) return std::nullopt;
        return at;
    };
    // The stored offset counts from its own field, not from the entry: an entry at 100 that stores
    // 20 leads to 121.
    auto childOf = [&](uint64_t at) { return at + 1 + format::readU32(data_.data() + at + 1); };

    if (count == 0) return std::nullopt;
    if (count <= 8) {
        for (uint32_t i = 0; i < count; ++i) {
            auto at = entryAt(i);
            if (!at) return std::nullopt;
            if (data_[*at] == byte) return childOf(*at);
        }
        return std::nullopt;
    }
    // Half-open interval [low, high).
    uint64_t low = 0;
    // The binary search relies on entries sorted by ascending unsigned key byte; the linear scan
    // above does not.
    uint64_t high = count;
    while (low < high) {
        uint64_t mid = low + (high - low) / 2;
        auto at = entryAt(mid);
        if (!at) return std::nullopt;
        uint8_t key = data_[*at];
        if (key == byte) return childOf(*at);
        if (key < byte) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> MappedTrieLookup::lookupExact(std::span<const uint8_t> key, uint64_t root) const {
    const uint64_t size = data_.size();
    uint64_t pos = root;
    for (uint8_t byte : key) {
        if (pos >= size) return std::nullopt;
        // Bit 0 marks a terminal node and the upper seven bits count its children. A header of 7
        // means terminal with 3 children, whose entries start at pos + 5, after the 4-byte bitmap.
        uint8_t h = data_[pos];
        bool terminal = (h & 1u) != 0;
        if (terminal && size - pos < 5) return std::nullopt;
        auto child = findChild(byte, pos + (terminal ? 5 : 1), h >> 1);
        if (!child) return std::nullopt;
        pos = *child;
    }
    if (pos >= size || (data_[pos] & 1u) == 0 || size - pos < 5) return std::nullopt;
    return format::readU32(data_.data() + pos + 1);
}

std::optional<uint32_t> MappedTrieLookup::lookupWildcard(std::span<const uint8_t> key, uint64_t root) const {
    const uint64_t size = data_.size();
    auto onBoundary = [&](size_t depth) {
        // The key is reversed, so key[depth] is the byte just left of the matched suffix. For
        // "ads.example", depth 11 is a boundary in "x.ads.example" but not in "bads.example". The
        // first two tests also keep both indexes in range.
        return depth == 0 || depth == key.size() || key[depth] == '.' || key[depth - 1] == '.';
    };
    uint64_t pos = root;
    std::optional<uint32_t> best;
    for (size_t depth = 0;; ++depth) {
        if (pos >= size) return best;
        uint8_t h = data_[pos];
        bool terminal = (h & 1u) != 0;
        if (terminal) {
            if (size - pos < 5) return best;
            // Deeper matches overwrite shallower ones, so the longest is left when the walk stops.
            if (onBoundary(depth)) best = format::readU32(data_.data() + pos + 1);
        }
        if (depth == key.size()) return best;
        auto child = findChild(key[depth], pos + (terminal ? 5 : 1), h >> 1);
        if (!child) return best;
        pos = *child;
    }
}

std::set<MappedTrieLookup::Category> MappedTrieLookup::categories(uint32_t bitmap) const {
    return BlocklistBinaryReader::categories(bitmap, categoryIndex_);
}

uint32_t MappedTrieLookup::legacyBitmap(uint32_t fileBitmap) const {
    uint32_t result = 0;
    while (fileBitmap != 0) {
        int bit = __builtin_ctz(fileBitmap);
        result |= fixedBits_[bit];
        // Clears the lowest set bit, so the loop runs once per set bit and __builtin_ctz never
        // sees zero, for which it is undefined.
        fileBitmap &= fileBitmap - 1;
    }
    return result;
}

}  // namespace ferrow::filter
