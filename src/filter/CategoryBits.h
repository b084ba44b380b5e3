#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace ferrow::filter {

// A set of category keys as bits: every key the process meets gets a number
// once (kept for the life of the process), and a set holds the numbers of
// its keys. Copying, storing and comparing a set allocates nothing; the keys
// become text only where a log line or a record needs them. Keys past the
// first `numbered` distinct ones (more than any list has) are held by name.
class CategoryBits {
public:
    static constexpr size_t numbered = 256;

    CategoryBits() = default;
    static CategoryBits of(const std::set<std::string>& keys);

    // The number of a key, given on first use; `numbered` when none is left.
    static size_t numberOf(std::string_view key);
    // The key of a number that numberOf gave.
    static const std::string& keyOf(size_t number);

    void insert(std::string_view key);
    // Precondition: number < numbered.
    void insertNumber(size_t number) { words_[number >> 6] |= uint64_t{1} << (number & 63); }
    bool empty() const { return (words_[0] | words_[1] | words_[2] | words_[3]) == 0 && !others_; }
    size_t size() const;

    std::set<std::string> keys() const;
    // Each key once, in the order of std::set<std::string>.
    template <typename F>
    void forEachKey(F&& body) const {
        if (others_) {
            for (const auto& key : keys()) body(key);
            return;
        }
        std::array<const std::string*, numbered> sorted;
        const size_t count = collect(sorted);
        for (size_t i = 0; i < count; ++i) body(*sorted[i]);
    }

    // Each numbered key's number, lowest first, then each key past the
    // numbered ones to `other`: no sorting, no text.
    template <typename Number, typename Other>
    void forEachNumber(Number&& number, Other&& other) const {
        for (size_t w = 0; w < words_.size(); ++w) {
            for (uint64_t word = words_[w]; word != 0; word &= word - 1) {
                number(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
            }
        }
        if (others_) {
            for (const auto& key : *others_) other(key);
        }
    }

    bool operator==(const CategoryBits& other) const;

private:
    // The numbered keys in key order; returns their count.
    size_t collect(std::array<const std::string*, numbered>& into) const;

    std::array<uint64_t, 4> words_{};
    std::shared_ptr<const std::set<std::string>> others_;  // keys past the numbered ones
};

}  // namespace ferrow::filter
