#include "daemon/ResolverWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ferrow::daemon {

namespace {

constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

ResolverWatcher::ResolverWatcher(Options options, Handler handler, const DaemonLog& log)
    : options_(std::move(options)), handler_(std::move(handler)), log_(log) {}

ResolverWatcher::~ResolverWatcher() { stop(); }

void ResolverWatcher::start() {
    if (thread_.joinable()) return;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_ < 0) {
        int error = errno;
        ::close(inotify_);
        inotify_ = -1;
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    arm();
    thread_ = std::thread([this] { run(); });
}

void ResolverWatcher::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
    inotify_ = stop_ = -1;
    watches_.clear();
}

void ResolverWatcher::arm() {
    std::map<int, std::pair<std::filesystem::path, std::set<std::string>>> watches;
    for (const auto& file : options_.files) {
        std::filesystem::path folder = file.parent_path();
        std::string name = file.filename().string();
        std::error_code error;
        while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path()) {
            name = folder.filename().string();
            folder = folder.parent_path();
        }
        int watch = ::inotify_add_watch(inotify_, folder.c_str(), folderEvents);
        if (watch < 0) {
            log_.error("Cannot watch " + folder.string() + ": " + std::system_category().message(errno));
            continue;
        }
        auto& entry = watches[watch];
        entry.first = folder;
        entry.second.insert(name);
    }
    for (const auto& [watch, entry] : watches_) {
        if (!watches.count(watch)) ::inotify_rm_watch(inotify_, watch);
    }
    watches_ = std::move(watches);
}

void ResolverWatcher::run() {
    using Clock = std::chrono::steady_clock;
    handler_("");
    bool pending = false;
    std::string changed;
    Clock::time_point quietAt{};
    Clock::time_point burstEnd{};
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        int timeout = -1;
        if (pending) {
            auto until = std::min(quietAt, burstEnd);
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            log_.error("Watching the resolver failed: " + std::system_category().message(errno));
            return;
        }
        if (fds[1].revents) return;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            ssize_t length;
            while ((length = ::read(inotify_, buffer, sizeof buffer)) > 0) {
                for (char* at = buffer; at < buffer + length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    bool relevant = (event->mask & IN_Q_OVERFLOW) != 0;
                    auto found = watches_.find(event->wd);
                    if (found != watches_.end()) {
                        const auto& [folder, names] = found->second;
                        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                            relevant = true;
                            changed = folder.string();
                        } else if (event->len > 0 && names.count(event->name)) {
                            relevant = true;
                            changed = (folder / event->name).string();
                        }
                    }
                    if (!relevant) continue;
                    auto now = Clock::now();
                    if (!pending) burstEnd = now + options_.longestBurst;
                    pending = true;
                    quietAt = now + options_.settle;
                }
            }
        }
        if (pending && Clock::now() >= std::min(quietAt, burstEnd)) {
            pending = false;
            // Folders may have come or gone: watch what leads to the files now.
            arm();
            handler_(changed);
        }
    }
}

}  // namespace ferrow::daemon
