#include "shared/ExclusiveFileLock.h"

#include "shared/OwnedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ferrow::shared {

namespace {

// Replacements by other holders in a row before giving up; each one needs
// another process to replace the file again in between.
constexpr int maxReopens = 16;

}  // namespace

ExclusiveFileLock::OpenError::OpenError(std::filesystem::path path, int errorNumber)
    : std::runtime_error("open(" + path.string() + ") failed: " + std::strerror(errorNumber)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

ExclusiveFileLock::OpenError::OpenError(std::filesystem::path path, int errorNumber, const std::string& reason)
    : std::runtime_error("open(" + path.string() + ") failed: " + reason),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path) : path_(path) {
    if (path_.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path_.parent_path(), ignored);
    }
    open();
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

void ExclusiveFileLock::open() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    for (int attempt = 0;; ++attempt) {
        std::string reason;
        const int fd = OwnedFile::open(path_, O_RDWR | O_CREAT, fileMode, &reason);
        if (fd < 0) throw OpenError(path_, errno, reason);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            throw OpenError(path_, error);
        }
        if ((info.st_mode & 077) == 0) {
            if ((info.st_mode & 07777) != fileMode) ::fchmod(fd, fileMode);
            fd_ = fd;
            return;
        }
        if (attempt >= maxReopens) {
            ::close(fd);
            throw OpenError(path_, EPERM, "others may open it and it could not be replaced");
        }
        // Others may have opened it: a new file takes its name. Only this
        // file goes; one another holder put there meanwhile stays.
        struct stat current {};
        if (::lstat(path_.c_str(), &current) == 0 && current.st_dev == info.st_dev && current.st_ino == info.st_ino &&
            ::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            ::close(fd);
            throw OpenError(path_, error, std::string("cannot replace a file others may open: ") + std::strerror(error));
        }
        ::close(fd);
    }
}

bool ExclusiveFileLock::isAtPath() const {
    struct stat held {};
    struct stat current {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
           held.st_ino == current.st_ino;
}

bool ExclusiveFileLock::tryLockExclusive() {
    for (int reopened = 0;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return false;
            throw std::system_error(errno, std::generic_category(), "flock");
        }
        if (isAtPath()) return true;
        // Another holder replaced the file: this lock guards nothing.
        if (++reopened > maxReopens) {
            throw std::system_error(EAGAIN, std::generic_category(), "flock: " + path_.string() + " keeps being replaced");
        }
        open();
    }
}

bool ExclusiveFileLock::lockExclusive(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (tryLockExclusive()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void ExclusiveFileLock::unlock() { ::flock(fd_, LOCK_UN); }

}  // namespace ferrow::shared
