/*
 * Models the artifact header as plain integers: a flag set, counts, section positions and the
 * total size. V4Writer fills one through the constructor and turns it into bytes with encoded();
 * V4MappedReader gets one back from decode(). The values carry no guarantee of fitting a given
 * buffer, so the reader checks counts and table positions against the real size before it relies
 * on them.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace ferrow::format {

// The 64-byte header of blocklist-v4.bin. All integers little-endian.
struct V4Header {
    static constexpr int64_t byteCount = 64;
    static constexpr uint32_t magic = 0x5456424C;
    static constexpr uint32_t formatVersion = 4;
    static constexpr uint32_t currentEncodingDescriptor = 1;
    static constexpr uint16_t reservedGroupID = 0xFFFF;
    static constexpr int64_t maxGroupCount = 65535;

    struct Flags {
        uint32_t rawValue = 0;

        static constexpr uint32_t hasExactTrie = 1;
        static constexpr uint32_t hasWildcardTrie = 2;
        static constexpr uint32_t hasGroupTable = 4;

        constexpr Flags() = default;
        // Takes the raw value unmasked, so bits without a named constant are kept and count in
        // equality.
        constexpr explicit Flags(uint32_t raw) : rawValue(raw) {}
        constexpr Flags(std::initializer_list<uint32_t> members) {
            for (uint32_t m : members) rawValue |= m;
        }

        // Needs all bits of `member`: for rawValue 5, contains(4) holds but contains(3) does not,
        // since 5 & 3 is 1. A mask of 0 is always contained.
        constexpr bool contains(uint32_t member) const { return (rawValue & member) == member; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr Flags unionWith(Flags o) const { return Flags(rawValue | o.rawValue); }
        constexpr Flags intersection(Flags o) const { return Flags(rawValue & o.rawValue); }
        constexpr Flags symmetricDifference(Flags o) const { return Flags(rawValue ^ o.rawValue); }
        // True when no bit is set here that `o` lacks: 1 is a subset of 5, 2 is not.
        constexpr bool isSubset(Flags o) const { return (rawValue & ~o.rawValue) == 0; }
        constexpr bool isSuperset(Flags o) const { return o.isSubset(*this); }
        constexpr bool isDisjoint(Flags o) const { return (rawValue & o.rawValue) == 0; }
        constexpr void insert(uint32_t member) { rawValue |= member; }
        constexpr void remove(uint32_t member) { rawValue &= ~member; }
        constexpr void update(Flags o) { rawValue |= o.rawValue; }
        constexpr bool operator==(const Flags&) const = default;
    };

    uint32_t version = formatVersion;
    Flags flags;
    uint32_t encodingDescriptor = currentEncodingDescriptor;
    uint32_t categoryCount = 0;
    uint32_t exactDomainCount = 0;
    uint32_t wildcardDomainCount = 0;
    uint32_t groupCount = 0;
    // Positions count from the first byte of the artifact, not from the end of the header.
    uint64_t exactTrieOffset = 0;
    uint64_t wildcardTrieOffset = 0;
    uint64_t groupTableOffset = 0;
    uint64_t totalFileSize = 0;

    V4Header() = default;
    V4Header(Flags flags, uint32_t encodingDescriptor, uint32_t categoryCount, uint32_t exactDomainCount,
             uint32_t wildcardDomainCount, uint32_t groupCount, uint64_t exactTrieOffset,
             uint64_t wildcardTrieOffset, uint64_t groupTableOffset, uint64_t totalFileSize);

    // Decodes the first 64 bytes; throws V4FormatError (truncated, badMagic,
    // unsupportedVersion, in that order).
    static V4Header decode(std::span<const uint8_t> bytes);
    std::vector<uint8_t> encoded() const;

    // One bit per category, rounded up to whole bytes: 9 categories give (9 + 7) / 8 = 2. Widening
    // first keeps a count near the uint32_t maximum from wrapping when 7 is added.
    int64_t groupRowWidth() const { return (static_cast<int64_t>(categoryCount) + 7) / 8; }

    bool operator==(const V4Header&) const = default;
};

}  // namespace ferrow::format
