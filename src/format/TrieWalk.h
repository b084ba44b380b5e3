#pragma once

// Walks of the radix trie node encoding, shared by the trie readers.
// Every read is bounded by `count`; damage only shortens a match.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace ferrow::format::trie {

struct Match {
    uint16_t groupID;
    int64_t consumed;  // key bytes up to the end of the matching node
};

// Exact mode: the group of a terminal node spelling the whole key.
// Longest-prefix mode: the deepest terminal node whose key prefixes the query.
std::optional<Match> walk(const uint8_t* base, int64_t count, int64_t root, const uint8_t* key, int64_t keyLength,
                          bool longestPrefix);

// Position of the child whose edge byte is `byte`, in a table of `entries`
// 5-byte entries at `at`.
std::optional<int64_t> findChild(const uint8_t* base, int64_t count, uint8_t byte, int64_t at, int64_t entries);

// Depth-first walk of every stored key in ascending byte order. The visitor
// returns false to stop; the result is false when it stopped.
bool forEachKey(const uint8_t* base, int64_t count, int64_t root,
                const std::function<bool(std::span<const uint8_t>, uint16_t)>& visitor);

}  // namespace ferrow::format::trie
