/*
 * Stores suffixes as paths of characters read from the right, so that match() can walk a domain
 * from its end and remember the deepest terminal node on a label boundary.
 */
#include "filter/WildcardTrie.h"

namespace ferrow::filter {

void WildcardTrie::insert(std::string_view suffix, uint32_t categoryBitmap) {
    Node* node = &root_;
    for (auto it = suffix.rbegin(); it != suffix.rend(); ++it) {
        auto& child = node->children[*it];
        if (!child) child = std::make_unique<Node>();
        node = child.get();
    }
    // Inserting a suffix again replaces its bitmap but is not counted twice.
    if (!node->isTerminal) ++count_;
    node->isTerminal = true;
    node->categoryBitmap = categoryBitmap;
}

std::optional<uint32_t> WildcardTrie::match(std::string_view domain) const {
    const Node* node = &root_;
    std::optional<uint32_t> best;
    const size_t n = domain.size();
    for (size_t depth = 1; depth <= n; ++depth) {
        if (node->children.empty()) break;
        auto it = node->children.find(domain[n - depth]);
        if (it == node->children.end()) break;
        node = it->second.get();
        if (!node->isTerminal) continue;
        // depth == n comes first, since n - depth - 1 would wrap there. With "ads.example" stored,
        // "x.ads.example" matches because a dot precedes the suffix; "bads.example" does not.
        bool boundary = depth == n || domain[n - depth - 1] == '.' || domain[n - depth] == '.';
        if (boundary) best = node->categoryBitmap;
    }
    return best;
}

void WildcardTrie::countNodes(const Node& node, int64_t& total) {
    ++total;
    for (const auto& [key, child] : node.children) countNodes(*child, total);
}

std::string WildcardTrie::debugDescription() const {
    int64_t nodes = 0;
    countNodes(root_, nodes);
    return "WildcardTrie(count: " + std::to_string(count_) + ", estimatedMemory: " + std::to_string(nodes * 100) +
           " bytes)";
}

}  // namespace ferrow::filter
