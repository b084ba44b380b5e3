/*
 * Declares a trie reader that shares ownership of its bytes, so it can outlive the object that
 * created it, such as a V4Reader.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "format/BoundedDescription.h"

namespace ferrow::format {

// The same trie walk over an owned byte array; copies share the array.
class V4TrieReader : public BoundedDescription {
public:
    // `bytes` must not be null, since the lookups dereference it unchecked.
    V4TrieReader(std::shared_ptr<const std::vector<uint8_t>> bytes, int64_t rootOffset)
        : bytes_(std::move(bytes)), rootOffset_(rootOffset) {}
    // Takes over a vector by moving it into shared storage, then delegates.
    V4TrieReader(std::vector<uint8_t> bytes, int64_t rootOffset)
        : V4TrieReader(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), rootOffset) {}

    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    int64_t rootOffset() const { return rootOffset_; }

    std::optional<uint16_t> lookupExact(const std::vector<uint8_t>& key) const;
    std::optional<uint16_t> lookupLongestPrefix(const std::vector<uint8_t>& key) const;

    std::vector<SummaryField> summaryFields() const override;

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    // Counts from the start of the array, which may hold a whole artifact.
    int64_t rootOffset_;
};

}  // namespace ferrow::format
