#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/HeldQueryBatches.h"
#include "shared/LocalCalendar.h"
#include "shared/QueryBatch.h"

namespace ferrow::shared {

// The query batches a stop could not write to stats.db, kept beside it for
// the next start: mode 0600, replaced atomically through a temporary. One
// JSON value a line, so that it is read and written a line at a time, in
// bounded memory:
//   {"format":2}
//   then for each part
//     {"part":{"ids":[...],"queries":N}}
//     its lines: the counts of each hour ({"hour":...}), then blocked names
//     ({"names":...}) and query-log rows ({"rows":...}) of one time, at most
//     linePortion of them a line
//     {"partEnd":{"lines":L}}
//   {"fileEnd":{"parts":P}}
// A writer adds a part to a file it wrote (HeldQueriesFile::append) in
// place of its fileEnd line, its header marked "added":true (which readers
// of whole files pass over), so that the file grows by what it adds. A kill
// within such an addition leaves a file whose end is the addition cut short:
// its parts before it are read (tornBytes() says what was left out, and
// tornPartLost() whether that was more than the end line of a whole part);
// anything else that breaks the file is damage.
// A part's header may also say what the query log owes for it ("owed":
// {"rows":R,"names":N}, QueryBatch::ledger), which readers without it pass over,
// and the write that made it ("write": an id the held-queries ledger names).
// A part carries the ids of the parts merged into it. stats.db records them
// in the transaction that adds the part's last lines, and how many lines it
// added in each transaction before, so that no line is counted twice, even
// when the file outlives those transactions. Format 1 (one JSON document of
// parts with one id each, from earlier versions) is still read, up to
// legacyLimit.
class HeldQueriesFile {
public:
    static constexpr const char* fileName = "stats-held.json";
    static constexpr const char* temporarySuffix = ".tmp";
    static constexpr const char* damagedSuffix = ".damaged";
    static constexpr mode_t fileMode = 0600;
    static constexpr int format = 2;
    static constexpr int legacyFormat = 1;
    // The largest file read or written.
    static constexpr size_t sizeLimit = size_t{64} << 20;
    // The largest format 1 file read: it is read whole.
    static constexpr size_t legacyLimit = size_t{24} << 20;
    static constexpr size_t maxLineBytes = size_t{1} << 20;
    // Names or rows on one line at most.
    static constexpr size_t linePortion = 256;

    // What the query log owes for a part (see HeldQueryBatches); negative
    // when its rows and names are for counts of parts before it.
    // (Without member initializers, so that `{}` may be a default argument here: zero.)
    struct Owed {
        int64_t rows, names;
        bool none() const { return rows == 0 && names == 0; }
    };
    // One line of a part: what it adds, at its time.
    struct Line {
        Date at;
        QueryBatch batch;
        size_t items = 0;  // names and rows
    };
    // A part as the scan found it.
    struct Part {
        std::vector<std::string> ids;
        int64_t queries = 0;
        Owed owed{};
        bool added = false;  // by an append
        std::string write;  // the id of the write that made it, when it has one
        size_t lines = 0;  // between its header and its end
        // Format 2: the bytes of its header line to its end line.
        uint64_t begin = 0, end = 0;
        // Format 1: its lines, encoded as format 2 would hold them.
        std::shared_ptr<std::vector<std::string>> legacyLines;
    };
    enum class State { missing, ok, damaged, unreadable };
    // A file's device and inode: whether a path still names the file.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool stillAt(const std::filesystem::path& path) const;
    };

    // The file open for reading: a regular file of this user, no link
    // followed, at most sizeLimit bytes; read through the descriptor, so a
    // file put in its place meanwhile is not mixed in.
    class Reader {
    public:
        // Opens and checks every line (error() says why when the state is not
        // ok). tornEnd: a last part cut short by an append is left out; without
        // it (a temporary, which is written whole) such a file is damaged.
        explicit Reader(const std::filesystem::path& path, bool tornEnd = true);
        ~Reader();
        Reader(Reader&&) noexcept;
        Reader& operator=(Reader&&) = delete;
        Reader(const Reader&) = delete;

        State state() const { return state_; }
        const std::string& error() const { return error_; }
        bool legacy() const { return legacy_; }
        // The bytes of a last part cut short by an append, left out (error() says what broke there).
        uint64_t tornBytes() const { return tornBytes_; }
        // Whether those bytes held more than the end line of the file after
        // a whole part: an addition's part (left out) rather than its end.
        bool tornPartLost() const { return tornPartLost_; }
        // The ids and queries of the part left out, when its header is whole.
        const std::vector<std::string>& tornIds() const { return tornIds_; }
        std::optional<int64_t> tornQueries() const { return tornQueries_; }
        const std::vector<Part>& parts() const { return parts_; }
        // Whether `path` still names the file read.
        bool stillAt(const std::filesystem::path& path) const;
        // A place in a part: its next line, and (once known) where that line starts.
        struct Cursor {
            size_t line = 0;
            uint64_t offset = 0;
        };
        // Hands the part's lines from the cursor on to `fn` (decoded, and as
        // written), until it returns false, and moves the cursor past each;
        // false (error() says why) when they cannot be read as the scan
        // found them.
        bool forEachLine(const Part& part, Cursor& cursor,
                         const std::function<bool(const Line&, std::string_view raw)>& fn);

