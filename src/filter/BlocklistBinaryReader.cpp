/*
 * Parses a blocklist held in memory into domains and categories. parse checks the magic number and
 * version, then hands over to the reader for that version. The readers for versions 1 and 2 move
 * one offset through the data, check the room left before each read and throw BlocklistBinaryError
 * when it runs out. Version 3 yields only the category index, taken from MappedTrieLookup, while
 * readV3Header separately decodes that version's fixed header.
 */
#include "filter/BlocklistBinaryReader.h"

#include <algorithm>

#include "filter/BlocklistBinaryError.h"
#include "filter/MappedTrieLookup.h"
#include "format/ByteIO.h"

namespace ferrow::filter {

namespace {

using format::readU16;
using format::readU32;
using format::readU64;

// The length is compared with what is left, since offset + length could wrap around for huge
// values. With 10 bytes and offset 8, a length of 2 fits and 3 does not.
bool hasRoom(std::span<const uint8_t> data, size_t offset, size_t length) {
    return offset <= data.size() && data.size() - offset >= length;
}

// Room to reserve for `count` items of at least `minBytes` each in what is left.
size_t boundedReserve(std::span<const uint8_t> data, size_t offset, uint64_t count, size_t minBytes) {
    // The count comes from the file and may far exceed what the data can hold. With 600 bytes left
    // and 6 per item, a count of four billion reserves room for only 100.
    size_t left = offset <= data.size() ? data.size() - offset : 0;
    return static_cast<size_t>(std::min<uint64_t>(count, left / minBytes));
}

}  // namespace

bool BlocklistBinaryReader::isValidUTF8(std::span<const uint8_t> bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            cp = b & 0x07;
        } else {
            // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a sequence.
            return false;
        }
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            uint8_t c = bytes[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by sequence length, this is the smallest code point that needs that many bytes,
        // so overlong forms fail: C0 80 decodes to 0, below 0x80. ED A0 80 gives 0xD800, a
        // surrogate, and F4 90 80 80 gives 0x110000, beyond the last code point.
        static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Reads a two-byte length and that many bytes of UTF-8; length 0 gives an empty string. On success
// the offset stands just past the text. After a throw it may already be past the length, so the
// caller cannot resume from it.
std::string BlocklistBinaryReader::readString(std::span<const uint8_t> data, size_t& offset) {
    if (!hasRoom(data, offset, 2)) throw BlocklistBinaryError::unexpectedEndOfData();
    size_t length = readU16(data.data() + offset);
    offset += 2;
    if (!hasRoom(data, offset, length)) throw BlocklistBinaryError::unexpectedEndOfData();
    auto bytes = data.subspan(offset, length);
    if (!isValidUTF8(bytes)) throw BlocklistBinaryError::invalidUTF8();
    offset += length;
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::pair<std::string, std::set<BlocklistBinaryReader::Category>> BlocklistBinaryReader::readEntry(
    std::span<const uint8_t> data, size_t& offset, const CategoryIndex& categoryIndex) {
    std::string text = readString(data, offset);
    if (!hasRoom(data, offset, 4)) throw BlocklistBinaryError::unexpectedEndOfData();
    uint32_t bitmap = readU32(data.data() + offset);
    offset += 4;
    return {std::move(text), categories(bitmap, categoryIndex)};
}

std::set<BlocklistBinaryReader::Category> BlocklistBinaryReader::categories(uint32_t bitmap,
                                                                            const CategoryIndex& categoryIndex) {
    std::set<Category> result;
    for (int bit = 0; bit < 32; ++bit) {
        if ((bitmap >> bit & 1u) == 0) continue;
        // Bits without a known category are passed over. Bitmap 5 selects bits 0 and 2; if the
        // index holds only bit 0, the result has one category. Two bits that map to the same
        // category also give one.
        auto it = categoryIndex.find(static_cast<uint8_t>(bit));
        if (it != categoryIndex.end()) result.insert(it->second);
    }
    return result;
}

BlocklistBinaryReader::CategoryIndex BlocklistBinaryReader::readCategoryTable(std::span<const uint8_t> data,
                                                                             size_t& offset, uint64_t count) {
    CategoryIndex index;
    for (uint64_t i = 0; i < count; ++i) {
        if (!hasRoom(data, offset, 2)) throw BlocklistBinaryError::unexpectedEndOfData();
        uint8_t bit = data[offset];
        size_t length = data[offset + 1];
        offset += 2;
        if (!hasRoom(data, offset, length)) throw BlocklistBinaryError::unexpectedEndOfData();
        auto key = data.subspan(offset, length);
        // Moved on before the key is judged, so an entry skipped for bad UTF-8 or an unknown name
        // does not misalign the next one.
        offset += length;
        if (!isValidUTF8(key)) continue;
        auto category =
            Category::fromRawValue(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
        // A later entry for the same bit replaces the earlier one. Bits above 31 can be stored
        // here, but categories() never looks them up.
        if (category) index.insert_or_assign(bit, *category);
    }
    return index;
}

BlocklistBinaryReader::Result BlocklistBinaryReader::parse(std::span<const uint8_t> data) {
    // Magic number and version take 8 bytes and the two counts of version 1 another 8, so no
    // complete file is shorter.
    if (data.size() < 16) throw BlocklistBinaryError::invalidFormat("Data too short for header");
    if (readU32(data.data()) != magic) throw BlocklistBinaryError::invalidMagicNumber();
    uint32_t version = readU32(data.data() + 4);
    switch (version) {
        case 1: return parseV1(data, 8);
        case 2: return parseV2(data, 8);
        case 3: return parseV3(data);
        default: throw BlocklistBinaryError::unsupportedVersion(version);
    }
}

BlocklistBinaryReader::Result BlocklistBinaryReader::parseV1(std::span<const uint8_t> data, size_t from) {
    if (!hasRoom(data, from, 8)) throw BlocklistBinaryError::unexpectedEndOfData();
    uint32_t exactCount = readU32(data.data() + from);
    uint32_t wildcardCount = readU32(data.data() + from + 4);
    size_t offset = from + 8;

    Result result;
    // An entry takes at least 2 bytes, the length field of an empty name.
    result.exactDomains.reserve(boundedReserve(data, offset, exactCount, 2));
    // Version 1 stores no categories, so names get an empty value and a repeated name changes
    // nothing.
    for (uint32_t i = 0; i < exactCount; ++i) result.exactDomains.try_emplace(readString(data, offset));
    result.wildcardSuffixes.reserve(boundedReserve(data, offset, wildcardCount, 2));
    for (uint32_t i = 0; i < wildcardCount; ++i) result.wildcardSuffixes.try_emplace(readString(data, offset));
    return result;
}

BlocklistBinaryReader::Result BlocklistBinaryReader::parseV2(std::span<const uint8_t> data, size_t from) {
    // Three counts and a reserved word; a file of 16 to 19 bytes ends inside them.
    if (!hasRoom(data, from, 16)) throw BlocklistBinaryError::unexpectedEndOfData();
    uint32_t exactCount = readU32(data.data() + from);
    uint32_t wildcardCount = readU32(data.data() + from + 4);
    uint32_t categoryCount = readU32(data.data() + from + 8);
    size_t offset = from + 16;

    Result result;
    // The table must be read before the entries: it lies in front of them, and each entry's bitmap
    // is resolved through it at once.
    result.categoryIndex = readCategoryTable(data, offset, categoryCount);
    // At least 6 bytes per entry: 2 for the length and 4 for the bitmap.
    result.exactDomains.reserve(boundedReserve(data, offset, exactCount, 6));
    for (uint32_t i = 0; i < exactCount; ++i) {
        auto [name, categories] = readEntry(data, offset, result.categoryIndex);
        // For a repeated name the last entry's categories win; they are not merged.
        result.exactDomains.insert_or_assign(std::move(name), std::move(categories));
    }
    result.wildcardSuffixes.reserve(boundedReserve(data, offset, wildcardCount, 6));
    for (uint32_t i = 0; i < wildcardCount; ++i) {
        auto [suffix, categories] = readEntry(data, offset, result.categoryIndex);
        result.wildcardSuffixes.insert_or_assign(std::move(suffix), std::move(categories));
    }
    return result;
}

BlocklistBinaryReader::Result BlocklistBinaryReader::parseV3(std::span<const uint8_t> data) {
    // Validates the header and the category table the way the in-place lookup does.
    MappedTrieLookup lookup(data);
    Result result;
    // The domain tables stay empty for version 3, so a caller must not read that as a list without
    // domains.
    result.categoryIndex = lookup.categoryIndex();
    return result;
}

shared::V3Header BlocklistBinaryReader::readV3Header(std::span<const uint8_t> data) {
    if (data.size() < v3HeaderSize) throw BlocklistBinaryError::invalidFormat("Data too short for V3 header");
    const uint8_t* p = data.data();
    if (readU32(p) != magic) throw BlocklistBinaryError::invalidMagicNumber();
    uint32_t version = readU32(p + 4);
    if (version != 3) throw BlocklistBinaryError::unsupportedVersion(version);
    shared::V3Header header;
    // The last field ends at byte 48, so v3HeaderSize must not be smaller than that. Offsets,
    // counts and file size are returned as read, without comparing them with the data's size.
    header.flags = readU32(p + 8);
    header.categoryCount = readU32(p + 12);
    header.exactDomainCount = readU32(p + 16);
    header.wildcardDomainCount = readU32(p + 20);
    header.exactTrieOffset = readU64(p + 24);
    header.wildcardTrieOffset = readU64(p + 32);
    header.totalFileSize = readU64(p + 40);
    return header;
}

}  // namespace ferrow::filter
