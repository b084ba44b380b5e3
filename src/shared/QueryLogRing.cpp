/*
 * Creates the memory-mapped query log on disk and supplies the primitives with which separate
 * processes read and write it. ensureFile keeps a ring whose header is valid; otherwise it builds
 * one under a temporary name, flushes it and puts it at the path. The load and store functions use
 * atomics on aligned words, since writer and reader share memory but no lock. For an append,
 * encodeSlot builds the record in private memory, writeSlot copies all of it but the marker, and
 * the caller then uses storePosition and storeMarker, in that order.
 */
#include "shared/QueryLogRing.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/LittleEndian.h"
#include "shared/OwnedFile.h"

namespace ferrow::shared {

namespace {

// 16 + 304 * 2000. ensureFile replaces a ring of any other size with an empty one, so changing a
// layout constant discards the stored log.
static_assert(QueryLogRing::fileSize == 608016);
// Slot n starts at 16 + 304 * n, a multiple of 8, so in a page-aligned mapping the casts in
// loadWord and storeWord stay aligned.
static_assert(QueryLogRing::headerSize % 8 == 0 && QueryLogRing::slotSize % 8 == 0,
              "slots are copied in aligned 8-byte words");

constexpr mode_t fileMode = 0640;

uint64_t loadWord(const uint8_t* at, int order) {
    return __atomic_load_n(reinterpret_cast<const uint64_t*>(at), order);
}

void storeWord(uint8_t* at, uint64_t value, int order) {
    __atomic_store_n(reinterpret_cast<uint64_t*>(at), value, order);
}

// Temporaries of processes that ended while making the ring (and the one
// fixed name earlier versions used), each logged.
void removeStaleTemporaries(const std::filesystem::path& path, const platform::Logger& logger) {
    const std::string prefix = path.filename().string() + ".new";
    // With an error code, a folder that cannot be opened gives an empty iteration instead of an
    // exception, as on a first start before the folder exists.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // The bare prefix carries no process id and is removed without a check; a longer name must
        // go on with a dash.
        if (name.size() > prefix.size()) {
            if (name[prefix.size()] != '-') continue;
            // For "query-logs.mmap.new-1234-0" this gives 1234, as strtol stops at the second
            // dash. Without digits it gives 0, which the next line skips.
            const pid_t owner = static_cast<pid_t>(std::strtol(name.c_str() + prefix.size() + 1, nullptr, 10));
            // Signal 0 only asks whether the process exists. ESRCH alone proves that it is gone;
            // EPERM means that it runs as another user, so its file stays.
            if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        }
        if (::unlink(entry.path().c_str()) == 0) {
            logger.write(platform::LogLevel::warning, "Removed the stale temporary " + entry.path().string());
        }
    }
}

// pwrite may store less than asked, so the loop goes on from where it stopped. On failure errno is
// still the one pwrite set, and ensureFile reports it.
bool writeAll(int fd, const uint8_t* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// The header of an existing file, when it is a regular file of ours with the
// ring's size. A link at the path is not followed and reads as no ring.
std::optional<QueryLogRing::Header> readHeader(const std::filesystem::path& path, bool& wrongSize,
                                               std::string& refusal) {
    wrongSize = false;
    int fd = OwnedFile::open(path, O_RDONLY, 0, &refusal);
    if (fd < 0) return std::nullopt;
    // ensureFile chooses its log message by whether this is empty, so it must be empty once the
    // file is open.
    refusal.clear();
    struct stat info {};
    std::optional<QueryLogRing::Header> header;
    // Aligned because loadHeader reads the position with an 8-byte atomic load.
    alignas(8) uint8_t bytes[QueryLogRing::headerSize] = {};
    if (::fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) != QueryLogRing::fileSize) {
        wrongSize = true;
    } else if (::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
        header = QueryLogRing::loadHeader(bytes);
    }
    ::close(fd);
    return header;
}

}  // namespace

// nextSlot is used as a slot index, so 1999 passes and 2000 does not. totalWritten may hold any
// value.
bool QueryLogRing::Header::isValid() const {
    return magic == QueryLogRing::magic && version == QueryLogRing::version && position.nextSlot < slotCount;
}

