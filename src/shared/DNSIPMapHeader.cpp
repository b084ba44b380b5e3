/*
 * Stores the map's header as little-endian fields at fixed offsets and reads it back; decoding
 * only unpacks, so a caller checks isValid() before it relies on a field.
 */
#include "shared/DNSIPMapHeader.h"

#include "shared/LittleEndian.h"

namespace ferrow::shared {

std::array<uint8_t, DNSIPMapHeader::size> DNSIPMapHeader::encoded() const {
    // The braces zero the array, which keeps the reserved bytes 32 to 63 at zero.
    std::array<uint8_t, size> bytes{};
    le::store(bytes.data() + 0, magic);
    le::store(bytes.data() + 4, version);
    le::store(bytes.data() + 8, entryCount);
    le::store(bytes.data() + 12, lastCompactedAt);
    le::store(bytes.data() + 16, writeSequence);
    le::store(bytes.data() + 24, committedOffset);
    return bytes;
}

std::optional<DNSIPMapHeader> DNSIPMapHeader::decode(std::span<const uint8_t> bytes) {
    if (bytes.size() < size) return std::nullopt;
    DNSIPMapHeader header;
    header.magic = le::load<uint32_t>(bytes.data() + 0);
    header.version = le::load<uint32_t>(bytes.data() + 4);
    header.entryCount = le::load<uint32_t>(bytes.data() + 8);
    header.lastCompactedAt = le::load<uint32_t>(bytes.data() + 12);
    header.writeSequence = le::load<uint64_t>(bytes.data() + 16);
    header.committedOffset = le::load<uint64_t>(bytes.data() + 24);
    return header;
}

bool DNSIPMapHeader::isValid() const {
    // An offset below 64 would place the end of the records inside the header.
    return magic == expectedMagic && version == currentVersion && committedOffset >= size;
}

}  // namespace ferrow::shared
