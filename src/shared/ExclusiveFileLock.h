#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ferrow::shared {

// Owns the descriptor of a lock file; its owner takes and releases the
// advisory whole-file lock (flock) on it. Destroying the instance closes the
// descriptor, which releases any lock held through it; the file stays.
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

    // Creates the parent directory when missing and opens (creating, mode 0644)
    // the lock file without following a link; only a regular file owned by the
    // effective user is accepted. Throws OpenError with
    // "open(<path>) failed: <reason>".
    explicit ExclusiveFileLock(const std::filesystem::path& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    int fd() const { return fd_; }

    // flock(LOCK_EX | LOCK_NB): false when another holder has it.
    bool tryLockExclusive();
    // flock(LOCK_EX), retried while interrupted; throws std::system_error.
    void lockExclusive();
    void unlock();

private:
    int fd_ = -1;
};

}  // namespace ferrow::shared
