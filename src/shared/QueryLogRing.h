#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Logger.h"
#include "shared/QueryStatus.h"

namespace ferrow::shared {

// The layout of query-logs.mmap, shared by the daemon that creates it, the
// DNS proxy that appends to it and the application that reads it: a 16-byte
// header (magic "FRLB", version 1, nextSlot, totalWritten) and 2000 slots of
// 304 bytes, little-endian.
//
// Appending writes the slot with its marker cleared, then advances the
// 8-byte header word with one release store, then sets the marker with a
// release store. A reader that copies a slot and then sees the same marker
// and a header that has not lapped the slot holds a whole record.
class QueryLogRing {
public:
    static constexpr const char* fileName = "query-logs.mmap";
    static constexpr uint32_t magic = 0x424C5246;
    static constexpr uint32_t version = 1;
    static constexpr uint32_t slotMarker = 0x52524546;
    static constexpr size_t headerSize = 16;
    static constexpr size_t slotSize = 304;
    static constexpr uint32_t slotCount = 2000;
    static constexpr size_t fileSize = headerSize + slotSize * slotCount;  // 608016
    static constexpr size_t maxDomainLength = 254;
    static constexpr size_t maxCategoryLength = 31;
    static constexpr size_t positionOffset = 8;

    // Slot field offsets.
    static constexpr size_t timestampOffset = 8;
    static constexpr size_t statusOffset = 16;
    static constexpr size_t domainLengthOffset = 17;
    static constexpr size_t domainOffset = 18;
    static constexpr size_t categoryLengthOffset = 272;
    static constexpr size_t categoryOffset = 273;

    using Slot = std::array<uint8_t, slotSize>;

    struct Position {
        uint32_t nextSlot = 0;
        uint32_t totalWritten = 0;
    };

    struct Header {
        uint32_t magic = QueryLogRing::magic;
        uint32_t version = QueryLogRing::version;
        Position position;
        // Magic, version and a nextSlot inside the ring.
        bool isValid() const;
    };

    static size_t slotOffset(uint32_t slot) { return headerSize + size_t{slot} * slotSize; }

    static std::array<uint8_t, headerSize> encodeHeader(const Header& header);
    // Reads the header of a mapping; the position word with one acquire load.
    static Header loadHeader(const uint8_t* base);
    static Position loadPosition(const uint8_t* base);
    static void storePosition(uint8_t* base, Position position);
    static uint32_t loadMarker(const uint8_t* slot);
    static void storeMarker(uint8_t* slot, uint32_t marker);
    // Copies a slot in 8-byte words that the writer may be changing.
    static void copySlot(Slot& out, const uint8_t* slot);
    static void writeSlot(uint8_t* slot, const Slot& record);

    // The record bytes, marker included: the domain cut to its first 254
    // bytes, the category to 31 (length 0 when none).
    static Slot encodeSlot(int64_t timestamp, QueryStatus status, std::string_view domain,
                           std::optional<std::string_view> category);

    // Daemon start-up: leaves a file of the right size with a valid header
    // in place (its group and mode set as below); otherwise writes a fresh
    // ring beside it and moves it there, keeping a ring another process made
    // meanwhile. The ring is 0640 with
    // the group of its folder, and every page of it is allocated, so that a
    // full disk refuses the ring here rather than failing a store into its
    // mapping. Every call first removes the temporaries (<name>.new-<pid>-<n>)
    // of processes that have ended. Returns whether a valid ring is there. A failure is logged, or
    // when `failure` is given, said there in one line instead.
    static bool ensureFile(const std::filesystem::path& path, const platform::Logger& logger,
                           std::string* failure = nullptr) {
        return ensureFile(path, logger, failure, false);
    }

private:
    static bool ensureFile(const std::filesystem::path& path, const platform::Logger& logger, std::string* failure,
                           bool retried);
};

}  // namespace ferrow::shared