    private:
        void scan();
        void scanLegacy(std::string contents);
        // Whether the bytes from `from` (the end of the last whole part) on are
        // what an addition cut short leaves: within the fileEnd line it
        // replaced, in its part (which is marked) with no whole fileEnd line
        // after it, or within its own fileEnd line.
        bool tornFrom(uint64_t from);
        // The next line from `at` (without its newline); false at the end or on failure.
        bool nextLine(uint64_t& at, uint64_t end, std::string& line);

        int fd_ = -1;
        dev_t device_ = 0;
        ino_t inode_ = 0;
        uint64_t size_ = 0;
        State state_ = State::missing;
        std::string error_;
        bool legacy_ = false;
        bool tornEnd_ = true;
        uint64_t tornBytes_ = 0;
        bool tornPartLost_ = false;
        std::vector<std::string> tornIds_;
        std::optional<int64_t> tornQueries_;
        std::vector<Part> parts_;
        // A window of the file, read ahead.
        std::string buffer_;
        uint64_t bufferAt_ = 0;
    };

    // Writes the temporary a line at a time; commit() puts it in place.
    class Writer {
    public:
        explicit Writer(const HeldQueriesFile& file);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // Why nothing can be written, or empty.
        const std::string& error() const { return error_; }
        void beginPart(const std::vector<std::string>& ids, int64_t queries, const Owed& owed = {},
                       const std::string& write = {});
        // A line as written before (a part kept as it was).
        void rawLine(std::string_view line);
        void endPart();
        // Adds the file's end, syncs it and renames it over the file; the
        // reason on failure (the temporary removed), else empty.
        std::string commit();
        uint64_t bytes() const { return bytes_; }
        // The file once commit() has put it in place; none before or when it failed.
        Identity identity() const { return committedIdentity_; }
        // Once committed: where its fileEnd line starts, and its parts (what append() takes).
        uint64_t endOffset() const { return endOffset_; }
        size_t parts() const { return parts_; }

    private:
        void put(std::string_view text);
        void flushBuffer();

        const HeldQueriesFile& file_;
        int fd_ = -1;
        std::string error_;
        std::string buffer_;
        uint64_t bytes_ = 0;
        size_t parts_ = 0;
        size_t partLines_ = 0;
        uint64_t endOffset_ = 0;
        bool committed_ = false;
        Identity identity_, committedIdentity_;
    };

    explicit HeldQueriesFile(std::filesystem::path supportDir);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path temporaryPath() const { return path_.string() + temporarySuffix; }
    // Removes the file; a missing one counts as removed.
    bool remove() const;
    // Moves a damaged file aside to <name>.damaged, replacing an older one.
    void setAside() const;
    // Adds a part to the file `identity`, as a Writer (or an append before)
    // left it: ending at `endOffset` with the fileEnd line of `parts` parts.
    // The part and a new fileEnd line take that line's place, and the file
    // is synced. What failed (the file is not as it was left, would pass
    // sizeLimit, could not be written or synced), or empty. Once its bytes
    // are written in full the part is in the file, whether or not the sync
    // succeeds (`inFile`, when given, says so; `endOffset` and `parts` then
    // describe the file with it); a write cut short is cut back to the file
    // as it was.
    std::string append(const Identity& identity, uint64_t& endOffset, size_t& parts,
                       const std::vector<std::string>& ids, int64_t queries,
                       const std::vector<std::string>& lines, const Owed& owed = {}, bool* inFile = nullptr) const;
    // The sync of an addition (fdatasync), replaceable so that a failing
    // disk can be made in a test; process-wide. Null: the system's.
    using SyncFunction = int (*)(int fd);
    static void setAppendSync(SyncFunction sync);

    // The held batches as the lines of a part.
    static std::vector<std::string> encode(const HeldQueryBatches& batches);
    // One line, checked; throws std::runtime_error for anything else than a
    // part's line.
    static Line decode(std::string_view line);
    static Line decodeValue(const nlohmann::json& line);
    // The bytes a part takes in the file, header and end lines included.
    static uint64_t partBytes(const std::vector<std::string>& ids, int64_t queries, const std::vector<std::string>& lines,
                              const Owed& owed = {}, const std::string& write = {});
    static std::string partHeader(const std::vector<std::string>& ids, int64_t queries, bool added = false,
                                  const Owed& owed = {}, const std::string& write = {});
    static std::string partEnd(size_t lines);
    static std::string fileEnd(size_t parts);

private:
    std::filesystem::path path_;
};

}  // namespace ferrow::shared
