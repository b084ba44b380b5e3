#pragma once

#include <cstdint>
#include <vector>

#include "format/SortedKeyTable.h"

namespace ferrow::format {

// Serialises a sorted key table into the trie node encoding in one pass,
// depth-first pre-order, every child offset pointing forward.
class RadixTrieBuilder {
public:
    static constexpr int64_t childEntryBytes = 5;

    struct Stats {
        int64_t nodeCount = 0;
        int64_t terminalCount = 0;
        int64_t maxFanout = 0;
        int64_t fragmentBytes = 0;
        bool operator==(const Stats&) const = default;
    };

    struct Output {
        std::vector<uint8_t> bytes;
        Stats stats;
    };

    // Throws V4FormatError: corruptTrie (duplicate keys), fanoutExceedsFormat,
    // fragmentTooLong, limitExceeded (a trie of 4 GiB or more).
    static Output serialize(const SortedKeyTable& table);
};

}  // namespace ferrow::format
