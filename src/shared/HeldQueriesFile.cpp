/*
 * Stores batches of queries as a file of JSON lines: a format line, parts that run from a header
 * to a partEnd line with their line count, and a fileEnd line with the part count. Writer builds a
 * whole file under a temporary name and renames it into place, while append() writes one more part
 * over the fileEnd line. Reader scans and checks the file on construction, then forEachLine()
 * hands out a part's decoded lines. The counts and end lines let the scan tell a whole file from a
 * cut one.
 */
#include "shared/HeldQueriesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/OwnedFile.h"

namespace ferrow::shared {

namespace {

using json = nlohmann::json;

constexpr size_t readChunk = 64 * 1024;
constexpr size_t writeChunk = 256 * 1024;

// Compact output escapes line breaks inside strings, so a value is one line of the file. Bytes
// that are not valid UTF-8 become the replacement character, where the default handler would
// throw.
std::string dumpLine(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The returned reference points into object, which must outlive it. Misfits throw
// std::runtime_error, as in the other checks here; forEachLine() turns that type, and no other,
// into a failed read.
const json& field(const json& object, const char* name) {
    if (!object.is_object()) throw std::runtime_error("not an object");
    auto found = object.find(name);
    if (found == object.end()) throw std::runtime_error(std::string("no ") + name);
    return *found;
}

// Takes signed and unsigned JSON integers but not 1.0, which is a float. An unsigned value beyond
// int64_t wraps: 18446744073709551615 becomes -1, which count() then refuses.
int64_t wholeNumber(const json& value) {
    if (!value.is_number_integer()) throw std::runtime_error("a count that is not a whole number");
    return value.get<int64_t>();
}

int64_t count(const json& value) {
    const auto n = wholeNumber(value);
    if (n < 0) throw std::runtime_error("a negative count");
    return n;
}

// Process-wide replacement for fdatasync() in append(); null selects fdatasync(). Being atomic, it
// can be changed while another thread appends.
std::atomic<HeldQueriesFile::SyncFunction> appendSync{nullptr};

std::string name(const json& value) {
    if (!value.is_string()) throw std::runtime_error("a name that is not text");
    auto text = value.get<std::string>();
    if (text.empty()) throw std::runtime_error("an empty name");
    return text;
}

// Holds a line to between 1 and linePortion rows, which is what encode() produces: it flushes at
// linePortion and writes no line for zero rows.
const json& rowsOf(const json& body) {
    const json& rows = field(body, "rows");
    if (!rows.is_array() || rows.empty() || rows.size() > HeldQueriesFile::linePortion) {
        throw std::runtime_error("a line without names or rows, or with too many");
    }
    return rows;
}

const json& row(const json& value, size_t fields) {
    if (!value.is_array() || value.size() != fields) throw std::runtime_error("a row of another shape");
    return value;
}

// The single key of a line's object, and its value.
std::pair<std::string, const json*> keyOf(const json& line) {
    // The pointer handed back points into line, so callers must keep the parsed value alive while
    // they use the body.
    if (!line.is_object() || line.size() != 1) throw std::runtime_error("a line that is not one named value");
    return {line.begin().key(), &line.begin().value()};
}

json parseLine(std::string_view line) {
    // With the last argument false, a parse error gives a discarded value instead of an nlohmann
    // exception, so it can be reported as the std::runtime_error that callers expect.
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) throw std::runtime_error("a line that is not JSON");
    return value;
}

std::vector<std::string> idsOf(const json& value) {
    if (!value.is_array() || value.empty()) throw std::runtime_error("a part without ids");
    std::vector<std::string> ids;
    for (const auto& id : value) ids.push_back(name(id));
    return ids;
}

}  // namespace

HeldQueriesFile::HeldQueriesFile(std::filesystem::path supportDir) : path_(std::move(supportDir) / fileName) {}

// A file that is already gone counts as removed.
bool HeldQueriesFile::remove() const { return ::unlink(path_.c_str()) == 0 || errno == ENOENT; }

// rename() replaces a file set aside earlier, so at most one is kept. When it fails, deleting the
// file is the fallback.
void HeldQueriesFile::setAside() const {
    const auto aside = path_.string() + damagedSuffix;
    if (::rename(path_.c_str(), aside.c_str()) != 0) remove();
}

// Optional keys are written only when they say something; scan() leaves the field at its initial
// value when one is missing. The json object sorts its keys, so an added part starts with the 22
// bytes {"part":{"added":true, and tornFrom() relies on them.
std::string HeldQueriesFile::partHeader(const std::vector<std::string>& ids, int64_t queries, bool added,
                                        const Owed& owed, const std::string& write) {
    json body = {{"ids", ids}, {"queries", queries}};
    if (added) body["added"] = true;
    if (!owed.none()) body["owed"] = {{"names", owed.names}, {"rows", owed.rows}};
    if (!write.empty()) body["write"] = write;
    return dumpLine({{"part", std::move(body)}});
}

void HeldQueriesFile::setAppendSync(SyncFunction sync) { appendSync.store(sync); }

std::string HeldQueriesFile::partEnd(size_t lines) { return dumpLine({{"partEnd", {{"lines", lines}}}}); }

std::string HeldQueriesFile::fileEnd(size_t parts) { return dumpLine({{"fileEnd", {{"parts", parts}}}}); }

// Adds one part to a file whose fileEnd line starts at endOffset. An empty result means written
// and synced. A message with *inFile true means that only the sync failed: endOffset and parts
// have moved on, and appending the same part again would store it twice. With *inFile false, both
// are unchanged.
std::string HeldQueriesFile::append(const Identity& identity, uint64_t& endOffset, size_t& parts,
                                    const std::vector<std::string>& ids, int64_t queries,
                                    const std::vector<std::string>& lines, const Owed& owed, bool* inFile) const {
    if (inFile) *inFile = false;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::strerror(errno);
    // The size must match to the byte. With endOffset 1000 and 2 parts, the old line
    // {"fileEnd":{"parts":2}} takes 24 bytes with its line break, so the file must have 1024. A
    // part of 500 bytes then gives endOffset 1500 and a file of 1524.
    const std::string oldEnd = fileEnd(parts) + "\n";
    if (!S_ISREG(info.st_mode) || info.st_dev != identity.device || info.st_ino != identity.inode ||
        static_cast<uint64_t>(info.st_size) != endOffset + oldEnd.size()) {
        return "it is not the file as it was left";
    }
    std::string text = partHeader(ids, queries, true, owed);
    text.push_back('\n');
    for (const auto& line : lines) {
        text.append(line);
        text.push_back('\n');
    }
    text.append(partEnd(lines.size()));
    text.push_back('\n');
    const uint64_t newEnd = endOffset + text.size();
    text.append(fileEnd(parts + 1));
    text.push_back('\n');
    // Checked before the first write, so a refusal leaves the file untouched.
    if (endOffset + text.size() > sizeLimit) return "it would pass " + std::to_string(sizeLimit >> 20) + " MiB";
    // The text goes in front to back over the old fileEnd line, so a kill midway leaves one of the
    // cut shapes that tornFrom() looks for. After a short write the loop goes on with the rest.
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(endOffset + at));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        std::string failure = n < 0 ? std::strerror(errno) : "cannot be written";
        // Cut back to the file as it was: its size first (what is left of
        // the addition within it reads as an addition cut short), then its
        // fileEnd line.
        bool cut = ::ftruncate(fd, static_cast<off_t>(endOffset + oldEnd.size())) == 0;
        for (size_t put = 0; cut && put < oldEnd.size();) {
            const ssize_t m = ::pwrite(fd, oldEnd.data() + put, oldEnd.size() - put, static_cast<off_t>(endOffset + put));
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) cut = false;
            else put += static_cast<size_t>(m);
        }
        if (!cut) failure += std::string(", and it could not be cut back to its last whole part: ") + std::strerror(errno);
        return failure;
    }
    // Written in full: the part is in the file (a kill of this process
    // leaves it there), synced or not.
    endOffset = newEnd;
    ++parts;
    if (inFile) *inFile = true;
    const SyncFunction sync = appendSync.load();
    if ((sync ? sync(fd) : ::fdatasync(fd)) != 0) return std::string("it could not be synced: ") + std::strerror(errno);
    return {};
}

