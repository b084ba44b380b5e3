/*
 * Encodes one address-and-name record to its stored bytes and decodes it again. Encoding checks
 * the lengths, then appends the fields in file order and ends with a checksum over them. Decoding
 * checks the total length, the checksum, the inner lengths and the text in that order, and returns
 * the total so that a caller can step to the next record.
 */
#include "shared/DNSIPMapEntry.h"

#include <algorithm>

#include "format/Utf8.h"
#include "shared/Crc32.h"
#include "shared/LittleEndian.h"

namespace ferrow::shared {

namespace {

// Valid means that a lossy decode gives back the very same bytes, since a replaced sequence would
// change them.
bool isValidUtf8(std::span<const uint8_t> bytes) {
    std::string decoded = format::decodeUtf8Lossy(bytes);
    return decoded.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), decoded.begin(),
                                                        [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

}  // namespace

std::optional<std::vector<uint8_t>> DNSIPMapEntry::encoded() const {
    const size_t addressLength = ip.size();
    const size_t domainLength = domain.size();
    const size_t total = overhead + addressLength + domainLength;
    if (addressLength > maxAddressLength || domainLength > maxDomainLength || total < minRecordLength) {
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    out.reserve(total);
    le::append(out, static_cast<uint16_t>(total));
    out.push_back(flags);
    le::append(out, recordedAt);
    le::append(out, ttl);
    out.push_back(static_cast<uint8_t>(addressLength));
    out.insert(out.end(), ip.begin(), ip.end());
    out.push_back(static_cast<uint8_t>(domainLength));
    out.insert(out.end(), domain.begin(), domain.end());
    le::append(out, crc32(out));
    return out;
}

std::optional<std::pair<DNSIPMapEntry, size_t>> DNSIPMapEntry::decode(std::span<const uint8_t> bytes, size_t offset) {
    // The offset is compared first, or the subtraction would wrap.
    if (offset > bytes.size() || bytes.size() - offset < minRecordLength) return std::nullopt;
    const uint8_t* record = bytes.data() + offset;
    const size_t total = le::load<uint16_t>(record);
    if (total < minRecordLength || total > maxRecordLength || bytes.size() - offset < total) return std::nullopt;
    const size_t checksumAt = total - 4;
    if (le::load<uint32_t>(record + checksumAt) != crc32({record, checksumAt})) return std::nullopt;

    DNSIPMapEntry entry;
    entry.flags = record[2];
    entry.recordedAt = le::load<uint32_t>(record + 3);
    entry.ttl = le::load<uint32_t>(record + 7);
    const size_t addressLength = record[11];
    const size_t addressEnd = 12 + addressLength;
    // In a 29-byte record with a 7-byte address the checksum starts at 25, the address ends at 19
    // and a 5-byte domain runs from 20 up to 25.
    if (addressEnd > checksumAt) return std::nullopt;
    std::span<const uint8_t> address(record + 12, addressLength);
    // The domain length byte sits right after the address and before the checksum.
    if (addressEnd + 1 > checksumAt) return std::nullopt;
    const size_t domainLength = record[addressEnd];
    const size_t domainEnd = addressEnd + 1 + domainLength;
    if (domainEnd > checksumAt) return std::nullopt;
    std::span<const uint8_t> domain(record + addressEnd + 1, domainLength);
    if (!isValidUtf8(address) || !isValidUtf8(domain)) return std::nullopt;
    entry.ip.assign(address.begin(), address.end());
    entry.domain.assign(domain.begin(), domain.end());
    return std::make_pair(std::move(entry), total);
}

}  // namespace ferrow::shared
