/*
 * Reads the trie encoding in place, either following one query key or listing the stored keys. A
 * node is a flags byte, a fragment length, the fragment, a group id if terminal, and a table of
 * 5-byte child entries. The lookup matches a fragment, then lets findChild pick the next node by
 * the following key byte. The listing keeps its own stack and rebuilds keys in one shared buffer.
 * Positions are checked against count before the bytes there are read.
 */
#include "format/TrieWalk.h"

#include <cstring>
#include <vector>

#include "format/ByteIO.h"

namespace ferrow::format::trie {

// Needs entries in ascending edge order. The result is not checked against count, so the caller
// must do that on entering the child.
std::optional<int64_t> findChild(const uint8_t* base, int64_t count, uint8_t byte, int64_t at, int64_t entries) {
    if (entries < 1 || at < 0 || at + 5 * entries > count) return std::nullopt;
    const uint8_t* table = base + at;
    if (entries < 9) {
        for (int64_t i = 0; i < entries; ++i) {
            const uint8_t edge = table[5 * i];
            // The offset is relative to its own field: in a table at 10, entry 1 with offset 20
            // leads to 10 + 5 + 1 + 20 = 36.
            if (edge == byte) return at + 5 * i + 1 + static_cast<int64_t>(readU32(table + 5 * i + 1));
            if (edge > byte) return std::nullopt;
        }
        return std::nullopt;
    }
    // Fetch the whole table at once so that its cache misses overlap instead
    // of following each other through the bisection.
    for (int64_t line = 0; line < 5 * entries; line += 64) __builtin_prefetch(table + line);
    // The candidates are lo up to but excluding hi; nine entries are first probed at (0 + 9 - 1) /
    // 2 = 4.
    int64_t lo = 0, hi = entries;
    while (lo < hi) {
        const int64_t mid = (lo + hi - 1) / 2;
        const uint8_t edge = table[5 * mid];
        if (edge == byte) return at + 5 * mid + 1 + static_cast<int64_t>(readU32(table + 5 * mid + 1));
        if (edge < byte) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return std::nullopt;
}

std::optional<Match> walk(const uint8_t* base, int64_t count, int64_t root, const uint8_t* key, int64_t keyLength,
                          bool longestPrefix) {
    // Stays empty in exact mode, so returning it there means no match.
    std::optional<Match> best;
    if (root < 0) return std::nullopt;
    int64_t p = root;
    int64_t consumed = 0;
    for (;;) {
        if (p > count - 2) return best;
        // The child table usually starts within the next cache line.
        __builtin_prefetch(base + p + 64);
        const uint8_t flags = base[p];
        const int64_t fragLen = base[p + 1];
        const int64_t end = consumed + fragLen;
        if (end > keyLength) return best;
        if (p + 2 + fragLen > count) return best;
        if (fragLen > 0 && std::memcmp(base + p + 2, key + consumed, static_cast<size_t>(fragLen)) != 0) return best;
        int64_t q = p + 2 + fragLen;
        const bool terminal = (flags & 1u) != 0;
        uint16_t groupID = 0;
        if (terminal) {
            if (q + 2 > count) return best;
            groupID = readU16(base + q);
            q += 2;
        }
        // The key is used up, so no deeper node can match; past this point key[end] is within the
        // key.
        if (end == keyLength) {
            if (terminal) return Match{groupID, end};
            return best;
        }
        if (longestPrefix && terminal) best = Match{groupID, end};
        const int64_t children = flags >> 1;
        auto child = findChild(base, count, key[end], q, children);
        if (!child) return best;
        p = *child;
        // The edge byte counts as consumed, so each round advances by at least one key byte and
        // the loop must end. From 0, a 2-byte fragment plus edge gives 3.
        consumed = end + 1;
    }
}

bool forEachKey(const uint8_t* base, int64_t count, int64_t root,
                const std::function<bool(std::span<const uint8_t>, uint16_t)>& visitor) {
    // keyLengthBefore excludes the node's edge byte, so restoring it removes edge and fragment
    // together: "abcd" entered from "a" goes back to length 1.
    struct Frame {
        int64_t childTable;
        int64_t children;
        int64_t next;
        size_t keyLengthBefore;
    };
    std::vector<uint8_t> key;
    key.reserve(256);
    std::vector<Frame> stack;

    // Enters a node: appends its fragment, reports a terminal, and pushes its
    // child table. Damaged parts end that subtree quietly.
    auto enter = [&](int64_t p, size_t keyLengthBefore) -> bool {
        if (p < 0 || p > count - 2) {
            key.resize(keyLengthBefore);
            return true;
        }
        const uint8_t flags = base[p];
        const int64_t fragLen = base[p + 1];
        if (p + 2 + fragLen > count) {
            key.resize(keyLengthBefore);
            return true;
        }
        key.insert(key.end(), base + p + 2, base + p + 2 + fragLen);
        int64_t q = p + 2 + fragLen;
        if ((flags & 1u) != 0) {
            if (q + 2 > count) {
                key.resize(keyLengthBefore);
                return true;
            }
            // The span points into the reused key buffer, so a visitor must copy a key it wants to
            // keep.
            if (!visitor(std::span<const uint8_t>(key.data(), key.size()), readU16(base + q))) return false;
            q += 2;
        }
        const int64_t children = flags >> 1;
        // No frame is pushed here, so the key has to be shortened at once.
        if (children == 0 || q + 5 * children > count) {
            key.resize(keyLengthBefore);
            return true;
        }
        stack.push_back(Frame{q, children, 0, keyLengthBefore});
        return true;
    };

    if (!enter(root, 0)) return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children) {
            key.resize(top.keyLengthBefore);
            stack.pop_back();
            continue;
        }
        const int64_t entry = top.childTable + 5 * top.next;
        // Advance before enter(), whose push may reallocate the stack and invalidate top.
        ++top.next;
        const size_t before = key.size();
        key.push_back(base[entry]);
        const int64_t child = entry + 1 + static_cast<int64_t>(readU32(base + entry + 1));
        if (!enter(child, before)) return false;
    }
    return true;
}

}  // namespace ferrow::format::trie