// Size of the part as Writer stores it, each line with its line break. Not counted are the format
// and fileEnd lines, nor the 13 bytes of "added":true, that append() puts in its header.
uint64_t HeldQueriesFile::partBytes(const std::vector<std::string>& ids, int64_t queries,
                                    const std::vector<std::string>& lines, const Owed& owed, const std::string& write) {
    uint64_t bytes = partHeader(ids, queries, false, owed, write).size() + 1 + partEnd(lines.size()).size() + 1;
    for (const auto& line : lines) bytes += line.size() + 1;
    return bytes;
}

// Gives the lines between a part's header and its partEnd. Each line carries its own time in "at",
// so it can be decoded without the lines before it.
std::vector<std::string> HeldQueriesFile::encode(const HeldQueryBatches& batches) {
    std::vector<std::string> lines;
    // The counts of every hour first: a start that writes the file a slice
    // at a time has them in its first slice.
    for (const auto& [start, hour] : batches.hours) {
        lines.push_back(dumpLine({{"hour",
                                   {{"at", unixSeconds(hour.at)},
                                    {"total", hour.total},
                                    {"blocked", hour.blocked},
                                    {"allowed", hour.allowed},
                                    {"failed", hour.failed},
                                    {"categories", hour.categories}}}}));
    }
    for (const auto& [start, hour] : batches.hours) {
        const int64_t at = unixSeconds(hour.at);
        // Names with their categories, then those that keep the stored ones (null).
        json rows = json::array();
        // Starts a new array after each line, since the move takes the old one away. An empty
        // array is skipped because rowsOf() refuses a line without rows, so an hour without
        // blocked names gives no names line.
        auto flush = [&] {
            if (rows.empty()) return;
            lines.push_back(dumpLine({{"names", {{"at", at}, {"rows", std::move(rows)}}}}));
            rows = json::array();
        };
        for (const auto& [domain, blocked] : hour.blockedDomains) {
            rows.push_back({domain, blocked.count, blocked.categories});
            if (rows.size() == linePortion) flush();
        }
        // The null third field marks these rows. An empty list would be read back as a
        // blockedDomains row without categories instead. Both kinds can share a line.
        for (const auto& [domain, n] : hour.blockedCounts) {
            rows.push_back({domain, n, nullptr});
            if (rows.size() == linePortion) flush();
        }
        flush();
    }
    for (const auto& [when, chunk] : batches.entries) {
        const int64_t at = unixSeconds(when);
        // A chunk of 2 * linePortion + 1 entries gives three lines, the last with one row.
        for (size_t first = 0; first < chunk.size(); first += linePortion) {
            json rows = json::array();
            for (size_t i = first; i < std::min(chunk.size(), first + linePortion); ++i) {
                const auto& entry = chunk[i];
                rows.push_back({entry.domain, rawValue(entry.status), entry.category ? json(*entry.category) : json()});
            }
            lines.push_back(dumpLine({{"rows", {{"at", at}, {"rows", std::move(rows)}}}}));
        }
    }
    return lines;
}

