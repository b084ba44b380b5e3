/*
 * Clears leftover temporary files in two passes: remove() collects the names that pass the name,
 * type, owner and age tests, then unlinks them through the same directory descriptor. removeOnce()
 * puts a process-wide set of directory and prefix pairs in front of it. Failures are not reported;
 * a name that cannot be examined or unlinked is simply absent from the result.
 */
#include "shared/StaleTemporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace ferrow::shared {

namespace {

bool isSuffixCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::chrono::system_clock::time_point modified(const struct stat& info) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

bool StaleTemporaries::matches(std::string_view name, std::string_view prefix) {
    // The length test also keeps substr below in range: with the prefix "a.json." (7 characters)
    // only names of 13 characters get further.
    if (name.size() != prefix.size() + suffixLength || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size())) {
        if (!isSuffixCharacter(c)) return false;
    }
    return true;
}

std::vector<std::string> StaleTemporaries::remove(const std::filesystem::path& directory, std::string_view prefix,
                                                  std::chrono::system_clock::time_point now,
                                                  std::chrono::seconds olderThan) {
    std::vector<std::string> removed;
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return removed;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return removed;
    }
    const uid_t owner = ::geteuid();
    // Collected first and unlinked afterwards, so that the directory does not change while readdir
    // is walking it.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (!matches(entry->d_name, prefix)) continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != owner) continue;
        // Zero skips the age test altogether, even for a file dated after `now`; otherwise a file
        // exactly olderThan old still stays.
        if (olderThan.count() > 0 && now - modified(info) <= olderThan) continue;
        stale.emplace_back(entry->d_name);
    }
    // unlinkat removes the name itself and never follows anything.
    for (const auto& name : stale) {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) removed.push_back(name);
    }
    ::closedir(dir);  // closes dirFd
    return removed;
}

void StaleTemporaries::removeOnce(const std::filesystem::path& directory, std::string_view prefix) {
    static std::mutex lock;
    static std::set<std::string> done;
    std::string key = (directory / std::string(prefix)).string();
    {
        // The lock covers the set alone. The pair is marked before the sweep, so a second caller
        // may return while the first is still removing.
        std::lock_guard guard(lock);
        if (!done.insert(std::move(key)).second) return;
    }
    remove(directory, prefix);
}

}  // namespace ferrow::shared
