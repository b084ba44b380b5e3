#include "platform/FileLogSink.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::platform {

FileLogSink::FileLogSink(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0640);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open(" + path.string() + ")");
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "fstat(" + path.string() + ")");
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd_);
        fd_ = -1;
        throw std::system_error(EPERM, std::generic_category(),
                                path.string() + " is not a regular file owned by this user");
    }
    ::fchmod(fd_, 0640);
}

FileLogSink::~FileLogSink() {
    if (fd_ >= 0) ::close(fd_);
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
    // One write per line so that lines of several processes never interleave.
    ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
}

}  // namespace ferrow::platform
