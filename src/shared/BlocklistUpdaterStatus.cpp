/*
 * Keeps the updater's progress as a small JSON file that can be read while it is being replaced.
 * write encodes the status, puts the bytes in a temporary file in the same directory and renames
 * that over the target, so a reader sees the old content or the new, not a part. load goes the
 * other way and turns an unreadable or malformed file into an idle-style fallback instead of an
 * error. Text tables tie the enums to their stored keys in both directions.
 */
#include "shared/BlocklistUpdaterStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/Iso8601Date.h"
#include "shared/JsonFields.h"
#include "shared/StaleTemporaries.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

namespace {

using Json = nlohmann::json;

// The position in each table is the enum's numeric value, used by rawValue and by fromTable, so
// the order here must follow the enumerators.
constexpr std::string_view phaseTexts[] = {"idle", "checking", "downloading", "installing",
                                           "upToDate", "complete", "failed"};
constexpr std::string_view triggerTexts[] = {"launchd", "daemon"};
constexpr std::string_view kindTexts[] = {"network", "server", "integrity", "disk", "other"};

// N is deduced from the table, so a longer table needs no change here. The match is exact and
// case-sensitive, and unknown text gives nothing.
template <typename E, size_t N>
std::optional<E> fromTable(const std::string_view (&table)[N], std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Callers test has first, because at() throws on a missing key. Text that parse does not know
// becomes a decoding error, which load turns into the fallback.
template <typename E>
E rawEnum(const Json& object, const char* key, std::optional<E> (*parse)(std::string_view), const char* type) {
    std::string text = json::asString(object.at(key), key);
    if (auto value = parse(text)) return *value;
    throw DecodingError::dataCorrupted(key, std::string("Cannot initialize ") + type +
                                                " from invalid String value " + text);
}

BlocklistUpdaterStatus::Date dateValue(const Json& object, const char* key) {
    std::string text = json::asString(object.at(key), key);
    if (auto date = Iso8601Date::parse(text)) return *date;
    throw DecodingError::dataCorrupted(key, "Expected date string to be ISO8601-formatted.");
}

// A key holding null counts as absent, so decode leaves the default in place instead of failing on
// the type.
bool has(const Json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && !found->is_null();
}

// Writes all bytes; false on failure (errno set).
bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arrived before any byte was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too; retrying it could loop forever without progress.
        if (n <= 0) return false;
        // write may accept only part of the range: after 300 of 1000 bytes the next call starts at
        // offset 300 and asks for 700.
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::string suffix(6, 'a');
    // The array includes its terminating NUL, so subtracting 1 keeps the index within the 62
    // letters and digits.
    for (char& c : suffix) c = letters[source() % (sizeof letters - 1)];
    return suffix;
}

// The bytes, complete and synced, under a new name <prefix>XXXXXX in dir, or
// nothing. Written into an anonymous file that gets its name only once it is
// whole, so a writer killed meanwhile (the daemon ends a running updater)
// leaves nothing behind; a named temporary where the file system has no
// anonymous files.
std::optional<std::string> writeTemporary(const std::filesystem::path& dir, const std::string& prefix,
                                          std::string_view bytes) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        std::optional<std::string> named;
        // The mode passed to open is reduced by the umask, so fchmod sets 0644 explicitly. The
        // sync comes before linking so that a name is given only to content that has been flushed.
        if (writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0) {
            // linkat follows this proc link to the open file, which is how a file without a name
            // gets one.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            // linkat does not overwrite, so a name already in use gives EEXIST and another suffix
            // is tried, 16 times at most. Another error would not be cured by a new name and ends
            // the loop.
            for (int attempt = 0; attempt < 16 && !named; ++attempt) {
                std::string name = (dir / (prefix + randomSuffix())).string();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    named = std::move(name);
                } else if (errno != EEXIST) {
                    break;
                }
            }
        }
        ::close(fd);
        // If writing, syncing or naming failed, control falls through to the named temporary
        // below, not straight to a failure.
        if (named) return named;
    }
    std::string temp = (dir / (prefix + "XXXXXX")).string();
    // Replaces the XXXXXX in temp with the name it chose, so temp is the real path from here on.
    // The file starts out readable by its owner only, hence the fchmod below.
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);  // a failure here is not a failed write
    // close stands on the left so that it runs even when ok is already false; its own error also
    // counts, since it can report a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return temp;
}

// Replaces path in one step or leaves it as it was. False means the rename did not happen, and the
// temporary is then removed.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes) {
    // A bare file name has an empty parent path, which open could not use as a directory.
    std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The same prefix is used for creating and for clearing temporaries, so they must agree:
    // status.json gives "status.json.tmp-".
    const std::string prefix = path.filename().string() + ".tmp-";
    // The first write of a process removes what a killed writer left.
    StaleTemporaries::removeOnce(dir, prefix);
    // The temporary sits beside the target because rename cannot cross file systems.
    auto temp = writeTemporary(dir, prefix, bytes);
    if (!temp) return false;
    if (::rename(temp->c_str(), path.c_str()) != 0) {
        ::unlink(temp->c_str());
        return false;
    }
    // Syncing the directory makes the rename itself last through a crash. It is best effort: the
    // new file is already in place, so an error here does not change the result.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

std::string_view BlocklistUpdaterStatus::rawValue(Phase phase) { return phaseTexts[static_cast<size_t>(phase)]; }
std::string_view BlocklistUpdaterStatus::rawValue(Trigger trigger) {
    return triggerTexts[static_cast<size_t>(trigger)];
}
std::string_view BlocklistUpdaterStatus::rawValue(FailureKind kind) { return kindTexts[static_cast<size_t>(kind)]; }

