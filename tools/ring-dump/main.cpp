// Prints the header and the newest items of a query-logs.mmap ring.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/CaptureLogSink.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"

using ferrow::shared::QueryLogMmapReader;
using ferrow::shared::QueryLogRing;

namespace {

const char* statusName(ferrow::shared::QueryStatus status) {
    switch (status) {
        case ferrow::shared::QueryStatus::blocked: return "blocked";
        case ferrow::shared::QueryStatus::allowed: return "allowed";
        case ferrow::shared::QueryStatus::cacheHit: return "cacheHit";
        case ferrow::shared::QueryStatus::failed: return "failed";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: ring-dump FILE [COUNT]   (COUNT newest items, default 20)\n");
        return 2;
    }
    size_t count = 20;
    if (argc == 3) {
        try {
            count = std::stoul(argv[2]);
        } catch (const std::exception&) {
            std::fprintf(stderr, "ring-dump: COUNT must be a number\n");
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ring-dump: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> head(QueryLogRing::headerSize);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    if (size < QueryLogRing::headerSize) {
        std::fprintf(stderr, "ring-dump: %s is shorter than a header (%zu bytes)\n", argv[1], size);
        return 1;
    }
    alignas(8) uint8_t bytes[QueryLogRing::headerSize];
    std::copy(head.begin(), head.end(), bytes);
    const auto header = QueryLogRing::loadHeader(bytes);
    std::printf("file size     %zu%s\n", size, size == QueryLogRing::fileSize ? "" : " (expected 608016)");
    std::printf("magic         0x%08X%s\n", header.magic, header.magic == QueryLogRing::magic ? "" : " (wrong)");
    std::printf("version       %u\n", header.version);
    std::printf("nextSlot      %u%s\n", header.position.nextSlot,
                header.position.nextSlot < QueryLogRing::slotCount ? "" : " (out of range)");
    std::printf("totalWritten  %u\n", header.position.totalWritten);
    if (!header.isValid() || size != QueryLogRing::fileSize) return 1;

    auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    QueryLogMmapReader reader(argv[1], ferrow::platform::Logger("ring-dump", "MmapReader", {sink}));
    for (const auto& item : reader.readEntries(count)) {
        std::printf("%10lld  %lld  %-8s %s%s%s\n", static_cast<long long>(item.id),
                    static_cast<long long>(item.timestamp.time_since_epoch().count()), statusName(item.status),
                    item.domain.c_str(), item.category ? "  " : "", item.category ? item.category->c_str() : "");
    }
    return 0;
}
