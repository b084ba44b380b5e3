/*
 * Maps group ids to category sets and back, and converts the table to and from fixed-width rows.
 * Decoding and building both go through the constructor, which derives the reverse index from the
 * list order. The verdict bitmap then answers, for a given enabled set, which groups share a slot
 * with it.
 */
#include "format/GroupTable.h"

#include "format/V4FormatError.h"

namespace ferrow::format {

GroupTable::GroupTable(std::vector<CategorySet> sets) : sets_(std::move(sets)) {
    index_.reserve(sets_.size());
    // When a set occurs twice the later index wins, so id() returns the last position while set()
    // still resolves both.
    for (size_t i = 0; i < sets_.size(); ++i) index_[sets_[i]] = static_cast<uint16_t>(i);
}

GroupTable GroupTable::decode(std::span<const uint8_t> bytes, int64_t count, int64_t rowWidth) {
    // 65536 rows is the most that 16-bit ids 0 to 65535 can number. With both factors bounded, the
    // product below is at most 2097152 and cannot overflow.
    if (count < 0 || count > 65536 || rowWidth < 0 || rowWidth > CategorySet::maxRowWidth) {
        throw V4FormatError::limitExceeded("group table of " + std::to_string(count) + " rows of " +
                                           std::to_string(rowWidth) + " bytes");
    }
    const int64_t needed = count * rowWidth;
    if (static_cast<int64_t>(bytes.size()) < needed) {
        throw V4FormatError::truncated(needed, static_cast<int64_t>(bytes.size()));
    }
    std::vector<CategorySet> sets;
    sets.reserve(static_cast<size_t>(count));
    for (int64_t r = 0; r < count; ++r) {
        // A row width of 0 is allowed and gives empty sets, with no bytes needed.
        sets.push_back(CategorySet::fromRow(bytes.subspan(static_cast<size_t>(r * rowWidth),
                                                          static_cast<size_t>(rowWidth))));
    }
    return GroupTable(std::move(sets));
}

std::optional<uint16_t> GroupTable::id(const CategorySet& set) const {
    auto it = index_.find(set);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// Rows follow id order with no padding, so decode with the same width from 0 to 32 restores the
// sets, provided no slot lies at or above 8 * rowWidth.
std::vector<uint8_t> GroupTable::encoded(int rowWidth) const {
    std::vector<uint8_t> out;
    out.reserve(sets_.size() * static_cast<size_t>(rowWidth > 0 ? rowWidth : 0));
    for (const auto& s : sets_) {
        auto row = s.rowBytes(rowWidth);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

VerdictBitmap GroupTable::verdictBitmap(const CategorySet& enabled) const {
    VerdictBitmap v;
    const size_t n = sets_.size();
    v.bits.assign((n + 7) / 8, 0);
    v.groupCount = static_cast<int64_t>(n);
    for (size_t g = 0; g < n; ++g) {
        // Group 10 is bit 2 of byte 1. A group with an empty set intersects nothing, so its bit
        // stays 0.
        if (sets_[g].intersects(enabled)) v.bits[g >> 3] |= static_cast<uint8_t>(1u << (g & 7));
    }
    return v;
}

}  // namespace ferrow::format
