#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "shared/BlocklistCategory.h"
#include "shared/V3Header.h"

namespace ferrow::shared {

// State of a V3 trie lookup over a loaded file; the filter engine owns its operations.
struct MappedTrieLookup {
    std::vector<uint8_t> data{};
    V3Header header{};
    std::map<uint8_t, BlocklistCategory> categoryIndex{};
};

}  // namespace ferrow::shared
