#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "format/SlotTable.h"

namespace ferrow::format {

// The decoded category section: slot k is the k-th record
// (uint16 id, uint8 name length, name bytes).
struct CategoryTable {
    std::unordered_map<int64_t, std::string> namesByID;
    SlotTable slots;
    int64_t endOffset = 0;

    // Throws truncated when a record reaches past the buffer.
    static CategoryTable decode(std::span<const uint8_t> bytes, int64_t count, int64_t at);
};

}  // namespace ferrow::format