HeldQueriesFile::Line HeldQueriesFile::decode(std::string_view text) { return decodeValue(parseLine(text)); }

// Throws at the first thing that does not fit, so the caller gets a complete Line or none. Each
// kind needs "at", so a line without it fails before its kind is looked at.
HeldQueriesFile::Line HeldQueriesFile::decodeValue(const json& value) {
    const auto [key, body] = keyOf(value);
    Line line;
    line.at = dateFromUnixSeconds(count(field(*body, "at")));
    line.batch.categoriesAt = line.at;
    if (key == "hour") {
        line.batch.total = count(field(*body, "total"));
        line.batch.blocked = count(field(*body, "blocked"));
        line.batch.allowed = count(field(*body, "allowed"));
        line.batch.failed = count(field(*body, "failed"));
        // The three outcomes must make up the total: blocked 3, allowed 6 and failed 1 go with
        // total 10, and a total of 11 is refused.
        if (line.batch.blocked + line.batch.allowed + line.batch.failed != line.batch.total) {
            throw std::runtime_error("counts that do not add up to their total");
        }
        const json& categories = field(*body, "categories");
        if (!categories.is_object()) throw std::runtime_error("categories that are not an object");
        for (const auto& [category, n] : categories.items()) {
            if (category.empty()) throw std::runtime_error("an empty category");
            line.batch.categories[category] = count(n);
        }
    } else if (key == "names") {
        for (const auto& item : rowsOf(*body)) {
            const json& fields = row(item, 3);
            std::string domain = name(fields[0]);
            const int64_t n = count(fields[1]);
            if (fields[2].is_null()) {
                line.batch.blockedCounts.emplace_back(std::move(domain), n);
            } else {
                if (!fields[2].is_array()) throw std::runtime_error("categories that are not a list");
                std::vector<std::string> categories;
                for (const auto& category : fields[2]) categories.push_back(name(category));
                // A domain that comes twice in one line keeps the later row here, while items
                // counts both; blockedCounts above keeps both rows.
                line.batch.blockedDomains[std::move(domain)] = {n, std::move(categories)};
            }
            ++line.items;
        }
    } else if (key == "rows") {
        for (const auto& item : rowsOf(*body)) {
            const json& fields = row(item, 3);
            if (!fields[1].is_number_integer()) throw std::runtime_error("a query status that is not a number");
            const auto status = queryStatusFromRawValue(fields[1].get<int64_t>());
            // One unknown status fails the whole line rather than dropping its row, since a
            // dropped row would go unnoticed.
            if (!status) throw std::runtime_error("an unknown query status");
            std::optional<std::string> category;
            if (!fields[2].is_null()) category = name(fields[2]);
            line.batch.entries.push_back({name(fields[0]), *status, std::move(category)});
            ++line.items;
        }
    } else {
        throw std::runtime_error("a line of an unknown kind");
    }
    return line;
}

