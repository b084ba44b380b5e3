// Prints the header and the records of a dns-ip-map.bin file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "shared/DNSIPMapEntry.h"
#include "shared/DNSIPMapHeader.h"

using ferrow::shared::DNSIPMapEntry;
using ferrow::shared::DNSIPMapHeader;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ipmap-dump FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ipmap-dump: cannot open %s\n", argv[1]);
        return 1;
    }
    // Reads the whole file into memory, so the sizes and offsets below are compared with what was
    // really read.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto header = DNSIPMapHeader::decode(bytes);
    if (!header) {
        std::fprintf(stderr, "ipmap-dump: %s is shorter than a header (%zu bytes)\n", argv[1], bytes.size());
        return 1;
    }
    std::printf("file size        %zu\n", bytes.size());
    std::printf("magic            0x%08X%s\n", header->magic,
                header->magic == DNSIPMapHeader::expectedMagic ? "" : " (wrong)");
    std::printf("version          %u\n", header->version);
    std::printf("entryCount       %u\n", header->entryCount);
    std::printf("lastCompactedAt  %u\n", header->lastCompactedAt);
    std::printf("writeSequence    %llu\n", static_cast<unsigned long long>(header->writeSequence));
    std::printf("committedOffset  %llu\n", static_cast<unsigned long long>(header->committedOffset));
    // The fields are printed before this check, so that a rejected header can still be inspected.
    if (!header->isValid()) {
        std::printf("header is invalid\n");
        return 1;
    }
    // Cuts the walk at the shorter of the two lengths: with committedOffset 1000 in a file of 600
    // bytes, end is 600 and the notice is printed.
    const size_t end = std::min<size_t>(header->committedOffset, bytes.size());
    if (end < header->committedOffset) std::printf("committedOffset is past the end of the file\n");
    std::span<const uint8_t> committed(bytes.data(), end);
    size_t position = DNSIPMapHeader::size;
    size_t count = 0;
    while (position < end) {
        auto decoded = DNSIPMapEntry::decode(committed, position);
        // A record's length is known only once it is decoded, so the next record cannot be found
        // after a failure. The walk stops with status 1 and without the total.
        if (!decoded) {
            std::printf("offset %zu: undecodable record; %zu committed bytes not shown\n", position, end - position);
            return 1;
        }
        const auto& e = decoded->first;
        std::printf("%8zu  %s %-39s %-40s recordedAt %u ttl %u expires %u\n", position,
                    (e.flags & DNSIPMapEntry::ipv6Flag) ? "v6" : "v4", e.ip.c_str(), e.domain.c_str(), e.recordedAt,
                    e.ttl, e.expiresAt());
        // The second value is the record's length in bytes, which puts position on the start of
        // the next record.
        position += decoded->second;
        ++count;
    }
    std::printf("%zu records\n", count);
    return 0;
}
