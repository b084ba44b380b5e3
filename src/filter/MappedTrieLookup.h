#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "shared/BlocklistCategory.h"
#include "shared/V3Header.h"

namespace ferrow::filter {

// Searches the two byte tries of a version-3 blocklist.bin in place. The bytes
// are borrowed; `owner` (for example the mapping) keeps them alive as long as
// the lookup lives. Immutable after construction, so any number of threads may
// search at once. Every position is bounds-checked: what lies past the end of
// the data counts as no entry.
class MappedTrieLookup {
public:
    using Category = shared::BlocklistCategory;
    using CategoryIndex = std::map<uint8_t, Category>;

    // Throws BlocklistBinaryError.
    explicit MappedTrieLookup(std::span<const uint8_t> data, std::shared_ptr<const void> owner = nullptr);

    const shared::V3Header& header() const { return header_; }
    const CategoryIndex& categoryIndex() const { return categoryIndex_; }
    std::span<const uint8_t> data() const { return data_; }

    // The bitmap of the entry equal to the key.
    std::optional<uint32_t> lookupExact(std::span<const uint8_t> key, uint64_t root) const;
    // The bitmap of the longest entry that is a prefix of the (reversed) key
    // and ends on a label boundary of the name: at its start, at a dot, or
    // with a stored leading dot. A terminal root matches every key.
    std::optional<uint32_t> lookupWildcard(std::span<const uint8_t> key, uint64_t root) const;
    // The offset of the child node for `byte` among `count` entries at `entries`.
    std::optional<uint64_t> findChild(uint8_t byte, uint64_t entries, uint32_t count) const;

    // Categories the file's own table names for the set bits.
    std::set<Category> categories(uint32_t bitmap) const;
    // The same categories as a bitmap in the fixed legacy bit numbering;
    // categories without a fixed bit are dropped.
    uint32_t legacyBitmap(uint32_t fileBitmap) const;

private:
    std::span<const uint8_t> data_;
    std::shared_ptr<const void> owner_;
    shared::V3Header header_;
    CategoryIndex categoryIndex_;
    std::array<uint32_t, 32> fixedBits_{};
};

}  // namespace ferrow::filter
