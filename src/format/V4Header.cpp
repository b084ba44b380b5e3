/*
 * Converts the artifact header between its struct and its byte form. Eight 32-bit fields fill
 * bytes 0 to 31 and four 64-bit fields fill bytes 32 to 63. The two directions mirror each other,
 * so a layout change must be made in both.
 */
#include "format/V4Header.h"

#include "format/ByteIO.h"
#include "format/V4FormatError.h"

namespace ferrow::format {

V4Header::V4Header(Flags flags, uint32_t encodingDescriptor, uint32_t categoryCount, uint32_t exactDomainCount,
                   uint32_t wildcardDomainCount, uint32_t groupCount, uint64_t exactTrieOffset,
                   uint64_t wildcardTrieOffset, uint64_t groupTableOffset, uint64_t totalFileSize)
    : version(formatVersion),
      flags(flags),
      encodingDescriptor(encodingDescriptor),
      categoryCount(categoryCount),
      exactDomainCount(exactDomainCount),
      wildcardDomainCount(wildcardDomainCount),
      groupCount(groupCount),
      exactTrieOffset(exactTrieOffset),
      wildcardTrieOffset(wildcardTrieOffset),
      groupTableOffset(groupTableOffset),
      totalFileSize(totalFileSize) {}

V4Header V4Header::decode(std::span<const uint8_t> bytes) {
    // Comes first because the reads below use fixed offsets without checks of their own. Longer
    // input is fine; the rest is ignored.
    if (static_cast<int64_t>(bytes.size()) < byteCount) {
        throw V4FormatError::truncated(byteCount, static_cast<int64_t>(bytes.size()));
    }
    const uint8_t* p = bytes.data();
    const uint32_t readMagic = readU32(p);
    // Tested before the version, so a file of another type is reported as bad magic rather than as
    // an unsupported version.
    if (readMagic != magic) throw V4FormatError::badMagic(readMagic);
    const uint32_t readVersion = readU32(p + 4);
    if (readVersion != formatVersion) throw V4FormatError::unsupportedVersion(readVersion);

    V4Header h;
    h.version = formatVersion;
    h.flags = Flags(readU32(p + 8));
    h.encodingDescriptor = readU32(p + 12);
    h.categoryCount = readU32(p + 16);
    h.exactDomainCount = readU32(p + 20);
    h.wildcardDomainCount = readU32(p + 24);
    h.groupCount = readU32(p + 28);
    // Counts and offsets are copied as read; comparing them with the real file size is left to the
    // caller.
    h.exactTrieOffset = readU64(p + 32);
    h.wildcardTrieOffset = readU64(p + 40);
    h.groupTableOffset = readU64(p + 48);
    h.totalFileSize = readU64(p + 56);
    return h;
}

std::vector<uint8_t> V4Header::encoded() const {
    std::vector<uint8_t> out;
    out.reserve(byteCount);
    appendU32(out, magic);
    // Writes the constant, not the version field, so the output always carries the version that
    // decode accepts.
    appendU32(out, formatVersion);
    appendU32(out, flags.rawValue);
    appendU32(out, encodingDescriptor);
    appendU32(out, categoryCount);
    appendU32(out, exactDomainCount);
    appendU32(out, wildcardDomainCount);
    appendU32(out, groupCount);
    appendU64(out, exactTrieOffset);
    appendU64(out, wildcardTrieOffset);
    appendU64(out, groupTableOffset);
    appendU64(out, totalFileSize);
    return out;
}

}  // namespace ferrow::format
