/*
 * Judges a file by its stat facts and access rights, and logs a problem when it is new. problem()
 * finds the reason without changing anything; check() joins it to the file's version and compares
 * the result with said_, the last one logged.
 */
#include "app/core/foundation/IgnoredFileNotice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrow::app {

namespace {

// The file's version, as far as its facts tell it.
std::string version(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

IgnoredFileNotice::IgnoredFileNotice(std::filesystem::path path, size_t limit, const char* what)
    : path_(std::move(path)), limit_(limit), what_(what) {}

std::optional<std::string> IgnoredFileNotice::problem() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        // ENOTDIR means a parent in the path is no directory, so the file counts as missing too.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) return std::string(S_ISDIR(info.st_mode) ? "a directory" : "not a regular file");
    // A file of exactly limit_ bytes is still accepted.
    if (static_cast<uint64_t>(info.st_size) > limit_) {
        return std::to_string(info.st_size) + " bytes, over its limit of " + std::to_string(limit_);
    }
    if (::access(path_.c_str(), R_OK) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

bool IgnoredFileNotice::check(const platform::Logger& logger) {
    const std::optional<std::string> found = problem();
    if (!found) {
        // Forgetting the last notice lets the same problem be logged again if it returns.
        said_.reset();
        return false;
    }
    struct stat info {};
    // When this stat fails, the version is empty and the reason alone tells notices apart.
    const std::string key = (::stat(path_.c_str(), &info) == 0 ? version(info) : std::string()) + "|" + *found;
    if (said_ != key) {
        said_ = key;
        logger.error("%s ignored (%s): %s", what_, found->c_str(), path_.c_str());
    }
    return true;
}

}  // namespace ferrow::app
