/*
 * Appends formatted log records to a file and moves it to numbered backups once it has grown past
 * a limit. write() queues a job that checks the path, rotates if needed, then formats and appends.
 * openLogFile(), rotateIfNeeded() and append() must run on the serial queue, and isOpen() and
 * openError() read their state through it; level_ has a lock instead, because setLoggingLevel()
 * changes it on the caller's thread. While no file can be opened lines are dropped, and each
 * write() tries again.
 */
#include "dnsproxy/ExtensionLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ferrow::dnsproxy {

namespace {

// A regular file owned by the effective user, not followed through a link.
bool isOurFile(const std::string& path, struct stat* out = nullptr) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (out) *out = st;
    return true;
}

}  // namespace

ExtensionLogger::ExtensionLogger(const std::filesystem::path& logDir, shared::LoggingLevel initialLevel,
                                 uint64_t maxLogSize)
    : path_(logDir / fileName), maxLogSize_(maxLogSize), level_(shared::LoggingLevel::minimal),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel)) {
    // Waits for the open, so isOpen() and openError() give a real result right after construction.
    queue_->sync([this] { openLogFile(); });
    // level_ starts at minimal, so any other initial level logs a change line and minimal logs
    // none.
    setLoggingLevel(initialLevel);
}

ExtensionLogger::~ExtensionLogger() {
    flush();
    queue_.reset();
    // Closed last, after the queued lines have used it.
    if (fd_ >= 0) ::close(fd_);
}

const char* ExtensionLogger::levelTag(platform::LogLevel level) {
    switch (level) {
        case platform::LogLevel::debug: return "DEBUG";
        case platform::LogLevel::info: return "INFO";
        case platform::LogLevel::notice: return "NOTICE";
        case platform::LogLevel::warning: return "WARN";
        case platform::LogLevel::error: return "ERROR";
    }
    return "INFO";
}

std::string ExtensionLogger::formatLine(std::chrono::system_clock::time_point time, const std::string& tag,
                                        const std::string& category, const std::string& message) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Whole seconds go through gmtime_r() and the remainder is printed apart: 1500 ms becomes
    // 1970-01-01T00:00:01.500Z.
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis % 1000));
    return "[" + std::string(stamp) + "] [" + tag + "] [" + category + "] " + message + "\n";
}

void ExtensionLogger::openLogFile() {
    // The old descriptor goes first, so after a failed open fd_ is -1 and append() drops lines
    // instead of writing to the former file.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    // Non-blocking, so that a FIFO at the name can never stall the proxy.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0) {
        openError_ = errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno);
        return;
    }
    struct stat st {};
    // Checks the descriptor and not the path, so the file examined is the very one that will be
    // written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        openError_ = "not a regular file owned by this user";
        return;
    }
    openError_.clear();
    fd_ = fd;
}

void ExtensionLogger::rotateIfNeeded() {
    struct stat onDisk {};
    if (::lstat(path_.c_str(), &onDisk) != 0) {
        openLogFile();  // the path vanished: start a new file there
        return;
    }
    struct stat open {};
    // Device and inode together identify a file. With fd_ at -1 this is false, which is how a
    // failed open is retried on the next write.
    const bool sameFile = fd_ >= 0 && ::fstat(fd_, &open) == 0 && open.st_dev == onDisk.st_dev &&
                          open.st_ino == onDisk.st_ino;
    if (!sameFile) {
        // Replaced behind our back (perhaps by a link): only a file we own is reopened.
        openLogFile();
        return;
    }
    // Checked before the line is appended, so a file may pass the limit by the last line. With a
    // limit of 5242880, a file of exactly that size stays and one of 5242881 rotates.
    if (uint64_t(onDisk.st_size) <= maxLogSize_) return;
    ::close(fd_);
    fd_ = -1;
    const std::string base = path_.string();
    auto backup = [&](int n) { return base + "." + std::to_string(n); };
    // With maxBackups 3, .3 is deleted, .2 becomes .3, .1 becomes .2 and the current file becomes
    // .1.
    if (isOurFile(backup(maxBackups))) ::unlink(backup(maxBackups).c_str());
    // Runs from the oldest down, so a rename does not overwrite a backup that has yet to move.
    for (int n = maxBackups - 1; n >= 1; --n) {
        if (isOurFile(backup(n))) ::rename(backup(n).c_str(), backup(n + 1).c_str());
    }
    ::rename(base.c_str(), backup(1).c_str());
    openLogFile();
}

void ExtensionLogger::append(const std::string& line) {
    if (fd_ < 0) return;
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        // A write may be interrupted or take only part of the line; the loop goes on with the
        // rest. Other errors drop what is left.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        left -= size_t(n);
    }
}

void ExtensionLogger::write(const platform::LogRecord& record) {
    // The record is captured by value because the job can run after the caller's record is gone.
    queue_->async([this, record] {
        rotateIfNeeded();
        append(formatLine(record.time, levelTag(record.level), record.category, record.message));
    });
}

void ExtensionLogger::setLoggingLevel(shared::LoggingLevel level) {
    shared::LoggingLevel old;
    {
        // Reading and replacing under one lock lets concurrent callers each log the level they
        // really replaced.
        std::lock_guard lock(levelLock_);
        old = level_;
        level_ = level;
    }
    if (old == level) return;
    auto line = formatLine(std::chrono::system_clock::now(), "INFO", "CONFIG",
                           "Logging level changed: " + std::to_string(int(old)) + " -> " + std::to_string(int(level)));
    queue_->async([this, line] { append(line); });
}

void ExtensionLogger::flush() {
    // An empty job on a serial queue runs after the ones queued earlier, so waiting for it waits
    // for them.
    if (queue_) queue_->sync([] {});
}

bool ExtensionLogger::isOpen() {
    bool open = false;
    queue_->sync([&] { open = fd_ >= 0; });
    return open;
}

std::string ExtensionLogger::openError() {
    std::string error;
    queue_->sync([&] { error = openError_; });
    return error;
}

}  // namespace ferrow::dnsproxy
