#include "shared/ExclusiveFileLock.h"

#include "shared/OwnedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::shared {

ExclusiveFileLock::OpenError::OpenError(std::filesystem::path path, int errorNumber)
    : std::runtime_error("open(" + path.string() + ") failed: " + std::strerror(errorNumber)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

ExclusiveFileLock::OpenError::OpenError(std::filesystem::path path, int errorNumber, const std::string& reason)
    : std::runtime_error("open(" + path.string() + ") failed: " + reason),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::string reason;
    fd_ = OwnedFile::open(path, O_RDWR | O_CREAT, 0644, &reason);
    if (fd_ < 0) throw OpenError(path, errno, reason);
    ::fchmod(fd_, 0644);
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool ExclusiveFileLock::tryLockExclusive() {
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        throw std::system_error(errno, std::generic_category(), "flock");
    }
}

void ExclusiveFileLock::lockExclusive() {
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "flock");
    }
}

void ExclusiveFileLock::unlock() { ::flock(fd_, LOCK_UN); }

}  // namespace ferrow::shared
