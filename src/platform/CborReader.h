#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/CborValue.h"

namespace ferrow::platform {

// Reads CBOR written by others, who may be hostile. Only definite lengths,
// integers within the signed 64-bit range, byte strings, UTF-8 text
// strings, arrays, maps without repeated keys, false, true and null are
// accepted. Every length is checked against the bytes that are left before
// anything is allocated, nesting is limited, and so is the number of items.
// Failures throw CborError.
class CborReader {
public:
    struct Limits {
        size_t maxDepth = 16;
        size_t maxItems = 4096;
    };

    // The item at the start of `data`; `consumed` gets its length.
    static CborValue decodeFirst(std::string_view data, size_t& consumed, Limits limits);
    static CborValue decodeFirst(std::string_view data, size_t& consumed) { return decodeFirst(data, consumed, Limits()); }
    // Exactly one item, with nothing after it.
    static CborValue decode(std::string_view data, Limits limits);
    static CborValue decode(std::string_view data) { return decode(data, Limits()); }

private:
    CborReader(std::string_view data, Limits limits) : data_(data), limits_(limits) {}

    CborValue item(size_t depth);
    uint64_t argument(unsigned info);
    uint8_t byte();
    std::string_view take(uint64_t length);
    [[noreturn]] void fail(const char* what) const;

    std::string_view data_;
    Limits limits_;
    size_t position_ = 0;
    size_t items_ = 0;
};

}  // namespace ferrow::platform
