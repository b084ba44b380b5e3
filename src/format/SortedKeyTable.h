#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format/BoundedDescription.h"

namespace ferrow::format {

// Keys (arbitrary byte strings) laid out in one flat buffer in unsigned
// byte-wise order, a key before the keys it prefixes. Duplicates stay.
class SortedKeyTable : public BoundedDescription {
public:
    explicit SortedKeyTable(const std::vector<std::pair<std::string, uint16_t>>& keys);

    int64_t count() const { return static_cast<int64_t>(groupIDs_.size()); }
    bool isEmpty() const { return groupIDs_.empty(); }
    int64_t keyLength(int64_t i) const { return starts_[i + 1] - starts_[i]; }
    std::span<const uint8_t> key(int64_t i) const {
        return {bytes_.data() + starts_[i], static_cast<size_t>(keyLength(i))};
    }
    uint16_t groupID(int64_t i) const { return groupIDs_[i]; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::vector<int64_t>& starts() const { return starts_; }
    const std::vector<uint16_t>& groupIDs() const { return groupIDs_; }

    std::vector<SummaryField> summaryFields() const override;

private:
    std::vector<uint8_t> bytes_;
    std::vector<int64_t> starts_;
    std::vector<uint16_t> groupIDs_;
};

}  // namespace ferrow::format
