/*
 * Converts the proxy's status record to and from JSON and replaces its file through a temporary,
 * so that readers see the old record or the new one, not a partial one. publish() reads the
 * current record, changes the load fields and writes it back, while renew() touches only the
 * file's times. Reading falls back to defaults on a missing or undecodable record; decoding by
 * itself throws.
 */
#include "shared/ProxyRuntimeStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shared/Iso8601Date.h"
#include "shared/JsonFields.h"
#include "shared/StaleTemporaries.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

namespace {

// write() may take only part of the text: if 100 of 300 bytes go out, the next call starts at
// offset 100. An interrupted call is repeated, and a result of 0 counts as failure, which keeps
// the loop from spinning.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ProxyRuntimeStatus ProxyRuntimeStatus::defaults(Date now) {
    ProxyRuntimeStatus status;
    status.timestamp = now;
    return status;
}

ProxyRuntimeStatus ProxyRuntimeStatus::fromJson(const nlohmann::json& value, Date now) {
    const auto& o = json::asObject(value, "");
    ProxyRuntimeStatus status = defaults(now);
    if (auto v = json::optionalBool(o, "isPaused")) status.isPaused = *v;
    status.pauseReason = json::optionalString(o, "pauseReason");
    // Without this key the timestamp stays at `now`, from defaults().
    if (auto text = json::optionalString(o, "timestamp")) {
        auto parsed = Iso8601Date::parse(*text);
        if (!parsed) throw DecodingError::dataCorrupted("timestamp", "Expected date string to be ISO8601-formatted.");
        status.timestamp = *parsed;
    }
    if (auto v = json::optionalInt64(o, "queryCount")) status.queryCount = *v;
    if (auto v = json::optionalInt64(o, "successCount")) status.successCount = *v;
    if (auto v = json::optionalInt64(o, "failureCount")) status.failureCount = *v;
    if (auto v = json::optionalInt64(o, "blocklistFormatLoaded")) status.blocklistFormatLoaded = *v;
    status.blocklistBuildInfo = json::optionalString(o, "blocklistBuildInfo");
    return status;
}

ProxyRuntimeStatus ProxyRuntimeStatus::decode(std::string_view text, Date now) {
    return fromJson(json::parse(text), now);
}

nlohmann::json ProxyRuntimeStatus::toJson() const {
    nlohmann::json o = {
        {"isPaused", isPaused},
        {"timestamp", Iso8601Date::format(timestamp)},
        {"queryCount", queryCount},
        {"successCount", successCount},
        {"failureCount", failureCount},
        {"blocklistFormatLoaded", blocklistFormatLoaded},
    };
    json::putOptional(o, "pauseReason", pauseReason);
    json::putOptional(o, "blocklistBuildInfo", blocklistBuildInfo);
    return o;
}

std::string ProxyRuntimeStatus::encode() const { return json::encode(toJson()); }

ProxyRuntimeStatus ProxyRuntimeStatus::read(const std::filesystem::path& supportDir, Date now) {
    auto text = WholeFile::contentsOf(supportDir / fileName, maxFileBytes);
    if (!text) return defaults(now);
    try {
        // Only DecodingError leads to the defaults; another exception would reach the caller.
        return decode(*text, now);
    } catch (const DecodingError&) {
        return defaults(now);
    }
}

bool ProxyRuntimeStatus::write(const std::filesystem::path& supportDir) const {
    std::error_code ec;
    // The error is not looked at: if the folder is still missing, mkostemp() fails below.
    std::filesystem::create_directories(supportDir, ec);
    const std::filesystem::path target = supportDir / fileName;
    const std::string prefix = std::string(fileName) + ".tmp-";
    // The first write of a process removes what a killed writer left.
    StaleTemporaries::removeOnce(supportDir, prefix);
    // In the target's own folder, because rename() cannot cross file systems. mkostemp() fills in
    // the Xs in place, so tempPath then holds the real name.
    std::string tempPath = (supportDir / (prefix + "XXXXXX")).string();
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp() creates the file as 0600, so the mode is widened before the name is public. The
    // fsync() comes before the rename, so that a crash does not leave the final name on contents
    // that never reached the disk.
    const bool written = writeAll(fd, encode()) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failed write, and its own error also
    // prevents the rename.
    if (::close(fd) != 0 || !written || ::rename(tempPath.c_str(), target.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here does not change the
    // result, since the new record is already in place.
    const int dir = ::open(supportDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool ProxyRuntimeStatus::publish(const std::filesystem::path& supportDir, int64_t formatLoaded,
                                 std::optional<std::string> buildInfo, Date now) {
    // If the file is missing or does not decode, this starts from defaults, so the counters
    // restart at 0 and the damaged record is replaced.
    ProxyRuntimeStatus status = read(supportDir, now);
    status.blocklistFormatLoaded = formatLoaded;
    status.blocklistBuildInfo = std::move(buildInfo);
    status.timestamp = now;
    return status.write(supportDir);
}

bool ProxyRuntimeStatus::renew(const std::filesystem::path& supportDir) {
    // A null times argument sets both access and modification time to now. The file is not
    // created, and the `timestamp` inside the record stays as it was.
    return ::utimensat(AT_FDCWD, (supportDir / fileName).c_str(), nullptr, 0) == 0;
}

}  // namespace ferrow::shared