std::optional<BlocklistUpdaterStatus::Phase> BlocklistUpdaterStatus::phaseFromRawValue(std::string_view text) {
    return fromTable<Phase>(phaseTexts, text);
}
std::optional<BlocklistUpdaterStatus::Trigger> BlocklistUpdaterStatus::triggerFromRawValue(std::string_view text) {
    return fromTable<Trigger>(triggerTexts, text);
}
std::optional<BlocklistUpdaterStatus::FailureKind> BlocklistUpdaterStatus::failureKindFromRawValue(
    std::string_view text) {
    return fromTable<FailureKind>(kindTexts, text);
}

// Default values with only the time filled in; load returns this whenever it cannot produce a
// decoded status.
BlocklistUpdaterStatus BlocklistUpdaterStatus::fallback(Date now) {
    BlocklistUpdaterStatus status;
    status.updatedAt = now;
    return status;
}

// Every key is optional: an absent or null one keeps the member's default, and updatedAt takes
// now. A key that is present with a wrong type or unknown text throws. formatVersion is stored but
// does not affect how the rest is read.
BlocklistUpdaterStatus BlocklistUpdaterStatus::decode(std::string_view bytes, Date now) {
    Json root = json::parse(bytes);
    const Json& object = json::asObject(root, "");
    BlocklistUpdaterStatus status;
    if (has(object, "phase")) status.phase = rawEnum<Phase>(object, "phase", phaseFromRawValue, "Phase");
    if (has(object, "formatVersion")) status.formatVersion = json::asInt64(object.at("formatVersion"), "formatVersion");
    if (has(object, "trigger")) status.trigger = rawEnum<Trigger>(object, "trigger", triggerFromRawValue, "Trigger");
    if (has(object, "bytesReceived")) status.bytesReceived = json::asInt64(object.at("bytesReceived"), "bytesReceived");
    if (has(object, "bytesExpected")) status.bytesExpected = json::asInt64(object.at("bytesExpected"), "bytesExpected");
    if (has(object, "consecutiveFailures")) {
        status.consecutiveFailures = json::asInt64(object.at("consecutiveFailures"), "consecutiveFailures");
    }
    if (has(object, "startedAt")) status.startedAt = dateValue(object, "startedAt");
    status.updatedAt = has(object, "updatedAt") ? dateValue(object, "updatedAt") : now;
    if (has(object, "failureKind")) {
        status.failureKind = rawEnum<FailureKind>(object, "failureKind", failureKindFromRawValue, "FailureKind");
    }
    if (has(object, "failureMessage")) {
        status.failureMessage = json::asString(object.at("failureMessage"), "failureMessage");
    }
    return status;
}

// The counterpart of decode: enums go out as their table texts and dates as ISO 8601 text. Empty
// optionals are left out, and decode reads them back as defaults.
std::string BlocklistUpdaterStatus::encode() const {
    Json object = Json::object();
    object["phase"] = std::string(rawValue(phase));
    object["formatVersion"] = formatVersion;
    if (trigger) object["trigger"] = std::string(rawValue(*trigger));
    object["bytesReceived"] = bytesReceived;
    object["bytesExpected"] = bytesExpected;
    object["consecutiveFailures"] = consecutiveFailures;
    if (startedAt) object["startedAt"] = Iso8601Date::format(*startedAt);
    object["updatedAt"] = Iso8601Date::format(updatedAt);
    if (failureKind) object["failureKind"] = std::string(rawValue(*failureKind));
    if (failureMessage) object["failureMessage"] = *failureMessage;
    return json::encode(object);
}

// The caller cannot tell a missing file from a malformed one, as both give the fallback.
// maxFileBytes is passed on as the size limit of the read.
BlocklistUpdaterStatus BlocklistUpdaterStatus::load(const std::filesystem::path& path, Date now) {
    const auto bytes = WholeFile::contentsOf(path, maxFileBytes);
    if (!bytes) return fallback(now);
    try {
        return decode(*bytes, now);
    } catch (const std::exception&) {
        return fallback(now);
    }
}

// Reports failure by its result, including an exception from encoding; in that case the existing
// file is not touched.
bool BlocklistUpdaterStatus::write(const std::filesystem::path& path) const {
    std::string bytes;
    try {
        bytes = encode();
    } catch (const std::exception&) {
        return false;
    }
    if (replaceFile(path, bytes)) return true;
    std::error_code ignored;
    // The directory is created only after a first attempt failed, so the usual write skips this
    // step. Its error is ignored because the second replaceFile reports whether the write worked.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    return replaceFile(path, bytes);
}

// True for the phases in which an update is under way; idle, upToDate, complete and failed all
// give false.
bool BlocklistUpdaterStatus::isActive() const {
    return phase == Phase::checking || phase == Phase::downloading || phase == Phase::installing;
}

// Leaves out updatedAt on purpose of comparing content: two statuses that differ only in when they
// were stamped are equal. A new field must be added here by hand, as the operator is not
// defaulted.
bool BlocklistUpdaterStatus::operator==(const BlocklistUpdaterStatus& other) const {
    return phase == other.phase && formatVersion == other.formatVersion && trigger == other.trigger &&
           bytesReceived == other.bytesReceived && bytesExpected == other.bytesExpected &&
           consecutiveFailures == other.consecutiveFailures && startedAt == other.startedAt &&
           failureKind == other.failureKind && failureMessage == other.failureMessage;
}

}  // namespace ferrow::shared
