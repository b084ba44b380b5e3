#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ferrow::format {

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD.
// The result is always valid UTF-8.
std::string decodeUtf8Lossy(std::span<const uint8_t> bytes);

}  // namespace ferrow::format
