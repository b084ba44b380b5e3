#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ferrow::format {

// A fixed set of up to 256 category slots held inline in four 64-bit words.
// Slot s is bit (s % 64) of word (s / 64).
class CategorySet {
public:
    static constexpr int slotCount = 256;
    static constexpr int wordCount = 4;
    static constexpr int maxSlot = 255;
    static constexpr int maxRowWidth = 32;

    CategorySet() = default;
    explicit CategorySet(uint64_t bits) : words_{bits, 0, 0, 0} {}
    // Row form: byte j holds slots 8j..8j+7, least significant bit first.
    // At most 32 bytes are read.
    static CategorySet fromRow(std::span<const uint8_t> row);
    static int64_t rowWidth(int64_t categoryCount) { return (categoryCount + 7) / 8; }

    uint64_t bits() const { return words_[0]; }
    const std::array<uint64_t, 4>& words() const { return words_; }

    // The first `width` (0..32) bytes of the row form.
    std::vector<uint8_t> rowBytes(int width) const;

    bool isEmpty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0; }
    bool contains(int64_t slot) const {
        return slot >= 0 && slot <= maxSlot && ((words_[slot >> 6] >> (slot & 63)) & 1u) != 0;
    }
    // Precondition: 0 <= slot <= 255.
    void insert(int slot) { words_[slot >> 6] |= uint64_t{1} << (slot & 63); }
    void formUnion(const CategorySet& other) {
        for (int i = 0; i < wordCount; ++i) words_[i] |= other.words_[i];
    }
    bool intersects(const CategorySet& other) const {
        return ((words_[0] & other.words_[0]) | (words_[1] & other.words_[1]) |
                (words_[2] & other.words_[2]) | (words_[3] & other.words_[3])) != 0;
    }

    // Member slots in ascending order.
    std::vector<int> slots() const;
    template <typename F>
    void forEachSlot(F&& body) const {
        for (int w = 0; w < wordCount; ++w) {
            uint64_t word = words_[w];
            while (word != 0) {
                body(w * 64 + __builtin_ctzll(word));
                word &= word - 1;
            }
        }
    }

    size_t hashValue() const {
        uint64_t h = ((words_[0] * 31 + words_[1]) * 31 + words_[2]) * 31 + words_[3];
        return std::hash<uint64_t>{}(h);
    }

    bool operator==(const CategorySet& other) const = default;
    // Compared as unsigned 256-bit numbers, word 3 most significant.
    bool operator<(const CategorySet& other) const {
        for (int i = wordCount - 1; i >= 0; --i) {
            if (words_[i] != other.words_[i]) return words_[i] < other.words_[i];
        }
        return false;
    }
    bool operator>(const CategorySet& other) const { return other < *this; }
    bool operator<=(const CategorySet& other) const { return !(other < *this); }
    bool operator>=(const CategorySet& other) const { return !(*this < other); }

private:
    std::array<uint64_t, 4> words_{0, 0, 0, 0};
};

}  // namespace ferrow::format

template <>
struct std::hash<ferrow::format::CategorySet> {
    size_t operator()(const ferrow::format::CategorySet& s) const noexcept { return s.hashValue(); }
};
