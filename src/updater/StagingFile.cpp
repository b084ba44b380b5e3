/*
 * Owns a new file until it is renamed or dropped. Data arrives through write or directly through
 * the descriptor, finish makes it durable and closes it, and the destructor unlinks the path
 * unless release was called.
 */
#include "updater/StagingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::updater {

StagingFile::StagingFile(std::filesystem::path path) : path_(std::move(path)) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "unlink(" + path_.string() + ")");
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open(" + path_.string() + ")");
    // This sets 0644 exactly, whereas the mode given to open is reduced by the umask.
    if (::fchmod(fd_, 0644) != 0) {
        // A throwing constructor gets no destructor call, so the cleanup happens here, with errno
        // saved before close and unlink can change it.
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
        throw std::system_error(error, std::generic_category(), "chmod(" + path_.string() + ")");
    }
}

StagingFile::~StagingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!released_) ::unlink(path_.c_str());
}

void StagingFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::system_error(n == 0 ? EIO : errno, std::generic_category(), "write(" + path_.string() + ")");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void StagingFile::finish() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared first so that the destructor cannot close the descriptor a second time, whichever
    // step below throws.
    fd_ = -1;
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "fsync(" + path_.string() + ")");
    }
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close(" + path_.string() + ")");
}

}  // namespace ferrow::updater
