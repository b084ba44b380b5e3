/*
 * Packs row bytes into the four words of a set and unpacks them again. fromRow and rowBytes share
 * one byte order, so a row of up to 32 bytes comes back unchanged at its own width.
 */
#include "format/CategorySet.h"

#include <algorithm>

namespace ferrow::format {

CategorySet CategorySet::fromRow(std::span<const uint8_t> row) {
    CategorySet set;
    const size_t n = std::min<size_t>(row.size(), maxRowWidth);
    for (size_t j = 0; j < n; ++j) {
        // The cast must come before the shift, since a promoted int is too narrow for shifts up to
        // 56. Byte 9 lands in word 1 shifted by 8, which is slots 72 to 79.
        set.words_[j / 8] |= static_cast<uint64_t>(row[j]) << (8 * (j % 8));
    }
    return set;
}

std::vector<uint8_t> CategorySet::rowBytes(int width) const {
    std::vector<uint8_t> out;
    if (width <= 0) return out;
    // A width of 40 still yields 32 bytes; slots from 8 * width up are left out of a narrower row.
    const int n = std::min(width, maxRowWidth);
    out.reserve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) out.push_back(static_cast<uint8_t>(words_[j / 8] >> (8 * (j % 8))));
    return out;
}

std::vector<int> CategorySet::slots() const {
    std::vector<int> out;
    forEachSlot([&](int s) { out.push_back(s); });
    return out;
}

}  // namespace ferrow::format
