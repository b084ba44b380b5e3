#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace ferrow::shared {

// Owns the descriptor of a lock file; its owner takes and releases the
// advisory whole-file lock (flock) on it. Destroying the instance closes the
// descriptor, which releases any lock held through it; the file stays.
//
// flock needs only a descriptor, which any account that may open the file
// has: lock files are 0600, so only their owner opens them. A file that group
// or others could open (as earlier versions left it, 0644) is replaced by a
// new one rather than narrowed, since a descriptor opened before would keep
// its access. A lock taken is always on the file at the path: when another
// holder replaced it meanwhile, the new file is opened and locked instead.
class ExclusiveFileLock {
public:
    class OpenError : public std::runtime_error {
    public:
        OpenError(std::filesystem::path path, int errorNumber);
        // "open(<path>) failed: <reason>"
        OpenError(std::filesystem::path path, int errorNumber, const std::string& reason);
        const std::filesystem::path& path() const { return path_; }
        int errorNumber() const { return errorNumber_; }

    private:
        std::filesystem::path path_;
        int errorNumber_;
    };

    static constexpr mode_t fileMode = 0600;

    // Creates the parent directory when missing and opens (creating, mode
    // 0600) the lock file without following a link; only a regular file owned
    // by the effective user is accepted. Throws OpenError with
    // "open(<path>) failed: <reason>".
    explicit ExclusiveFileLock(const std::filesystem::path& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // flock(LOCK_EX | LOCK_NB): false when another holder has it. Throws
    // std::system_error, or OpenError when a replaced file cannot be opened.
    bool tryLockExclusive();
    // Waits for the lock at most `limit`: false when another holder still has
    // it then. Throws as tryLockExclusive() does.
    bool lockExclusive(std::chrono::milliseconds limit);
    void unlock();

private:
    // Opens the file at path_ into fd_, replacing one that others could open.
    void open();
    // Whether fd_ is still the file at path_.
    bool isAtPath() const;

    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace ferrow::shared
