/*
 * Writes a sorted key table as trie bytes, using an explicit stack of pending nodes instead of
 * recursion. Each popped node covers a range of keys with a common prefix and emits flags,
 * fragment, optional group id and a child table whose offsets are still zero. Its children are
 * then pushed, and each one fills in its own offset when it is popped and its position is known.
 * The grouping relies on the table's order, which puts equal next bytes side by side.
 */
#include "format/RadixTrieBuilder.h"

#include <algorithm>
#include <limits>

#include "format/ByteIO.h"
#include "format/Utf8.h"
#include "format/V4FormatError.h"

namespace ferrow::format {

namespace {

// Covers keys lo up to but excluding hi, which agree on their first depth bytes. Bytes
// fragmentStart to depth are stored in the node itself. Positions are indexes, not pointers,
// because the output vector may reallocate.
struct PendingNode {
    int64_t lo;
    int64_t hi;
    int64_t depth;
    int64_t fragmentStart;
    int64_t entryPosition;  // parent's child entry to patch; -1 for the root
};

struct ChildRun {
    int64_t lo;
    int64_t hi;
    uint8_t edge;
};

}  // namespace

RadixTrieBuilder::Output RadixTrieBuilder::serialize(const SortedKeyTable& table) {
    Output out;
    out.bytes.reserve(static_cast<size_t>(std::max<int64_t>(table.count(), 4) * 16));
    Stats& stats = out.stats;

    std::vector<PendingNode> stack;
    // An empty table still yields a root: no children, no fragment, two zero bytes.
    stack.push_back({0, table.count(), 0, 0, -1});
    std::vector<ChildRun> runs;

    while (!stack.empty()) {
        const PendingNode node = stack.back();
        stack.pop_back();
        const int64_t d = node.depth;

        if (node.entryPosition >= 0) {
            // Offsets count from the offset field, one byte after the edge. For an entry at 2 and
            // a child at 7, the value is 7 - 3 = 4.
            const int64_t offset = static_cast<int64_t>(out.bytes.size()) - (node.entryPosition + 1);
            if (offset > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
                throw V4FormatError::limitExceeded("trie of " + std::to_string(out.bytes.size()) +
                                                   " bytes needs a child offset beyond 32 bits");
            }
            storeU32(out.bytes.data() + node.entryPosition + 1, static_cast<uint32_t>(offset));
        }

        // A key sorts before its extensions, so only the first key of the range can end here.
        const bool terminal = node.lo < node.hi && table.keyLength(node.lo) == d;
        runs.clear();
        for (int64_t i = terminal ? node.lo + 1 : node.lo; i < node.hi;) {
            // A second key of length d in this range must equal the first one.
            if (table.keyLength(i) == d) {
                throw V4FormatError::corruptTrie("duplicate key at index " + std::to_string(i) +
                                                 "; keys must be unique before serialisation");
            }
            const uint8_t edge = table.key(i)[static_cast<size_t>(d)];
            int64_t j = i + 1;
            while (j < node.hi && table.keyLength(j) > d && table.key(j)[static_cast<size_t>(d)] == edge) ++j;
            runs.push_back({i, j, edge});
            i = j;
        }
        const auto children = static_cast<int64_t>(runs.size());
        // The count shares a byte with the terminal bit: 127 * 2 + 1 = 255.
        if (children > 127) {
            auto prefix = node.lo < node.hi ? table.key(node.lo).first(static_cast<size_t>(d))
                                            : std::span<const uint8_t>();
            throw V4FormatError::fanoutExceedsFormat(decodeUtf8Lossy(prefix), children);
        }
        const int64_t fragmentLength = d - node.fragmentStart;
        if (fragmentLength > 255) throw V4FormatError::fragmentTooLong(fragmentLength);

        ++stats.nodeCount;
        stats.maxFanout = std::max(stats.maxFanout, children);
        stats.fragmentBytes += fragmentLength;
        if (terminal) ++stats.terminalCount;

        out.bytes.push_back(static_cast<uint8_t>(children * 2 + (terminal ? 1 : 0)));
        out.bytes.push_back(static_cast<uint8_t>(fragmentLength));
        if (fragmentLength > 0) {
            auto frag = table.key(node.lo).subspan(static_cast<size_t>(node.fragmentStart),
                                                   static_cast<size_t>(fragmentLength));
            out.bytes.insert(out.bytes.end(), frag.begin(), frag.end());
        }
        if (terminal) appendU16(out.bytes, table.groupID(node.lo));
        const auto tableStart = static_cast<int64_t>(out.bytes.size());
        for (const auto& run : runs) {
            out.bytes.push_back(run.edge);
            appendU32(out.bytes, 0);
        }

        // Push children in reverse so that the first child is written next.
        for (int64_t c = children - 1; c >= 0; --c) {
            const ChildRun& run = runs[static_cast<size_t>(c)];
            // In sorted order, whatever the first and last key share, the keys between them share
            // too. For "abcd" to "abcf" below the root, depth goes from 1 to 3 and the fragment is
            // "bc".
            auto first = table.key(run.lo);
            auto last = table.key(run.hi - 1);
            int64_t depth = d + 1;
            while (depth < static_cast<int64_t>(first.size()) && depth < static_cast<int64_t>(last.size()) &&
                   first[static_cast<size_t>(depth)] == last[static_cast<size_t>(depth)]) {
                ++depth;
            }
            // The fragment starts at d + 1 because the edge byte already stands in the parent's
            // entry.
            stack.push_back({run.lo, run.hi, depth, d + 1, tableStart + childEntryBytes * c});
        }
    }
    return out;
}

}  // namespace ferrow::format
