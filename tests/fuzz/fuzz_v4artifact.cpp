// Opens arbitrary bytes as an artifact and, when they open, runs lookups and
// the enumeration over them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/V4FormatError.h"
#include "format/V4MappedReader.h"
#include "format/V4Reader.h"

// Refusing the input with V4FormatError is a normal outcome; another exception type escapes and
// ends the run as a finding. The query list is static, so it is built once and not for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> queries = {"",           "a",          "example.com", "ads.example.com",
                                                     "x.b.c",      "c.b.a.",     "zz.top",      std::string(300, 'a')};
    std::vector<uint8_t> copy(data, data + size);  // exact-size heap buffer: overreads are caught
    try {
        ferrow::format::V4MappedReader reader(std::span<const uint8_t>(copy.data(), copy.size()));
        std::vector<int64_t> ids = reader.idsBySlot();
        // Selects all slots the artifact declares, so isBlocked runs against a full choice of
        // categories.
        auto verdict = reader.verdictBitmap(reader.slotSet(ids));
        for (const auto& q : queries) {
            (void)reader.match(q);
            (void)reader.isBlocked(q, verdict);
            (void)reader.registryIDs(q);
        }
        int visits = 0;
        // Stops at the 10000th key, which bounds the time one input can take.
        reader.forEachExactBytes([&](std::span<const uint8_t>, uint16_t) { return ++visits < 10000; });
        ferrow::format::V4Reader owned(std::span<const uint8_t>(copy.data(), copy.size()));
        (void)owned.categories("example.com");
    } catch (const ferrow::format::V4FormatError&) {
    }
    // libFuzzer expects 0 here, also for refused input.
    return 0;
}