// Reader.

HeldQueriesFile::Reader::Reader(const std::filesystem::path& path, bool tornEnd) : tornEnd_(tornEnd) {
    std::string error;
    // The tests below read errno as this call left it, so no other call may come between.
    fd_ = OwnedFile::open(path, O_RDONLY, 0, &error);
    if (fd_ < 0) {
        // A missing file is not reported as an error: state_ keeps its initial value and the
        // message is not taken over.
        if (errno == ENOENT) return;
        // Something else than a file of ours at the name: damage, to be set aside.
        state_ = errno == EPERM || errno == ELOOP ? State::damaged : State::unreadable;
        error_ = error;
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        state_ = State::unreadable;
        error_ = std::strerror(errno);
        return;
    }
    // Device and inode identify the file that was opened, so stillAt() can tell later whether
    // another one has taken the path.
    device_ = info.st_dev;
    inode_ = info.st_ino;
    size_ = static_cast<uint64_t>(info.st_size);
    // Only this process's user reads it.
    if ((info.st_mode & 07777) != fileMode) ::fchmod(fd_, fileMode);
    if (size_ > sizeLimit) {
        state_ = State::damaged;
        error_ = "larger than " + std::to_string(sizeLimit >> 20) + " MiB";
        return;
    }
    scan();
}

HeldQueriesFile::Reader::~Reader() {
    if (fd_ >= 0) ::close(fd_);
}

HeldQueriesFile::Reader::Reader(Reader&& other) noexcept
    : fd_(other.fd_),
      device_(other.device_),
      inode_(other.inode_),
      size_(other.size_),
      state_(other.state_),
      error_(std::move(other.error_)),
      legacy_(other.legacy_),
      tornEnd_(other.tornEnd_),
      tornBytes_(other.tornBytes_),
      tornPartLost_(other.tornPartLost_),
      tornIds_(std::move(other.tornIds_)),
      tornQueries_(other.tornQueries_),
      parts_(std::move(other.parts_)),
      buffer_(std::move(other.buffer_)),
      bufferAt_(other.bufferAt_) {
    // The moved-from reader must give up the descriptor, or its destructor would close the one
    // this reader now uses. A field added to the class has to be added to the list above too.
    other.fd_ = -1;
}

