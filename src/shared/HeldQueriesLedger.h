#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ferrow::shared {

// How many of the DNS proxy's queries wait in memory alone: counted, but
// neither in stats.db nor in the held-queries file (a full disk, a folder
// that cannot be written). Kept beside stats.db in a small file made once,
// while there is room, its bytes written then, and written in place after
// that, so that keeping the figure needs no room: after a kill, the next
// start reads how many queries the process that held them lost.
// The file (0600, fileSize bytes) holds two copies of the record, written in
// turn, each with its sequence number and checksum, so that a write cut
// short leaves the one before. A record: the run it is of, the queries held
// in memory alone, and a write under way that would take them all (its id:
// that of the held-queries file's part it writes, or the one it records in
// stats.db), so that a kill between that write and the record's next update
// leaves them neither counted nor said twice.
class HeldQueriesLedger {
public:
    static constexpr const char* fileName = "stats-held-ledger";
    static constexpr mode_t fileMode = 0600;
    static constexpr size_t fileSize = 4096;
    static constexpr size_t recordSize = 256;

    // Where the write under way puts the queries.
    enum class Where : uint8_t { none = 0, statsDb = 1, heldFile = 2 };
    struct Record {
        std::string run;
        int64_t queries = 0;
        Where where = Where::none;
        std::string writeId;  // when `where` is not none
        bool operator==(const Record&) const = default;
    };

    explicit HeldQueriesLedger(std::filesystem::path supportDir);
    ~HeldQueriesLedger();
    HeldQueriesLedger(const HeldQueriesLedger&) = delete;
    HeldQueriesLedger& operator=(const HeldQueriesLedger&) = delete;

    std::filesystem::path path() const { return path_; }
    // Opens the file, making it (all its bytes written) when it is missing or
    // short, unless it is open already and still at its path. Anything else
    // at its name (a link, a folder, a FIFO or device, another account's
    // file) is neither followed nor opened but moved aside first, as a
    // damaged settings file is (CorruptCopies): `keptAside`, when given, then
    // says what was there and where it went. What failed, or empty.
    std::string open(std::string* keptAside = nullptr);
    // The newer whole copy of the record in the file at the path; none when
    // there is none (no file, or no whole copy).
    std::optional<Record> read() const;
    static std::optional<Record> read(const std::filesystem::path& path);
    // Writes `record` in place of the older copy (opening the file first when
    // needed, as open() does). What failed, or empty.
    std::string write(const Record& record, std::string* keptAside = nullptr);

    // A copy as the file holds it, and back; none for one that is not whole.
    static std::string encode(const Record& record, uint64_t sequence);
    static std::optional<std::pair<Record, uint64_t>> decode(const uint8_t* bytes);

private:
    void close();
    // Moves what is at the path aside unless it is a regular file of this
    // user or nothing: what was there and where it went ("a folder, ...");
    // `failure` says why it could not.
    std::string setAsideAnythingElse(std::string& failure) const;

    std::filesystem::path path_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t sequence_ = 0;  // of the newer copy in the open file
};

}  // namespace ferrow::shared
