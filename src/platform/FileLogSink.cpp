/*
 * Appends formatted log records to a file through a descriptor that stays open between records.
 * write builds the line first, then takes mutex_, lets rotateIfNeeded replace fd_ when a size
 * limit is set, and writes. openFile supplies the descriptor both at construction and after a
 * rotation, so the same checks apply each time. While fd_ is -1 lines are dropped, and with a size
 * limit every further write tries to open the file again.
 */
#include "platform/FileLogSink.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::platform {

namespace {

// A regular file owned by the effective user, not followed through a link.
bool isOurFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

// A maxSize of 0 makes write skip rotateIfNeeded, so the descriptor stays on the same file even if
// that file is renamed.
FileLogSink::FileLogSink(const std::filesystem::path& path) : FileLogSink(path, Rotation{0, 0}) {}

FileLogSink::FileLogSink(const std::filesystem::path& path, Rotation rotation)
    : path_(path.string()), rotation_(rotation) {
    fd_ = openFile();
    if (fd_ < 0) {
        int error = errno;
        // openFile sets EPERM itself for a file of the wrong kind or owner, hence the plainer
        // message.
        if (error == EPERM) {
            throw std::system_error(EPERM, std::generic_category(), path_ + " is not a regular file owned by this user");
        }
        throw std::system_error(error, std::generic_category(), "open(" + path_ + ")");
    }
}

FileLogSink::~FileLogSink() {
    if (fd_ >= 0) ::close(fd_);
}

int FileLogSink::openFile() const {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader. O_APPEND places each
    // write at the current end, also when other processes append.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0640);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, which the caller reports.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Checked on the descriptor rather than the path, so it concerns the very file that will be
    // written.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    ::fchmod(fd, 0640);
    return fd;
}

void FileLogSink::rotateIfNeeded() {
    struct stat onDisk {};
    struct stat open {};
    const bool present = ::lstat(path_.c_str(), &onDisk) == 0;
    // True while the path still names the open file. If another process has already rotated it,
    // the backups must not be shifted again, only the new file opened.
    const bool sameFile = present && fd_ >= 0 && ::fstat(fd_, &open) == 0 && open.st_dev == onDisk.st_dev &&
                          open.st_ino == onDisk.st_ino;
    // The size is tested before the line is added, so a file may pass maxSize by its last line.
    if (sameFile && uint64_t(onDisk.st_size) <= rotation_.maxSize) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (sameFile) {
        auto backup = [&](int n) { return path_ + "." + std::to_string(n); };
        if (rotation_.backups > 0) {
            if (isOurFile(backup(rotation_.backups))) ::unlink(backup(rotation_.backups).c_str());
            // Runs from the highest number down so that no backup is overwritten before it has
            // moved. With three backups, .3 is removed, .2 becomes .3, .1 becomes .2, and the log
            // becomes .1.
            for (int n = rotation_.backups - 1; n >= 1; --n) {
                if (isOurFile(backup(n))) ::rename(backup(n).c_str(), backup(n + 1).c_str());
            }
            ::rename(path_.c_str(), backup(1).c_str());
        } else {
            ::unlink(path_.c_str());
        }
    }
    // Vanished or replaced behind our back: only a file we own is used again.
    fd_ = openFile();
}

void FileLogSink::write(const LogRecord& record) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(record.time);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line;
    line.reserve(record.message.size() + 64);
    line.append("[").append(stamp).append("] [").append(logLevelName(record.level)).append("] [");
    line.append(record.category).append("] ").append(record.message).append("\n");
    std::lock_guard lock(mutex_);
    // Needs the lock, since it closes and replaces the descriptor used below.
    if (rotation_.maxSize > 0) rotateIfNeeded();
    if (fd_ < 0) return;
    // One write per line so that lines of several processes never interleave.
    ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
}

}  // namespace ferrow::platform
