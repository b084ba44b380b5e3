// Prints the header and the newest items of a query-logs.mmap ring.
#include <cstdio>
#include <ctime>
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
    // Reached by a status that matches no enumerator, so such an item still gets a line.
    return "?";
}

// Local date-time in ISO 8601 with milliseconds and the UTC offset.
std::string localTime(ferrow::shared::Date date) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(date.time_since_epoch()).count();
    // Rounds down where integer division would round towards zero, so that times before 1970 come
    // out right. For -1500 ms the quotient is -1 and the remainder -500, which gives second -2
    // and, below, fraction 500: together -1.5 s.
    std::time_t seconds = static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
    const long fraction = static_cast<long>((millis % 1000 + 1000) % 1000);
    std::tm local {};
    // A time that has no calendar form is printed as plain seconds.
    if (!::localtime_r(&seconds, &local)) return std::to_string(millis / 1000);
    char stamp[32];
    char zone[8];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +hhmm
    std::string offset(zone);
    // Turns "+0530" into "+05:30"; a zone text of another length is left as it is.
    if (offset.size() == 5) offset.insert(3, ":");
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03ld%s", stamp, fraction, offset.c_str());
    return out;
}

// Returns the exit status for a usage error, so that main can print and leave in one statement.
int usage() {
    std::fprintf(stderr,
                 "usage: ring-dump [--raw] FILE [COUNT]   (COUNT newest items, default 20;\n"
                 "       --raw prints the stored Unix seconds instead of the local date-time)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool raw = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options may stand before or after the file. A COUNT such as "-5" is refused here as an
        // unknown option, where std::stoul would accept the minus sign and wrap to a huge number.
        if (arg == "--raw") raw = true;
        else if (arg.size() > 1 && arg[0] == '-') return usage();
        else args.push_back(arg);
    }
    if (args.empty() || args.size() > 2) return usage();
    const char* file = args[0].c_str();
    size_t count = 20;
    if (args.size() == 2) {
        try {
            size_t used = 0;
            count = std::stoul(args[1], &used);
            // std::stoul stops at the first character that is not a digit: "20x" gives 20 with
            // used 2 of 3. The throw sends that case to the same handler as text without a number
            // or a number out of range.
            if (used != args[1].size()) throw std::invalid_argument(args[1]);
        } catch (const std::exception&) {
            std::fprintf(stderr, "ring-dump: COUNT must be a number\n");
            return 2;
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ring-dump: cannot open %s\n", file);
        return 1;
    }
    std::vector<uint8_t> head(QueryLogRing::headerSize);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    if (size < QueryLogRing::headerSize) {
        std::fprintf(stderr, "ring-dump: %s is shorter than a header (%zu bytes)\n", file, size);
        return 1;
    }
    // Gives loadHeader a copy aligned to 8 bytes, which a vector of bytes does not promise by its
    // type.
    alignas(8) uint8_t bytes[QueryLogRing::headerSize];
    std::copy(head.begin(), head.end(), bytes);
    const auto header = QueryLogRing::loadHeader(bytes);
    // The size in the message is a literal and has to change together with QueryLogRing::fileSize.
    std::printf("file size     %zu%s\n", size, size == QueryLogRing::fileSize ? "" : " (expected 608016)");
    std::printf("magic         0x%08X%s\n", header.magic, header.magic == QueryLogRing::magic ? "" : " (wrong)");
    std::printf("version       %u\n", header.version);
    std::printf("nextSlot      %u%s\n", header.position.nextSlot,
                header.position.nextSlot < QueryLogRing::slotCount ? "" : " (out of range)");
    std::printf("totalWritten  %u\n", header.position.totalWritten);
    // The header has been printed with its marks by now; the items are read only when it is valid
    // and the file has the exact size.
    if (!header.isValid() || size != QueryLogRing::fileSize) return 1;

    auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    // The reader gets the path and not the bytes read above, so on a ring that is still being
    // written the items may be newer than the printed header.
    QueryLogMmapReader reader(file, ferrow::platform::Logger("ring-dump", "MmapReader", {sink}));
    for (const auto& item : reader.readEntries(count)) {
        const std::string when =
            raw ? std::to_string(std::chrono::duration_cast<std::chrono::seconds>(item.timestamp.time_since_epoch()).count())
                : localTime(item.timestamp);
        std::printf("%10lld  %s  %-8s %s%s%s\n", static_cast<long long>(item.id), when.c_str(), statusName(item.status),
                    item.domain.c_str(), item.category ? "  " : "", item.category ? item.category->c_str() : "");
    }
    return 0;
}
