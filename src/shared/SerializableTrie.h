#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace ferrow::shared {

// Byte trie of the V3 format as the filter engine builds and serialises it.
struct SerializableTrie {
    struct Node {
        std::map<uint8_t, std::unique_ptr<Node>> children{};
        bool isTerminal = false;
        uint32_t categoryBitmap = 0;
    };

    Node root;
    int64_t count = 0;
};

}  // namespace ferrow::shared
