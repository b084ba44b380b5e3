#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "format/BoundedDescription.h"
#include "format/CategoryIndexed.h"
#include "format/V4MappedReader.h"
#include "format/V4TrieReader.h"

namespace ferrow::format {

// An artifact reader over an owned copy of the bytes; copies share them.
class V4Reader : public CategoryIndexed<V4Reader>, public BoundedDescription {
public:
    // Throws V4FormatError; the same checks in the same order as
    // V4MappedReader.
    explicit V4Reader(std::span<const uint8_t> data);

    const V4Header& header() const { return mapped_->header(); }
    const GroupTable& groupTable() const { return mapped_->groupTable(); }
    const CategoryTable& categoryTable() const { return mapped_->categoryTable(); }
    V4TrieReader exactTrie() const { return {bytes_, static_cast<int64_t>(header().exactTrieOffset)}; }
    std::optional<V4TrieReader> wildcardTrie() const;

    std::optional<uint16_t> groupID(std::string_view domain) const { return mapped_->groupID(domain); }
    std::optional<CategorySet> categories(std::string_view domain) const { return mapped_->categories(domain); }
    VerdictBitmap verdictBitmap(const CategorySet& enabled) const { return mapped_->verdictBitmap(enabled); }
    bool isBlocked(std::string_view domain, const VerdictBitmap& verdict) const {
        return mapped_->isBlocked(domain, verdict);
    }
    bool isBlocked(std::string_view domain, const CategorySet& selection) const;

    // Header counts and the file size, never the bytes.
    std::vector<SummaryField> summaryFields() const override;

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    // Borrows *bytes_, which every copy keeps alive.
    std::shared_ptr<const V4MappedReader> mapped_;
};

}  // namespace ferrow::format
