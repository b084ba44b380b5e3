#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ferrow::format {

// The wildcard-trie query key of a domain: the bytes of "." + domain in
// reverse order (a.b.c -> c.b.a.). Names up to 255 bytes stay on the stack.
class ReversedDottedKey {
public:
    explicit ReversedDottedKey(std::string_view domain) {
        const size_t n = domain.size();
        uint8_t* out;
        if (n + 1 <= inline_.size()) {
            out = inline_.data();
        } else {
            heap_.resize(n + 1);
            out = heap_.data();
        }
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(domain[n - 1 - i]);
        out[n] = '.';
        data_ = out;
        size_ = n + 1;
    }
    ReversedDottedKey(const ReversedDottedKey&) = delete;
    ReversedDottedKey& operator=(const ReversedDottedKey&) = delete;

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    std::array<uint8_t, 256> inline_;
    std::vector<uint8_t> heap_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

inline std::span<const uint8_t> exactKey(std::string_view domain) {
    return {reinterpret_cast<const uint8_t*>(domain.data()), domain.size()};
}

}  // namespace ferrow::format
