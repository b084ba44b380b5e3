#include "shared/ExclusiveFileLock.h"

#include "shared/OwnedFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ferrow::shared {

namespace {

// Replacements by other holders in a row before giving up; each one needs
// another process to replace the file again in between.
constexpr int maxReopens = 16;

// A signal that interrupts this thread's blocking flock at a deadline: a
// timer sends it to the thread at the deadline and every 10 ms after (a
// signal that came just before flock started is followed by another). Its
// handler does nothing; it is installed once, only where the signal has no
// handler of its own.
class DeadlineSignal {
public:
    static bool available() {
        static const bool installed = [] {
            struct sigaction current {};
            if (::sigaction(number(), nullptr, &current) != 0) return false;
            if (current.sa_handler != SIG_DFL) return false;
            struct sigaction action {};
            action.sa_handler = [](int) {};
            ::sigemptyset(&action.sa_mask);
            action.sa_flags = 0;  // no SA_RESTART: flock returns EINTR
            return ::sigaction(number(), &action, nullptr) == 0;
        }();
        return installed;
    }

    explicit DeadlineSignal(std::chrono::steady_clock::time_point deadline) {
        sigset_t signal;
        ::sigemptyset(&signal);
        ::sigaddset(&signal, number());
        ::pthread_sigmask(SIG_UNBLOCK, &signal, &savedMask_);
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = number();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
        const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                                   std::chrono::steady_clock::duration(std::chrono::microseconds(1)));
        itimerspec when {};
        when.it_value = timespecOf(left);
        when.it_interval = timespecOf(std::chrono::milliseconds(10));
        if (::timer_settime(timer_, 0, &when, nullptr) != 0) {
            ::timer_delete(timer_);
            return;
        }
        armed_ = true;
    }
    ~DeadlineSignal() {
        if (armed_) ::timer_delete(timer_);
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }
    DeadlineSignal(const DeadlineSignal&) = delete;
    DeadlineSignal& operator=(const DeadlineSignal&) = delete;

    bool armed() const { return armed_; }

private:
    static int number() { return SIGRTMAX; }
    static timespec timespecOf(std::chrono::steady_clock::duration duration) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
        return {static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds).count())};
    }

    timer_t timer_{};
    bool armed_ = false;
    sigset_t savedMask_{};
};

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
    if (tryLockExclusive()) return true;
    if (limit <= std::chrono::milliseconds::zero()) return false;
    // Waiting inside flock keeps this caller in the kernel's queue, so that
    // writers that lock again at once do not starve it as polling would; a
    // timer signal to this thread ends the wait at the deadline.
    std::optional<DeadlineSignal> alarm;
    if (DeadlineSignal::available()) alarm.emplace(deadline);
    auto pause = std::chrono::milliseconds(1);
    for (int reopened = 0;;) {
        if (alarm && alarm->armed()) {
            if (::flock(fd_, LOCK_EX) == 0) {
                if (isAtPath()) return true;
                if (++reopened > maxReopens) {
                    throw std::system_error(EAGAIN, std::generic_category(),
                                            "flock: " + path_.string() + " keeps being replaced");
                }
                open();
                continue;
            }
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "flock");
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        // Without the signal: polling.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        if (tryLockExclusive()) return true;
    }
}

void ExclusiveFileLock::unlock() { ::flock(fd_, LOCK_UN); }

}  // namespace ferrow::shared
