/*
 * Sorts indexes rather than the strings, then copies the keys in that order into one flat buffer
 * with parallel start positions and group ids.
 */
#include "format/SortedKeyTable.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ferrow::format {

SortedKeyTable::SortedKeyTable(const std::vector<std::pair<std::string, uint16_t>>& keys) {
    size_t total = 0;
    for (const auto& k : keys) total += k.first.size();
    const size_t n = keys.size();

    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const std::string& ka = keys[a].first;
        const std::string& kb = keys[b].first;
        const size_t common = std::min(ka.size(), kb.size());
        // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F, which a signed char
        // comparison would reverse.
        const int c = common == 0 ? 0 : std::memcmp(ka.data(), kb.data(), common);
        if (c != 0) return c < 0;
        // On a shared prefix the shorter key goes first, as the trie builder requires.
        return ka.size() < kb.size();
    });

    bytes_.reserve(total);
    starts_.reserve(n + 1);
    groupIDs_.reserve(n);
    for (size_t i : order) {
        starts_.push_back(static_cast<int64_t>(bytes_.size()));
        bytes_.insert(bytes_.end(), keys[i].first.begin(), keys[i].first.end());
        groupIDs_.push_back(keys[i].second);
    }
    // The extra end position lets keyLength work for the last key.
    starts_.push_back(static_cast<int64_t>(bytes_.size()));
}

std::vector<SummaryField> SortedKeyTable::summaryFields() const {
    return {{"count", count()}, {"byteCount", bytes_.size()}};
}

}  // namespace ferrow::format
