/*
 * Copies fixed-width values between raw bytes and variables in host byte order, which the build
 * requires to be little-endian.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ferrow::shared::le {

static_assert(std::endian::native == std::endian::little, "the shared binary files are read in place as little-endian");

template <typename T>
T load(const uint8_t* bytes) {
    T value;
    // memcpy permits an unaligned address; the caller guarantees sizeof(T) readable bytes.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T>
void store(uint8_t* bytes, T value) {
    std::memcpy(bytes, &value, sizeof value);
}

template <typename T>
void append(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

}  // namespace ferrow::shared::le
