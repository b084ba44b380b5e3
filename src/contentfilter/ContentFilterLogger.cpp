/*
 * Writes the content filter's log lines to the system log and to a rotated file. A line passes the
 * level gate and, from warnings up, the rate limiter; it then goes to the system log on the
 * calling thread and to the file on a serial queue. The queue owns the file descriptor, so
 * opening, rotating and writing need no lock of their own; the logging level is read from many
 * threads and has a mutex. Without an open file the system log still gets its lines.
 */
#include "contentfilter/ContentFilterLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "shared/SharedConfig.h"

namespace ferrow::contentfilter {

namespace {

platform::LogLevel systemLevel(ContentFilterLogLevel level) {
    switch (level) {
        case ContentFilterLogLevel::debug: return platform::LogLevel::debug;
        case ContentFilterLogLevel::info: return platform::LogLevel::info;
        case ContentFilterLogLevel::notice: return platform::LogLevel::notice;
        case ContentFilterLogLevel::warn: return platform::LogLevel::warning;
        case ContentFilterLogLevel::error: return platform::LogLevel::error;
    }
    return platform::LogLevel::notice;
}

// The name of the nth backup: for n = 2 the log's path with ".2" at its end.
std::filesystem::path withSuffix(const std::filesystem::path& path, int n) {
    return path.string() + "." + std::to_string(n);
}

}  // namespace

ContentFilterLogger::ContentFilterLogger(std::filesystem::path logDir, std::shared_ptr<shared::SharedConfig> config,
                                         platform::Logger systemLogger)
    : logPath_(std::move(logDir) / fileName),
      config_(std::move(config)),
      // Lines are limited here, once for both destinations.
      systemLogger_(systemLogger.withRateLimiter(nullptr)),
      queue_(queueLabel) {
    // Opened on the queue, and waited for, so that a "CONFIG" line from the reload below finds the
    // file open. The level starts as minimal, so any other configured level writes that line at
    // start-up.
    queue_.sync([this] { openLogFile(); });
    reloadLoggingLevel();
    systemLogger_.notice("ContentFilterLogger initialized - file: %s", logPath_.c_str());
}

// Lines still queued need the descriptor, so they are written out before it is closed. No other
// thread may log any more at this point.
ContentFilterLogger::~ContentFilterLogger() {
    flush();
    if (fd_ >= 0) ::close(fd_);
}

bool ContentFilterLogger::isAlwaysWritten(std::string_view tag) {
    return tag == "BLOCKED" || tag == "STARTUP" || tag == "LIFECYCLE" || tag == "TERMINATE" || tag == "PAUSED";
}

shared::LoggingLevel ContentFilterLogger::currentLoggingLevel() const {
    std::lock_guard lock(levelLock_);
    return currentLoggingLevel_;
}

// Compares by the enum's numbers: under normal, notice (2) passes the bound info (1) and debug (0)
// does not; under minimal, warn (3) and error (4) pass.
bool ContentFilterLogger::shouldLog(ContentFilterLogLevel level) const {
    std::lock_guard lock(levelLock_);
    switch (currentLoggingLevel_) {
        case shared::LoggingLevel::minimal: return level >= ContentFilterLogLevel::warn;
        case shared::LoggingLevel::normal: return level >= ContentFilterLogLevel::info;
        case shared::LoggingLevel::verbose: return true;
    }
    return true;
}

void ContentFilterLogger::log(ContentFilterLogLevel level, const std::string& tag, const std::string& message,
                              const std::string& kind) {
    // The tag is tested first, so the always-written tags pass without taking the level lock.
    if (!isAlwaysWritten(tag) && !shouldLog(level)) return;
    std::string text = message;
    if (level >= ContentFilterLogLevel::warn) {
        // The tag is part of the key, so the same text under two tags is limited separately. An
        // empty result means the line is held back from both logs; otherwise the returned text
        // replaces the message.
        auto admitted =
            limiter_.admit(tag + "\n" + (kind.empty() ? platform::LogRateLimiter::kindOf(message) : kind), message);
        if (!admitted) return;
        text = std::move(*admitted);
    }
    systemLogger_.write(systemLevel(level), "[" + tag + "] " + text);
    // Starts with the bracket that closes the time, because the time is put in front on the queue.
    // A finished line reads "[2026-01-31T09:05:07.042Z] [INFO] [STARTUP] text", with the time of
    // writing, so times follow the order in the file.
    std::string rest = std::string("] [") + std::string(fileText(level)) + "] [" + tag + "] " + text + "\n";
    queue_.async([this, rest = std::move(rest)] {
        rotateIfNeeded();
        writeRaw("[" + timestamp(std::chrono::system_clock::now()) + rest);
    });
}

void ContentFilterLogger::reloadLoggingLevel() {
    shared::LoggingLevel old;
    shared::LoggingLevel now;
    {
        // Held across the read as well, so two reloads at once cannot store their levels in the
        // wrong order.
        std::lock_guard lock(levelLock_);
        // A fresh read: the notification follows a write that the one-second cache may not show yet.
        now = config_->reload().loggingLevel;
        old = currentLoggingLevel_;
        currentLoggingLevel_ = now;
    }
    if (old == now) return;
    // Goes straight to the file, past the level gate and the system log, so even a change to
    // minimal is recorded there.
    std::string rest = "] [INFO] [CONFIG] Logging level changed: " + std::to_string(shared::rawValue(old)) + " -> " +
                       std::to_string(shared::rawValue(now)) + "\n";
    queue_.async([this, rest = std::move(rest)] { writeRaw("[" + timestamp(std::chrono::system_clock::now()) + rest); });
}

bool ContentFilterLogger::hasFile() {
    bool has = false;
    queue_.sync([&] { has = fd_ >= 0; });
    return has;
}

void ContentFilterLogger::flush() {
    // The queue runs its tasks in order, so when this empty one is done, so are all lines handed
    // over before it.
    queue_.sync([] {});
}

std::string ContentFilterLogger::timestamp(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    long millis = static_cast<long>(ms % 1000);
    // Division rounds towards zero, so times before 1970 need a correction: -1 ms gives 0 s and -1
    // ms, which becomes -1 s and 999 ms, that is 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

void ContentFilterLogger::openLogFile() {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO, and O_APPEND puts each write
    // at the file's current end.
    int fd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, fileMode);
    if (fd < 0) {
        systemLogger_.error("Cannot open log file %s: %s", logPath_.c_str(), std::strerror(errno));
        return;
    }
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the answer holds for the very file
    // that will be written. The mode is then set again, since the umask or an older file may have
    // left a different one.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        systemLogger_.error("Log file %s is not a regular file owned by this user", logPath_.c_str());
        ::close(fd);
        return;
    }
    ::fchmod(fd, fileMode);
    fd_ = fd;
}