bool HeldQueriesFile::Reader::stillAt(const std::filesystem::path& path) const {
    return Identity{device_, inode_}.stillAt(path);
}

bool HeldQueriesFile::Identity::stillAt(const std::filesystem::path& path) const {
    struct stat info {};
    // An identity with inode 0 matches nothing. lstat() looks at the name itself, so a link to the
    // same file does not match either.
    return inode != 0 && ::lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// Reads the line that starts at offset at, without its line break, and moves at past it. buffer_
// holds the file's bytes from bufferAt_ on, so lines read in order share one pread() of up to 64
// KiB, and a jump elsewhere just refills it. Returns false with error_ set when the line is too
// long, cannot be read or is not ended before end.
bool HeldQueriesFile::Reader::nextLine(uint64_t& at, uint64_t end, std::string& line) {
    line.clear();
    while (at < end) {
        if (at < bufferAt_ || at >= bufferAt_ + buffer_.size()) {
            buffer_.resize(readChunk);
            ssize_t n;
            do {
                n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(at));
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                buffer_.clear();
                error_ = n < 0 ? std::strerror(errno) : "it ends early";
                return false;
            }
            buffer_.resize(static_cast<size_t>(n));
            bufferAt_ = at;
        }
        const size_t offset = static_cast<size_t>(at - bufferAt_);
        // Bytes past end are not looked at, even when the buffer holds them. A 100-byte line whose
        // first 40 bytes close the buffer takes two rounds: 40 bytes, a refill, then 60 and the
        // line break.
        const size_t available = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - offset, end - at));
        const char* start = buffer_.data() + offset;
        const void* newline = std::memchr(start, '\n', available);
        const size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : available;
        // Checked before the append, so line never grows beyond maxLineBytes; the line break is
        // not counted.
        if (line.size() + take > maxLineBytes) {
            error_ = "a line longer than " + std::to_string(maxLineBytes) + " bytes";
            return false;
        }
        line.append(start, take);
        at += take;
        if (newline) {
            ++at;
            return true;
        }
    }
    error_ = "its last line is not ended";
    return false;
}