std::array<uint8_t, QueryLogRing::headerSize> QueryLogRing::encodeHeader(const Header& header) {
    std::array<uint8_t, headerSize> bytes{};
    le::store(bytes.data() + 0, header.magic);
    le::store(bytes.data() + 4, header.version);
    le::store(bytes.data() + 8, header.position.nextSlot);
    le::store(bytes.data() + 12, header.position.totalWritten);
    return bytes;
}

QueryLogRing::Header QueryLogRing::loadHeader(const uint8_t* base) {
    Header header;
    header.magic = le::load<uint32_t>(base);
    header.version = le::load<uint32_t>(base + 4);
    header.position = loadPosition(base);
    return header;
}

// One load yields both counters, so they belong to the same append. With nextSlot 5 and
// totalWritten 2005 the word is 0x000007D500000005: the low half is the slot.
QueryLogRing::Position QueryLogRing::loadPosition(const uint8_t* base) {
    uint64_t word = loadWord(base + positionOffset, __ATOMIC_ACQUIRE);
    return Position{static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32)};
}

// The release order makes slot bytes written before this visible to a reader that sees the new
// position through loadPosition.
void QueryLogRing::storePosition(uint8_t* base, Position position) {
    storeWord(base + positionOffset, uint64_t{position.nextSlot} | (uint64_t{position.totalWritten} << 32),
              __ATOMIC_RELEASE);
}

uint32_t QueryLogRing::loadMarker(const uint8_t* slot) {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(slot), __ATOMIC_ACQUIRE);
}

void QueryLogRing::storeMarker(uint8_t* slot, uint32_t marker) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(slot), marker, __ATOMIC_RELEASE);
}

// The words are read without ordering, so the copy may mix two records. The caller must check
// marker and position before using it.
void QueryLogRing::copySlot(Slot& out, const uint8_t* slot) {
    for (size_t i = 0; i < slotSize; i += 8) {
        uint64_t word = loadWord(slot + i, __ATOMIC_RELAXED);
        std::memcpy(out.data() + i, &word, 8);
    }
}

// These stores are unordered among themselves; the later release stores of position and marker
// publish them.
void QueryLogRing::writeSlot(uint8_t* slot, const Slot& record) {
    // The first word holds the marker, which the caller sets last.
    for (size_t i = 8; i < slotSize; i += 8) {
        uint64_t word;
        std::memcpy(&word, record.data() + i, 8);
        storeWord(slot + i, word, __ATOMIC_RELAXED);
    }
    // Bytes 4 to 7 share a word with the marker, so a 4-byte store copies them without touching
    // it.
    __atomic_store_n(reinterpret_cast<uint32_t*>(slot + 4), le::load<uint32_t>(record.data() + 4), __ATOMIC_RELAXED);
}

QueryLogRing::Slot QueryLogRing::encodeSlot(int64_t timestamp, QueryStatus status, std::string_view domain,
                                            std::optional<std::string_view> category) {
    // Zeroed, so that a short name also wipes the rest of the longer one the slot held before.
    Slot slot{};
    le::store(slot.data(), slotMarker);
    le::store(slot.data() + timestampOffset, timestamp);
    slot[statusOffset] = static_cast<uint8_t>(status);
    // The limits fill the layout exactly: 18 + 254 = 272, where the category length sits, and 273
    // + 31 = 304, the slot's end.
    const size_t domainLength = std::min(domain.size(), maxDomainLength);
    slot[domainLengthOffset] = static_cast<uint8_t>(domainLength);
    std::memcpy(slot.data() + domainOffset, domain.data(), domainLength);
    if (category) {
        const size_t categoryLength = std::min(category->size(), maxCategoryLength);
        slot[categoryLengthOffset] = static_cast<uint8_t>(categoryLength);
        std::memcpy(slot.data() + categoryOffset, category->data(), categoryLength);
    }
    return slot;
}

