/*
 * Keeps one small record in a fixed-size file as two checksummed copies, so that a write cut short
 * costs at most the copy it was replacing. A write first makes sure that the path still names the
 * file held open, then puts the record under the next sequence number in the slot which that
 * number's parity picks. Reading decodes both slots and takes the valid copy with the higher
 * number. The descriptor, its device and inode, and the last sequence number are kept between
 * writes; static reads use a descriptor of their own and need no earlier open.
 */
#include "shared/HeldQueriesLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "shared/CorruptCopies.h"
#include "shared/Crc32.h"
#include "shared/LittleEndian.h"
#include "shared/OwnedFile.h"

namespace ferrow::shared {

namespace {

constexpr char magic[8] = {'F', 'R', 'W', 'H', 'Q', 'L', 1, 0};
constexpr size_t textRoom = 64;
// With the text areas of 64 bytes, the run starts at 28 and the write id at 92. The checksum takes
// the record's last four bytes, so it can cover everything before it.
constexpr size_t runAt = 28, writeIdAt = runAt + textRoom, checksumAt = HeldQueriesLedger::recordSize - 4;

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reaching the end of the file early is no failure: `got` then holds fewer bytes than asked for,
// and the caller decides what they are worth.
bool readAll(int fd, uint8_t* bytes, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A partial write goes on from where it stopped; a return of zero counts as failure, as looping on
// it might never end.
bool writeAll(int fd, const uint8_t* bytes, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The newer whole copy among the two at the start of the file.
std::optional<std::pair<HeldQueriesLedger::Record, uint64_t>> newest(int fd) {
    std::array<uint8_t, 2 * HeldQueriesLedger::recordSize> bytes{};
    size_t got = 0;
    if (!readAll(fd, bytes.data(), bytes.size(), got)) return std::nullopt;
    std::optional<std::pair<HeldQueriesLedger::Record, uint64_t>> found;
    // Only slots read in full are decoded, so an empty or short file is never taken for a record.
    // If slot 0 holds sequence 6 and slot 1 a torn 7, the checksum rejects 7 and 6 is returned.
    for (size_t at = 0; at + HeldQueriesLedger::recordSize <= got; at += HeldQueriesLedger::recordSize) {
        auto copy = HeldQueriesLedger::decode(bytes.data() + at);
        if (copy && (!found || copy->second > found->second)) found = std::move(copy);
    }
    return found;
}

}  // namespace

HeldQueriesLedger::HeldQueriesLedger(std::filesystem::path supportDir) : path_(std::move(supportDir) / fileName) {}

HeldQueriesLedger::~HeldQueriesLedger() { close(); }

void HeldQueriesLedger::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Returns what was moved and where to. An empty result with `failure` also empty means that
// nothing was moved, because the path could not be examined or holds a regular file of this user;
// the caller then reports its own reason for not opening it.
std::string HeldQueriesLedger::setAsideAnythingElse(std::string& failure) const {
    struct stat info {};
    // lstat, so that a symbolic link is judged itself and not by its target.
    if (::lstat(path_.c_str(), &info) != 0) return {};
    std::string what;
    if (S_ISLNK(info.st_mode)) {
        what = "a symbolic link";
    } else if (S_ISDIR(info.st_mode)) {
        what = "a folder";
    } else if (S_ISFIFO(info.st_mode)) {
        what = "a FIFO";
    } else if (S_ISSOCK(info.st_mode)) {
        what = "a socket";
    } else if (!S_ISREG(info.st_mode)) {
        what = "a device";
    } else if (info.st_uid != ::geteuid()) {
        what = "a file of uid " + std::to_string(info.st_uid);
    } else {
        return {};
    }
    // Renamed, never followed nor opened but as a regular file (CorruptCopies).
    const auto now = std::chrono::system_clock::now();
    const std::filesystem::path target = CorruptCopies::freeName(path_, now);
    std::string error;
    if (!CorruptCopies::moveAside(path_, target, error)) {
        failure = what + " is at its name and cannot be moved aside: " + error;
        return {};
    }
    CorruptCopies::prune(path_, now, target);
    return what + ", not a ledger of this process: kept aside as " + target.string();
}

std::string HeldQueriesLedger::open(std::string* keptAside) {
    if (fd_ >= 0) {
        struct stat atPath {};
        // The open descriptor is kept only while the path names the same inode. Had the file been
        // removed or replaced, writes through the old descriptor would go where no reader of the
        // path finds them.
        if (::lstat(path_.c_str(), &atPath) == 0 && atPath.st_dev == device_ && atPath.st_ino == inode_) return {};
        close();
    }
    std::string reason;
    int fd = OwnedFile::open(path_, O_RDWR | O_CREAT, fileMode, &reason);
    if (fd < 0) {
        // Not a regular file of this user: moved out of the way once.
        std::string failure;
        const std::string aside = setAsideAnythingElse(failure);
        if (!failure.empty()) return failure;
        if (aside.empty()) return reason;
        if (keptAside) *keptAside = aside;
        fd = OwnedFile::open(path_, O_RDWR | O_CREAT, fileMode, &reason);
        if (fd < 0) return reason;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Taken before the close, which may change errno.
        const std::string why = failure("fstat");
        ::close(fd);
        return why;
    }
    // The mode given to open applies only to a file it creates, so an existing one is brought to
    // it here.
    if ((info.st_mode & 07777) != fileMode) ::fchmod(fd, fileMode);
    if (static_cast<size_t>(info.st_size) < fileSize) {
        // Every byte written now, while there is room: the copies are written
        // in place later, on a disk that may have none left.
        std::array<uint8_t, fileSize> zeros{};
        auto copy = newest(fd);
        // A valid copy in a file that is too short is encoded again with its own sequence, so the
        // zeros do not wipe it out.
        if (copy) std::memcpy(zeros.data(), encode(copy->first, copy->second).data(), recordSize);
        if (!writeAll(fd, zeros.data(), zeros.size(), 0) || ::fdatasync(fd) != 0) {
            const std::string why = failure("making the file");
            ::close(fd);
            return why;
        }
    }
    const auto copy = newest(fd);
    // With no valid copy the count starts at 0, so the first write has sequence 1 and goes to the
    // second slot.
    sequence_ = copy ? copy->second : 0;
    // Set only once every step has succeeded; a failure above leaves the object closed, and the
    // next call starts over.
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return {};
}

std::optional<HeldQueriesLedger::Record> HeldQueriesLedger::read() const { return read(path_); }

// Creates and repairs nothing. A file that cannot be opened, a failed read and two invalid copies
// all give nullopt alike.
std::optional<HeldQueriesLedger::Record> HeldQueriesLedger::read(const std::filesystem::path& path) {
    const int fd = OwnedFile::open(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    auto copy = newest(fd);
    ::close(fd);
    if (!copy) return std::nullopt;
    return std::move(copy->first);
}

std::string HeldQueriesLedger::write(const Record& record, std::string* keptAside) {
    if (std::string why = open(keptAside); !why.empty()) return why;
    const uint64_t sequence = sequence_ + 1;
    const std::string bytes = encode(record, sequence);
    // Sequence 7 goes to the second slot and 8 to the first, so the copy written last is left
    // alone. A failed write does not advance `sequence_`, so a retry aims at the same slot again.
    if (!writeAll(fd_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                  static_cast<off_t>((sequence % 2) * recordSize))) {
        return failure("write");
    }
    sequence_ = sequence;
    return {};
}

std::string HeldQueriesLedger::encode(const Record& record, uint64_t sequence) {
    std::string bytes(recordSize, '\0');
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    std::memcpy(out, magic, sizeof magic);
    le::store<uint64_t>(out + 8, sequence);
    le::store<int64_t>(out + 16, record.queries);
    out[24] = static_cast<uint8_t>(record.where);
    // Longer text is cut without an error: a run of 70 bytes is read back as its first 64. The
    // limit also lets each length fit its single byte.
    const size_t runLength = std::min(record.run.size(), textRoom);
    const size_t writeIdLength = std::min(record.writeId.size(), textRoom);
    out[25] = static_cast<uint8_t>(runLength);
    out[26] = static_cast<uint8_t>(writeIdLength);
    std::memcpy(out + runAt, record.run.data(), runLength);
    std::memcpy(out + writeIdAt, record.writeId.data(), writeIdLength);
    le::store<uint32_t>(out + checksumAt, crc32(std::span<const uint8_t>(out, checksumAt)));
    return bytes;
}

std::optional<std::pair<HeldQueriesLedger::Record, uint64_t>> HeldQueriesLedger::decode(const uint8_t* bytes) {
    if (std::memcmp(bytes, magic, sizeof magic) != 0) return std::nullopt;
    if (le::load<uint32_t>(bytes + checksumAt) != crc32(std::span<const uint8_t>(bytes, checksumAt))) return std::nullopt;
    const size_t runLength = bytes[25], writeIdLength = bytes[26];
    // The lengths are checked even after the checksum matches, since they bound the reads below.
    if (runLength > textRoom || writeIdLength > textRoom || bytes[24] > static_cast<uint8_t>(Where::heldFile)) {
        return std::nullopt;
    }
    Record record;
    record.queries = le::load<int64_t>(bytes + 16);
    record.where = static_cast<Where>(bytes[24]);
    record.run.assign(reinterpret_cast<const char*>(bytes + runAt), runLength);
    record.writeId.assign(reinterpret_cast<const char*>(bytes + writeIdAt), writeIdLength);
    return std::make_pair(std::move(record), le::load<uint64_t>(bytes + 8));
}

}  // namespace ferrow::shared