void HeldQueriesFile::Reader::scan() {
    // Stands for each return below that sets no other state.
    state_ = State::damaged;
    // Format 1, as earlier versions wrote it: one document, read whole.
    static constexpr std::string_view legacyStart = R"({"format":1,)";
    // A file shorter than this start gives a short pread() and goes on to the line format. There
    // the header object closes right after its number, so the comma keeps the two formats apart.
    std::string start(legacyStart.size(), '\0');
    if (::pread(fd_, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size()) && start == legacyStart) {
        if (size_ > legacyLimit) {
            error_ = "a file of format 1 larger than " + std::to_string(legacyLimit >> 20) + " MiB";
            return;
        }
        std::string contents(size_, '\0');
        for (size_t got = 0; got < size_;) {
            const ssize_t n = ::pread(fd_, contents.data() + got, size_ - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                state_ = State::unreadable;
                error_ = n < 0 ? std::strerror(errno) : "it ends early";
                return;
            }
            got += static_cast<size_t>(n);
        }
        return scanLegacy(std::move(contents));
    }
    uint64_t at = 0;
    std::string line;
    if (!nextLine(at, size_, line)) {
        if (size_ == 0) error_ = "empty";
        return;
    }
    uint64_t whole = 0;  // the end of the header or of the last complete part
    try {
        const json header = parseLine(line);
        if (!header.is_object() || header.size() != 1 || header.value("format", 0) != format) {
            throw std::runtime_error("not a file of held queries in format " + std::to_string(format));
        }
        parts_.clear();
        whole = at;
        for (;;) {
            const uint64_t lineStart = at;
            if (!nextLine(at, size_, line)) throw std::runtime_error(error_);
            const json value = parseLine(line);
            const auto [key, body] = keyOf(value);
            if (key == "fileEnd") {
                // Compared with the parts read so far, so a whole part missing before this line is
                // noticed.
                if (count(field(*body, "parts")) != static_cast<int64_t>(parts_.size())) {
                    throw std::runtime_error("parts missing");
                }
                if (at != size_) throw std::runtime_error("lines after its end");
                break;
            }
            if (key != "part") throw std::runtime_error("a part without its header");
            Part part;
            part.ids = idsOf(field(*body, "ids"));
            part.queries = count(field(*body, "queries"));
            if (auto owed = body->find("owed"); owed != body->end()) {
                // These two go through wholeNumber() rather than count(), so negative values are
                // accepted.
                part.owed.rows = wholeNumber(field(*owed, "rows"));
                part.owed.names = wholeNumber(field(*owed, "names"));
            }
            if (auto added = body->find("added"); added != body->end()) {
                if (!added->is_boolean()) throw std::runtime_error("a part's mark that is not true or false");
                part.added = added->get<bool>();
            }
            if (auto write = body->find("write"); write != body->end() && write->is_string()) {
                part.write = write->get<std::string>();
            }
            // begin is the offset of the header line, not of the first data line; forEachLine()
            // counts on that when it skips.
            part.begin = lineStart;
            for (;;) {
                if (!nextLine(at, size_, line)) throw std::runtime_error(error_);
                const json item = parseLine(line);
                if (const auto [itemKey, itemBody] = keyOf(item); itemKey == "partEnd") {
                    if (count(field(*itemBody, "lines")) != static_cast<int64_t>(part.lines)) {
                        throw std::runtime_error("lines missing in a part");
                    }
                    break;
                }
                // Decoded only to check it, and the result is dropped. A bad line thus shows at
                // construction, before a caller has used any part, without keeping all lines in
                // memory.
                decodeValue(item);
                ++part.lines;
            }
            part.end = at;
            // whole moves on only once the part is stored, so parts_ holds the parts that end at
            // or before it. tornFrom() needs this to work out the fileEnd line that belongs there.
            parts_.push_back(std::move(part));
            whole = at;
        }
    } catch (const std::exception& error) {
        error_ = error.what();
        // An incomplete end is accepted only when the caller asked for it and it looks like a
        // broken-off append(). The parts before it stay readable, and error_ keeps the reason
        // although state_ is ok. Otherwise no parts are offered at all.
        if (whole > 0 && tornEnd_ && tornFrom(whole)) {
            tornBytes_ = size_ - whole;
            state_ = State::ok;
            return;
        }
        parts_.clear();
        return;
    }
    error_.clear();
    state_ = State::ok;
}