void ContentFilterLogger::rotateIfNeeded() {
    struct stat info {};
    if (::lstat(logPath_.c_str(), &info) != 0) return;
    // A file of exactly 5242880 bytes stays; one byte more rotates it. The check comes before a
    // write, so the line that crosses the bound still lands in the old file.
    if (static_cast<uint64_t>(info.st_size) <= maxLogSize) return;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::error_code ignored;
    std::filesystem::remove(withSuffix(logPath_, maxBackups), ignored);
    // Counts down so that each target name is free: .3 is removed, .2 becomes .3, .1 becomes .2,
    // and then the log becomes .1. Backups that do not exist yet just give an ignored error.
    for (int n = maxBackups - 1; n >= 1; --n) {
        std::filesystem::rename(withSuffix(logPath_, n), withSuffix(logPath_, n + 1), ignored);
    }
    std::filesystem::rename(logPath_, withSuffix(logPath_, 1), ignored);
    openLogFile();
}

void ContentFilterLogger::writeRaw(const std::string& line) {
    if (fd_ < 0) return;
    // One write per line, so lines never interleave.
    ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
}

void ContentFilterLogger::debug(const std::string& tag, const std::string& message) {
    log(ContentFilterLogLevel::debug, tag, message);
}
void ContentFilterLogger::info(const std::string& tag, const std::string& message) {
    log(ContentFilterLogLevel::info, tag, message);
}
void ContentFilterLogger::notice(const std::string& tag, const std::string& message) {
    log(ContentFilterLogLevel::notice, tag, message);
}
void ContentFilterLogger::warning(const std::string& tag, const std::string& message) {
    log(ContentFilterLogLevel::warn, tag, message);
}
void ContentFilterLogger::error(const std::string& tag, const std::string& message) {
    log(ContentFilterLogLevel::error, tag, message);
}
// Lines without a tag get "GENERAL", which is not an always-written tag, so the level gate applies
// to them.
void ContentFilterLogger::debug(const std::string& message) { log(ContentFilterLogLevel::debug, "GENERAL", message); }
void ContentFilterLogger::info(const std::string& message) { log(ContentFilterLogLevel::info, "GENERAL", message); }
void ContentFilterLogger::notice(const std::string& message) { log(ContentFilterLogLevel::notice, "GENERAL", message); }
void ContentFilterLogger::warning(const std::string& message) { log(ContentFilterLogLevel::warn, "GENERAL", message); }
void ContentFilterLogger::error(const std::string& message) { log(ContentFilterLogLevel::error, "GENERAL", message); }

}  // namespace ferrow::contentfilter
