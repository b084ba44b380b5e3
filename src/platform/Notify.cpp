/*
 * Passes event names between processes through files in one directory: post() opens, marks and
 * closes a file, and a watcher thread hands the file's name to the sink. The thread runs
 * watchLoop() on inotify events or pollLoop() on differences between two scans, and both end in
 * deliver(). mutex_ guards the sink, the descriptors and the thread handle. stopWatching() signals
 * an eventfd, joins the thread and only then closes the descriptors it was polling.
 */
#include "platform/Notify.h"

#include <cerrno>
#include <dirent.h>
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
    // True only when the directory was created, so an existing one keeps its mode. The chmod is
    // needed because the umask cuts the mode given at creation.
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
    // Unsigned, so bytes from 0x80 up, as in UTF-8 names, pass; as negative chars they would fall
    // below 0x21.
    for (unsigned char c : name) {
        if (c == '/' || c < 0x21 || c == 0x7F) return false;
    }
    return true;
}

void Notify::post(const std::string& name) const {
    if (!isValidName(name)) throw std::invalid_argument("invalid notification name: " + name);
    std::filesystem::path path = directory_ / name;
    // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK makes a FIFO without a
    // reader fail instead of blocking the post.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0664);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open(" + path.string() + ")");
    struct stat info {};
    // Keep the file group-writable so that every member of the group can post.
    const bool stated = ::fstat(fd, &info) == 0;
    // A umask of 022 turns the requested 0664 into 0644. The owner's post repairs it, since other
    // ordinary users may not change the mode.
    if (stated && info.st_uid == ::geteuid() && (info.st_mode & 0777) != 0664) {
        ::fchmod(fd, 0664);
    }
    // Starting from an empty file, 256 posts leave 256 bytes; the next one truncates and writes,
    // leaving 1.
    if (stated && S_ISREG(info.st_mode)) {
        // One byte per post for a polling watcher; emptied again now and then.
        // Not logged when it fails (a full disk would log every post): the
        // close below still reaches every inotify watcher.
        if (info.st_size >= maxFileSize) (void)::ftruncate(fd, 0);
        (void)!::write(fd, "\n", 1);
    }
    ::close(fd);
}

void Notify::startWatching(Sink sink) {
    std::lock_guard lock(mutex_);
    // A running watcher keeps its mode, inotify or polling, and only gets the new sink.
    if (watcher_.joinable()) {
        sink_ = std::move(sink);
        return;
    }
    // The per-user limits on inotify instances and watches are shared by every
    // program of the user: once they are used up, poll instead.
    auto failed = [&](const char* what, int error) {
        if (error != EMFILE && error != ENFILE && error != ENOSPC && error != ENOMEM) {
            throw std::system_error(error, std::generic_category(),
                                    std::string("inotify ") + what + " for " + directory_.string());
        }
        logger_.error("No inotify %s left (%s): polling %s every %lld ms", what, std::strerror(error),
                      directory_.c_str(), static_cast<long long>(defaultPollInterval.count()));
        startPollingLocked(std::move(sink), defaultPollInterval);
    };
    int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotifyFd < 0) return failed("instance", errno);
    if (::inotify_add_watch(inotifyFd, directory_.c_str(), IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        // Saved because close() may overwrite errno.
        int error = errno;
        ::close(inotifyFd);
        return failed("watch", error);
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
        // Moved out so that the join runs without the mutex: deliver() takes it, and joining under
        // it could deadlock.
        watcher = std::move(watcher_);
    }
    watcher.join();
    std::lock_guard lock(mutex_);
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    ::close(stopFd_);
    inotifyFd_ = stopFd_ = -1;
    sink_ = nullptr;
}

void Notify::watchLoop(int inotifyFd, int stopFd) {
    // Room for 16 events with the longest name: 16 * (16 + 256) = 4352 bytes. The alignment lets
    // the events be read in place.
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
            // Advanced before the checks, because some of them continue the loop. `len` includes
            // the zero padding after the name: a header of 16 and a `len` of 16 lead from offset 0
            // to 32.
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
            deliver(std::string(event->name, ::strnlen(event->name, event->len)));
        }
    }
}

// Calls a copy outside the lock, so a sink can replace itself through startWatching(), and
// replacing it does not wait for a slow call.
void Notify::deliver(const std::string& name) {
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink) sink(name);
}

void Notify::startPolling(Sink sink, std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    if (watcher_.joinable()) {
        sink_ = std::move(sink);
        return;
    }
    startPollingLocked(std::move(sink), interval);
}

// Needs mutex_ held by the caller: startWatching() falls back to it while already holding that
// non-recursive lock.
void Notify::startPollingLocked(Sink sink, std::chrono::milliseconds interval) {
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    // Taken here, so that a post made once this returns is a change.
    std::map<std::string, Stamp> seen = scan();
    sink_ = std::move(sink);
    inotifyFd_ = -1;
    stopFd_ = stopFd;
    watcher_ = std::thread([this, stopFd, interval, seen = std::move(seen)]() mutable {
        pollLoop(stopFd, interval, std::move(seen));
    });
}

std::map<std::string, Notify::Stamp> Notify::scan() const {
    std::map<std::string, Stamp> stamps;
    DIR* dir = ::opendir(directory_.c_str());
    if (dir == nullptr) return stamps;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isValidName(name)) continue;
        struct stat info {};
        // Links and other non-regular entries are left out, as is a file removed since readdir()
        // named it.
        if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        stamps[name] = Stamp{info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size, info.st_ino};
    }
    ::closedir(dir);
    return stamps;
}

void Notify::pollLoop(int stopFd, std::chrono::milliseconds interval, std::map<std::string, Stamp> seen) {
    bool unreadable = false;
    for (;;) {
        pollfd stop{stopFd, POLLIN, 0};
        // Doubles as the interval timer: 0 means the time is up, and any other result except EINTR
        // ends the thread.
        const int ready = ::poll(&stop, 1, static_cast<int>(interval.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0) return;
        std::error_code error;
        // A missing directory would scan as empty and replace `seen`; on its return every old file
        // would look new. Skipping the round keeps the old stamps.
        if (!std::filesystem::is_directory(directory_, error)) {
            if (!unreadable) logger_.error("Notification directory %s cannot be read", directory_.c_str());
            unreadable = true;
            continue;
        }
        unreadable = false;
        std::map<std::string, Stamp> now = scan();
        for (const auto& [name, stamp] : now) {
            auto before = seen.find(name);
            // Several posts within one interval give one call: a size going from 4 to 7 is a
            // single difference. A deleted file gives none.
            if (before == seen.end() || !(before->second == stamp)) deliver(name);
        }
        seen = std::move(now);
    }
}

}  // namespace ferrow::platform
