#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "shared/BlocklistCategory.h"
#include "shared/V3Header.h"

namespace ferrow::filter {

// Reads the legacy blocklist.bin (versions 1 to 3). Versions 1 and 2 are
// expanded into tables; of version 3 only the header and the category table
// are read (its tries are searched in place by MappedTrieLookup).
// Every failure is a BlocklistBinaryError; nothing partial is returned.
class BlocklistBinaryReader {
public:
    using Category = shared::BlocklistCategory;
    using CategoryIndex = std::map<uint8_t, Category>;
    using DomainCategories = std::unordered_map<std::string, std::set<Category>>;

    struct Result {
        DomainCategories exactDomains;
        DomainCategories wildcardSuffixes;
        CategoryIndex categoryIndex;
    };

    static constexpr uint32_t magic = 0x5456424C;
    static constexpr size_t v3HeaderSize = 48;

    static Result parse(std::span<const uint8_t> data);
    static Result parseV1(std::span<const uint8_t> data, size_t from);
    static Result parseV2(std::span<const uint8_t> data, size_t from);
    static Result parseV3(std::span<const uint8_t> data);

    // The header of a version-3 file.
    static shared::V3Header readV3Header(std::span<const uint8_t> data);
    // `count` category entries from `offset`; advances it. Entries whose key
    // is not UTF-8 or names no category are skipped.
    static CategoryIndex readCategoryTable(std::span<const uint8_t> data, size_t& offset, uint64_t count);

    // A u16-length-prefixed UTF-8 string; advances the offset.
    static std::string readString(std::span<const uint8_t> data, size_t& offset);
    // A string followed by its u32 category bitmap; advances the offset.
    static std::pair<std::string, std::set<Category>> readEntry(std::span<const uint8_t> data, size_t& offset,
                                                                const CategoryIndex& categoryIndex);
    static std::set<Category> categories(uint32_t bitmap, const CategoryIndex& categoryIndex);

    static bool isValidUTF8(std::span<const uint8_t> bytes);
};

}  // namespace ferrow::filter
