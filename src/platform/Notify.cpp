#include "platform/Notify.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::platform {

Notify::Notify(const std::filesystem::path& runDir, Logger logger)
    : directory_(runDir / "notify"), logger_(std::move(logger)) {
    std::error_code error;
    if (std::filesystem::create_directories(directory_, error)) {
        ::chmod(directory_.c_str(), 0775);
    } else if (error) {
        logger_.error("Failed to create notification directory %s: %s", directory_.c_str(),
                      error.message().c_str());
    }
}

Notify::~Notify() { stopWatching(); }

bool Notify::isValidName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '/' || c < 0x21 || c == 0x7F) return false;
    }
    return true;
}

void Notify::post(const std::string& name) const {
    if (!isValidName(name)) throw std::invalid_argument("invalid notification name: " + name);
    std::filesystem::path path = directory_ / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0664);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open(" + path.string() + ")");
    struct stat info {};
    // Keep the file group-writable so that every member of the group can post.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0777) != 0664) {
        ::fchmod(fd, 0664);
    }
    ::close(fd);
}

void Notify::startWatching(Sink sink) {
    std::lock_guard lock(mutex_);
    if (watcher_.joinable()) {
        sink_ = std::move(sink);
        return;
    }
    int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotifyFd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    if (::inotify_add_watch(inotifyFd, directory_.c_str(), IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        int error = errno;
        ::close(inotifyFd);
        throw std::system_error(error, std::generic_category(), "inotify_add_watch(" + directory_.string() + ")");
    }
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        int error = errno;
        ::close(inotifyFd);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    sink_ = std::move(sink);
    inotifyFd_ = inotifyFd;
    stopFd_ = stopFd;
    watcher_ = std::thread([this, inotifyFd, stopFd] { watchLoop(inotifyFd, stopFd); });
}

void Notify::stopWatching() {
    std::thread watcher;
    {
        std::lock_guard lock(mutex_);
        if (!watcher_.joinable()) return;
        uint64_t one = 1;
        ssize_t written = ::write(stopFd_, &one, sizeof one);
        (void)written;
        watcher = std::move(watcher_);
    }
    watcher.join();
    std::lock_guard lock(mutex_);
    ::close(inotifyFd_);
    ::close(stopFd_);
    inotifyFd_ = stopFd_ = -1;
    sink_ = nullptr;
}

void Notify::watchLoop(int inotifyFd, int stopFd) {
    alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + 256)];
    for (;;) {
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            logger_.error("Notification watch failed: %s", std::strerror(errno));
            return;
        }
        if (fds[1].revents) return;
        ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            logger_.error("Reading notification events failed: %s", std::strerror(errno));
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                logger_.error("Notification queue overflowed; events were lost");
                continue;
            }
            if (event->mask & IN_IGNORED) {
                logger_.error("Notification directory %s is no longer watched", directory_.c_str());
                return;
            }
            if (event->len == 0) continue;
            std::string name(event->name, ::strnlen(event->name, event->len));
            Sink sink;
            {
                std::lock_guard lock(mutex_);
                sink = sink_;
            }
            if (sink) sink(name);
        }
    }
}

}  // namespace ferrow::platform