// Tells whether the bytes after the last whole part are what a broken-off append() leaves.
// Writer's parts lack the added mark, and its file gets the path only when complete, so a file
// that ends right after one of them counts as damaged.
bool HeldQueriesFile::Reader::tornFrom(uint64_t from) {
    // An added part whole and nothing of its end line.
    if (from >= size_) return !parts_.empty() && parts_.back().added;
    std::string rest(static_cast<size_t>(size_ - from), '\0');
    for (size_t got = 0; got < rest.size();) {
        const ssize_t n = ::pread(fd_, rest.data() + got, rest.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    const std::string start = partHeader({}, 0, true).substr(0, std::string_view(R"({"part":{"added":true,)").size());
    const std::string replaced = fileEnd(parts_.size()) + "\n";
    // Within the fileEnd line it replaced: the first bytes of its part, then the rest of that line.
    for (size_t k = 1; k < std::min(start.size(), replaced.size()); ++k) {
        // The old line still shows behind the k bytes written. With 2 parts and k = 5,
        // {"fileEnd":{"parts":2}} has become {"pareEnd":{"parts":2}}.
        if (rest.size() == replaced.size() && rest.compare(0, k, start, 0, k) == 0 &&
            rest.compare(k, std::string::npos, replaced, k) == 0) {
            tornPartLost_ = true;
            return true;
        }
    }
    // Within its part: no whole fileEnd line after it.
    if (rest.starts_with(start)) {
        const size_t lastLine = rest.rfind('\n') == std::string::npos ? 0 : rest.rfind('\n') + 1;
        const size_t found = rest.find(R"({"fileEnd":)");
        // A fileEnd in an earlier line, or in a last line that is ended, means the append got to
        // its end, so the fault lies elsewhere. Names inside the part cannot look like it, since
        // JSON escapes their quotes.
        if (found != std::string::npos && (found < lastLine || rest.back() == '\n')) return false;
        tornPartLost_ = true;
        // What it held, when its header is whole.
        if (const size_t headerEnd = rest.find('\n'); headerEnd != std::string::npos) {
            try {
                const json header = parseLine(std::string_view(rest).substr(0, headerEnd));
                const json& body = field(header, "part");
                // Ids and count are kept together or not at all: a header that fails a check
                // clears both.
                tornIds_ = idsOf(field(body, "ids"));
                tornQueries_ = count(field(body, "queries"));
            } catch (const std::exception&) {
                tornIds_.clear();
                tornQueries_.reset();
            }
        }
        return true;
    }
    // Within its own fileEnd line, its part whole.
    return !parts_.empty() && parts_.back().added && rest.back() != '\n' && replaced.starts_with(rest);
}

// Decodes the document in memory and encodes its parts again as lines, so forEachLine() can serve
// both formats.
void HeldQueriesFile::Reader::scanLegacy(std::string contents) {
    state_ = State::damaged;
    legacy_ = true;
    json document = json::parse(contents, nullptr, false);
    // The swap releases the text's memory before the parts are decoded; clear() would keep the
    // capacity.
    std::string().swap(contents);
    if (document.is_discarded()) {
        error_ = "not JSON";
        return;
    }
    if (!document.is_object() || document.value("format", 0) != legacyFormat || !document.contains("parts") ||
        !document["parts"].is_array()) {
        error_ = "not a file of held queries in format " + std::to_string(format) + " or " +
                 std::to_string(legacyFormat);
        return;
    }
    try {
        for (auto& item : document["parts"]) {
            if (!item.is_object() || !item.contains("body") || !item["body"].is_object()) {
                throw std::runtime_error("a part without an id or a body");
            }
            Part part;
            part.ids = {name(field(item, "id"))};
            HeldQueryBatches batches;
            batches.addJson(item["body"]);
            item = nullptr;  // its memory goes before the next one is decoded
            part.queries = batches.queries;
            // These parts have no line offsets in the file, so their lines stay in memory, shared
            // by copies of the Part.
            part.legacyLines = std::make_shared<std::vector<std::string>>(encode(batches));
            part.lines = part.legacyLines->size();
            parts_.push_back(std::move(part));
        }
    } catch (const std::exception& error) {
        error_ = error.what();
        parts_.clear();
        return;
    }
    error_.clear();
    state_ = State::ok;
}

// cursor.line counts the lines done and, for parts read from the file, cursor.offset is where the
// next one starts, so a later call with the same cursor resumes there. True means that fn stopped
// or the part is finished; cursor.line against part.lines shows whether lines are left.
bool HeldQueriesFile::Reader::forEachLine(const Part& part, Cursor& cursor,
                                          const std::function<bool(const Line&, std::string_view raw)>& fn) {
    // Only a line that cannot be read or decoded ends it here: what `fn`
    // throws goes to the caller.
    auto decoded = [this](std::string_view raw, Line& line) {
        try {
            line = decode(raw);
            return true;
        } catch (const std::runtime_error& error) {
            error_ = error.what();
            return false;
        }
    };
    Line line;
    if (part.legacyLines) {
        while (cursor.line < part.legacyLines->size()) {
            const auto& raw = (*part.legacyLines)[cursor.line];
            if (!decoded(raw, line)) return false;
            // Counted before fn runs, so a line for which fn returns false or throws is done and
            // is not given again.
            ++cursor.line;
            if (!fn(line, raw)) break;
        }
        return true;
    }
    std::string text;
    uint64_t at = cursor.offset;
    if (at == 0) {
        // From the part's header, past the lines done.
        at = part.begin;
        for (size_t skipped = 0; skipped <= cursor.line; ++skipped) {
            if (!nextLine(at, part.end, text)) return false;
        }
    }
    while (cursor.line < part.lines) {
        if (!nextLine(at, part.end, text) || !decoded(text, line)) return false;
        ++cursor.line;
        cursor.offset = at;
        if (!fn(line, text)) break;
    }
    return true;
}

// Writer.

HeldQueriesFile::Writer::Writer(const HeldQueriesFile& file) : file_(file) {
    // Writing goes to the temporary name, so the file at the path stays as it is until commit()
    // renames.
    fd_ = OwnedFile::createFresh(file.temporaryPath(), O_WRONLY, fileMode, &error_);
    if (fd_ < 0) return;
    if (::fchmod(fd_, fileMode) != 0) error_ = std::strerror(errno);
    struct stat info {};
    // rename() keeps device and inode, so this identity still fits once the file is at its final
    // path.
    if (::fstat(fd_, &info) == 0) identity_ = Identity{info.st_dev, info.st_ino};
    buffer_.reserve(writeChunk);
    put(dumpLine({{"format", format}}));
}

HeldQueriesFile::Writer::~Writer() {
    if (fd_ >= 0) ::close(fd_);
    // A writer dropped without commit() removes its temporary file.
    if (!committed_) ::unlink(file_.temporaryPath().c_str());
}

// The first failure stays in error_ and turns later calls into nothing, so callers can write a
// whole file and look only at what commit() returns. bytes_ includes text still in the buffer,
// which makes it the offset of the next line.
void HeldQueriesFile::Writer::put(std::string_view text) {
    if (!error_.empty()) return;
    buffer_.append(text);
    buffer_.push_back('\n');
    bytes_ += text.size() + 1;
    if (buffer_.size() >= writeChunk) flushBuffer();
}

void HeldQueriesFile::Writer::flushBuffer() {
    for (size_t at = 0; error_.empty() && at < buffer_.size();) {
        const ssize_t n = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "cannot be written";
            break;
        }
        at += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void HeldQueriesFile::Writer::beginPart(const std::vector<std::string>& ids, int64_t queries, const Owed& owed,
                                        const std::string& write) {
    put(partHeader(ids, queries, false, owed, write));
    partLines_ = 0;
}

// The line must not contain a line break: it would be counted as one line but read as two, and the
// scan would refuse the file.
void HeldQueriesFile::Writer::rawLine(std::string_view line) {
    put(line);
    ++partLines_;
}

void HeldQueriesFile::Writer::endPart() {
    put(partEnd(partLines_));
    ++parts_;
}

std::string HeldQueriesFile::Writer::commit() {
    // Taken before the fileEnd line is put, so it is the offset where that line starts, which
    // append() needs.
    endOffset_ = bytes_;
    put(fileEnd(parts_));
    flushBuffer();
    if (error_.empty() && bytes_ > sizeLimit) error_ = "larger than " + std::to_string(sizeLimit >> 20) + " MiB";
    // fsync() comes before the rename, so the path does not come to name contents that a crash
    // could still lose.
    if (error_.empty() && ::fsync(fd_) != 0) error_ = std::strerror(errno);
    // close() can report a late write error, so it too comes before the rename. An earlier error
    // is kept, and fd_ is reset so that the destructor does not close it again.
    if (fd_ >= 0 && ::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
    const auto temporary = file_.temporaryPath();
    // rename() replaces the old file in one step; a failure up to here leaves that file as it was.
    if (error_.empty() && ::rename(temporary.c_str(), file_.path().c_str()) != 0) error_ = std::strerror(errno);
    if (!error_.empty()) {
        ::unlink(temporary.c_str());
        committed_ = true;  // nothing left to remove
        return error_;
    }
    committed_ = true;
    committedIdentity_ = identity_;
    // Syncing the directory helps the rename itself outlast a crash. The new file is already in
    // place, so a failure here is not reported.
    const int dir = ::open(file_.path().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace ferrow::shared