// `retried` is true only in the single recursive call made after another process won the race to
// create the ring.
bool QueryLogRing::ensureFile(const std::filesystem::path& path, const platform::Logger& logger,
                              std::string* failure, bool retried) {
    auto fail = [&](const std::string& message) {
        if (failure) {
            *failure = message;
        } else {
            logger.write(platform::LogLevel::error, message);
        }
        return false;
    };
    // At every start, also when the ring is there: nothing else removes them.
    if (!retried) removeStaleTemporaries(path, logger);
    bool wrongSize = false;
    struct stat atPath {};
    // lstat looks at the entry itself, so a dangling link also counts as something to replace.
    const bool replacing = ::lstat(path.c_str(), &atPath) == 0;
    if (replacing) {
        std::string refusal;
        auto header = readHeader(path, wrongSize, refusal);
        if (header && header->isValid()) {
            std::string reason;
            // The ring is usable even when its group or mode cannot be set, so this is logged and
            // the call still succeeds.
            if (!OwnedFile::shareWithDirectoryGroup(path, fileMode, &reason)) {
                logger.write(platform::LogLevel::error, "Mmap file " + path.string() + ": " + reason);
            }
            return true;
        }
        if (!refusal.empty()) {
            logger.write(platform::LogLevel::error, "Mmap file " + path.string() + " refused (" + refusal + "), recreating");
        } else {
            logger.write(platform::LogLevel::error,
                         wrongSize ? "Mmap file has wrong size, recreating" : "Mmap file has invalid header, recreating");
        }
    }
    std::error_code error;
    const auto directory = path.parent_path();
    // True only when a folder was made, so an existing one keeps its mode.
    if (std::filesystem::create_directories(directory, error)) {
        ::chmod(directory.c_str(), 0755);
    } else if (error) {
        return fail("Failed to create mmap directory: " + error.message());
    }
    // Built beside the path under a name of this process's own (the daemon
    // and the proxy may both make the ring at once) and moved over it, so
    // that a mapped old file is never changed under its readers. A stale
    // temporary (or a link planted there) was removed above, and a name of
    // this process's own is never written through.
    static std::atomic<unsigned> made{0};
    auto temporary = path;
    // Process 1234 first makes "query-logs.mmap.new-1234-0", the form removeStaleTemporaries
    // parses. The counter keeps calls within one process apart.
    temporary += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
    std::string refusal;
    int fd = OwnedFile::createFresh(temporary, O_WRONLY, fileMode, &refusal);
    if (fd < 0) return fail("Failed to create mmap file " + temporary.string() + ": " + refusal);
    std::string failed;
    if (!OwnedFile::shareWithDirectoryGroup(fd, directory, fileMode, &refusal)) {
        failed = refusal;
    } else if (int allocation = ::posix_fallocate(fd, 0, static_cast<off_t>(fileSize)); allocation != 0) {
        // posix_fallocate returns its error instead of setting errno.
        failed = "cannot allocate its " + std::to_string(fileSize) + " bytes: " + std::strerror(allocation);
    } else {
        // Only the header is written: allocation has already extended the file with zeros, so no
        // slot carries slotMarker. The flush comes before the file gets its final name, so that a
        // crash does not leave that name on unwritten contents.
        const auto header = encodeHeader(Header{});
        if (!writeAll(fd, header.data(), header.size(), 0) || ::fsync(fd) != 0) failed = std::strerror(errno);
    }
    ::close(fd);
    if (failed.empty()) {
        // rename overwrites what is at the path, while link fails if something has appeared there
        // since the lstat.
        if (replacing) {
            if (::rename(temporary.c_str(), path.c_str()) != 0) failed = std::strerror(errno);
        } else if (::link(temporary.c_str(), path.c_str()) != 0) {
            // A ring made by another process meanwhile is kept: its writer
            // may have mapped it already.
            const int linkError = errno;
            if (::unlink(temporary.c_str()) == 0) {
                logger.write(platform::LogLevel::info,
                             "Removed the temporary " + temporary.string() +
                                 (linkError == EEXIST ? ": another process made the ring first"
                                                      : ": it could not be put in place"));
            }
            // The second pass checks the other process's ring like any existing file.
            if (linkError == EEXIST && !retried) return ensureFile(path, logger, failure, true);
            return fail("Failed to initialize mmap file " + path.string() + ": " + std::strerror(linkError));
        }
    }
    // Linked or renamed into place, this name goes; otherwise the unfinished ring goes with it.
    if (::unlink(temporary.c_str()) == 0 && !failed.empty()) {
        logger.write(platform::LogLevel::info, "Removed the unfinished temporary " + temporary.string());
    }
    if (!failed.empty()) return fail("Failed to initialize mmap file " + path.string() + ": " + failed);
    // Flushing the folder makes the new name itself survive a power loss.
    int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    logger.write(platform::LogLevel::info, "Created and initialized mmap file at " + path.string());
    return true;
}

}  // namespace ferrow::shared
