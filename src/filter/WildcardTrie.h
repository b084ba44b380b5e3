#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::filter {

// The wildcard suffixes of a version-1 or version-2 blocklist.bin in memory,
// keyed by their bytes from last to first. Filled once, then only read.
class WildcardTrie {
public:
    struct Node {
        std::map<char, std::unique_ptr<Node>> children;
        bool isTerminal = false;
        uint32_t categoryBitmap = 0;
    };

    // Stores or replaces the suffix's bitmap.
    void insert(std::string_view suffix, uint32_t categoryBitmap);
    // The bitmap of the longest stored suffix of the domain that begins on a
    // label boundary: the whole domain, after a dot, or a suffix stored with
    // its leading dot. The root (the empty suffix) never matches.
    std::optional<uint32_t> match(std::string_view domain) const;
    // Adds the number of nodes of the subtree to `total`.
    static void countNodes(const Node& node, int64_t& total);

    int64_t count() const { return count_; }
    const Node& root() const { return root_; }
    // "WildcardTrie(count: N, estimatedMemory: M bytes)", 100 bytes per node.
    std::string debugDescription() const;

private:
    Node root_;
    int64_t count_ = 0;
};

}  // namespace ferrow::filter
