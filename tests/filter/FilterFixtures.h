/*
 * Builds small blocklist files for the filter tests and records what the filter logs. LegacyWriter
 * returns byte vectors for versions 1 to 3; for version 3 it fills two tries with insert, flattens
 * them with serialize, and places them after the header and the category table. ArtifactBuilder
 * maps category names to slot numbers and hands the rules to V4Writer, either as bytes or straight
 * into a file. CaptureFilterLogger keeps its lines under a mutex, so a test can read them while
 * other threads log. The writers do not check their input, so callers must keep lengths and child
 * counts within the field sizes.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "format/ByteIO.h"
#include "format/CategorySet.h"
#include "format/V4Writer.h"
#include "shared/BlockCheckResult.h"
#include "shared/FilterLoggerProtocol.h"
#include "shared/SerializableTrie.h"

namespace ferrow::shared {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// BlockCheckResult. Failed assertions then show the outcome, categories and matched domain, with
// "-" when there is no domain.
inline void PrintTo(const BlockCheckResult& r, std::ostream* os) {
    // Indexed by the numeric value of the outcome, so the order must follow the enum and a new
    // enumerator needs a name here.
    static const char* names[] = {"allowed",           "allowedBySystem", "allowedByUser",
                                  "allowedByException", "blockedByList",   "blockedByUser"};
    *os << names[static_cast<int>(r.outcome)] << " [";
    for (const auto& c : r.categories) *os << c << " ";
    *os << "] " << r.matchedDomain.value_or("-");
}

}  // namespace ferrow::shared

namespace ferrow::filter::fixtures {

constexpr uint32_t legacyMagic = 0x5456424C;

// Writers of small legacy blocklist.bin files (versions 1 to 3).
struct LegacyWriter {
    // A two-byte length, then the raw bytes without a terminator. Strings must be shorter than
    // 65,536 bytes, because the cast keeps only the low 16 bits of the length.
    static void string(std::vector<uint8_t>& out, const std::string& s) {
        format::appendU16(out, static_cast<uint16_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }

    // Each row is the bit number, a one-byte key length and the key, so {2, "adsTrackersPro"}
    // takes 1 + 1 + 14 = 16 bytes. Keys can be at most 255 bytes long.
    static void categoryTable(std::vector<uint8_t>& out, const std::vector<std::pair<uint8_t, std::string>>& table) {
        for (const auto& [bit, key] : table) {
            out.push_back(bit);
            out.push_back(static_cast<uint8_t>(key.size()));
            out.insert(out.end(), key.begin(), key.end());
        }
    }

    // Nothing marks where the exact names end and the wildcard suffixes begin; only the two counts
    // in the 16-byte header separate them. Repeated names are written and counted as given.
    static std::vector<uint8_t> v1(const std::vector<std::string>& exact, const std::vector<std::string>& wildcard) {
        std::vector<uint8_t> out;
        format::appendU32(out, legacyMagic);
        format::appendU32(out, 1);
        format::appendU32(out, static_cast<uint32_t>(exact.size()));
        format::appendU32(out, static_cast<uint32_t>(wildcard.size()));
        for (const auto& s : exact) string(out, s);
        for (const auto& s : wildcard) string(out, s);
        return out;
    }

    using Entries = std::vector<std::pair<std::string, uint32_t>>;
    using Table = std::vector<std::pair<uint8_t, std::string>>;

    static std::vector<uint8_t> v2(const Table& table, const Entries& exact, const Entries& wildcard) {
        std::vector<uint8_t> out;
        format::appendU32(out, legacyMagic);
        format::appendU32(out, 2);
        format::appendU32(out, static_cast<uint32_t>(exact.size()));
        format::appendU32(out, static_cast<uint32_t>(wildcard.size()));
        format::appendU32(out, static_cast<uint32_t>(table.size()));
        // The sixth header word is written as zero; it makes the header 24 bytes long, so the
        // category table starts at offset 24.
        format::appendU32(out, 0);
        categoryTable(out, table);
        for (const auto& [s, bitmap] : exact) {
            string(out, s);
            format::appendU32(out, bitmap);
        }
        for (const auto& [s, bitmap] : wildcard) {
            string(out, s);
            format::appendU32(out, bitmap);
        }
        return out;
    }

    // Walks from the root and creates the nodes that are missing. An empty key marks the root
    // itself as terminal, and a repeated key replaces the earlier bitmap.
    static void insert(shared::SerializableTrie& trie, const std::string& key, uint32_t bitmap) {
        auto* node = &trie.root;
        for (char c : key) {
            auto& child = node->children[static_cast<uint8_t>(c)];
            if (!child) child = std::make_unique<shared::SerializableTrie::Node>();
            node = child.get();
        }
        // Tested before the flag is set, so a repeated key does not raise the count.
        if (!node->isTerminal) ++trie.count;
        node->isTerminal = true;
        node->categoryBitmap = bitmap;
    }

    // A node, then its child entries, then each child's subtree in key order.
    static std::vector<uint8_t> serialize(const shared::SerializableTrie::Node& node) {
        std::vector<uint8_t> out;
        // Bit 0 says whether the node is terminal and the upper seven bits hold the number of
        // children: a terminal node with three children gives 1 | 6 = 7. A node can therefore have
        // at most 127 children.
        out.push_back(static_cast<uint8_t>((node.isTerminal ? 1 : 0) | (node.children.size() << 1)));
        if (node.isTerminal) format::appendU32(out, node.categoryBitmap);
        size_t entries = out.size();
        // Space for the entries is set aside first, since a child's offset is known only once the
        // subtrees before it are appended. An entry is one key byte and a four-byte offset.
        out.resize(out.size() + 5 * node.children.size());
        size_t i = 0;
        for (const auto& [byte, child] : node.children) {
            auto bytes = serialize(*child);
            size_t e = entries + 5 * i++;
            out[e] = byte;
            // The offset counts from its own field, not from the file start, so a finished subtree
            // can be copied into its parent unchanged. For a non-terminal node with one child, the
            // field is at 2 and the child at 6, so 4 is stored.
            format::storeU32(&out[e + 1], static_cast<uint32_t>(out.size() - (e + 1)));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }

    // Exact keys as given; wildcard suffixes stored reversed.
    static std::vector<uint8_t> v3(const Table& table, const Entries& exact, const Entries& wildcard,
                                   uint32_t flags = 3) {
        shared::SerializableTrie exactTrie;
        shared::SerializableTrie wildcardTrie;
        for (const auto& [s, bitmap] : exact) insert(exactTrie, s, bitmap);
        // Reversed, "tracker.net" becomes "ten.rekcart", so a walk from the end of a name meets
        // shorter suffixes before longer ones.
        for (const auto& [s, bitmap] : wildcard) insert(wildcardTrie, std::string(s.rbegin(), s.rend()), bitmap);
        std::vector<uint8_t> tableBytes;
        categoryTable(tableBytes, table);
        auto exactBytes = serialize(exactTrie.root);
        auto wildcardBytes = serialize(wildcardTrie.root);
        // The header takes 48 bytes: six four-byte words and three eight-byte values. The offsets
        // count from the start of the file.
        uint64_t exactOffset = 48 + tableBytes.size();
        uint64_t wildcardOffset = exactOffset + exactBytes.size();
        uint64_t total = wildcardOffset + wildcardBytes.size();

        std::vector<uint8_t> out;
        format::appendU32(out, legacyMagic);
        format::appendU32(out, 3);
        format::appendU32(out, flags);
        format::appendU32(out, static_cast<uint32_t>(table.size()));
        format::appendU32(out, static_cast<uint32_t>(exact.size()));
        format::appendU32(out, static_cast<uint32_t>(wildcard.size()));
        format::appendU64(out, exactOffset);
        format::appendU64(out, wildcardOffset);
        format::appendU64(out, total);
        out.insert(out.end(), tableBytes.begin(), tableBytes.end());
        out.insert(out.end(), exactBytes.begin(), exactBytes.end());
        out.insert(out.end(), wildcardBytes.begin(), wildcardBytes.end());
        return out;
    }
};

// Builds an artifact file from category keys (registry ids in list order,
// from 1) and rules naming them.
struct ArtifactBuilder {
    // The position of a key gives both its slot, from 0, and its registry id, from 1.
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::string>> exact;
    std::map<std::string, std::vector<std::string>> wildcard;

    // Names that are not in keys are dropped, so a rule that names only unknown categories gets an
    // empty set.
    format::CategorySet slotsOf(const std::vector<std::string>& names) const {
        format::CategorySet set;
        for (const auto& name : names) {
            auto it = std::find(keys.begin(), keys.end(), name);
            if (it != keys.end()) set.insert(static_cast<int>(it - keys.begin()));
        }
        return set;
    }

    std::vector<uint8_t> bytes() const {
        format::V4Writer::Input input;
        for (size_t i = 0; i < keys.size(); ++i) input.categories.push_back({static_cast<int64_t>(i + 1), keys[i]});
        for (const auto& [name, cats] : exact) input.exactDomains[name] = slotsOf(cats);
        for (const auto& [suffix, cats] : wildcard) input.wildcardSuffixes[suffix] = slotsOf(cats);
        return format::V4Writer::write(input).bytes;
    }

    // Replaces an existing file. The stream closes on return, so the caller can open the path at
    // once.
    void write(const std::string& path) const {
        auto b = bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
};

// Keeps every filter log line as "<level> <tag>: <message>".
class CaptureFilterLogger : public shared::FilterLoggerProtocol {
public:
    void debug(const std::string& t, const std::string& m) override { add("debug", t, m); }
    void info(const std::string& t, const std::string& m) override { add("info", t, m); }
    void notice(const std::string& t, const std::string& m) override { add("notice", t, m); }
    void warning(const std::string& t, const std::string& m) override { add("warning", t, m); }
    void error(const std::string& t, const std::string& m) override { add("error", t, m); }
    void debug(const std::string& m) override { add("debug", "GENERAL", m); }
    void info(const std::string& m) override { add("info", "GENERAL", m); }
    void notice(const std::string& m) override { add("notice", "GENERAL", m); }
    void warning(const std::string& m) override { add("warning", "GENERAL", m); }
    void error(const std::string& m) override { add("error", "GENERAL", m); }

    // Returns a copy, so the caller can go through it while other threads add lines.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Messages (without level and tag) that contain `text`.
    int count(const std::string& text) const {
        std::lock_guard lock(mutex_);
        // A line counts once however often it holds the text, and an empty text matches every
        // line.
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                               [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // Leaves locking to count, because the mutex is not recursive and must not be taken twice by
    // one thread.
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    void add(const char* level, const std::string& tag, const std::string& message) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::string(level) + " " + tag + ": " + message);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace ferrow::filter::fixtures
