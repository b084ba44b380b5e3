/*
 * Runs one background thread that reports changes to a fixed list of files. The thread alternates
 * between two loops: watchLoop sleeps on inotify and gathers events into bursts, while pollLoop
 * compares snapshots at an interval and tries inotify again each round. `watching_` tells run()
 * which loop comes next, and a snapshot carries the files' last known state into the comparing
 * one. An eventfd that stop() writes ends either loop. Apart from start() before the thread exists
 * and stop() after the join, the inotify descriptor and `watches_` belong to that thread, so they
 * need no lock.
 */
#include "daemon/ResolverWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ferrow::daemon {

namespace {

// A program that replaces a file by renaming another over it shows as IN_MOVED_TO, one that writes
// in place as IN_CLOSE_WRITE once it closes the file. IN_ONLYDIR makes the watch fail if the
// folder has become something else since it was looked up.
constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Bytes of a file a comparison reads; size and times stand for the rest.
constexpr size_t comparedBytes = 64 * 1024;

// The errors of inotify that mean root's share of it is used up.
bool isExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOSPC || error == ENOMEM; }

std::string describe(int error) { return std::system_category().message(error); }

}  // namespace

ResolverWatcher::ResolverWatcher(Options options, Handler handler, const DaemonLog& log)
    : options_(std::move(options)), handler_(std::move(handler)), log_(log) {}

ResolverWatcher::~ResolverWatcher() { stop(); }

// A second call while the thread runs does nothing. The watch or the first snapshot is made before
// the thread starts, so a change between here and the thread's first wait is still found.
void ResolverWatcher::start() {
    if (thread_.joinable()) return;
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    std::string why;
    if (openWatch(why)) {
        watching_ = true;
    } else {
        startSnapshot_ = snapshot();
        startComparing(why);
    }
    thread_ = std::thread([this] { run(); });
}

// Must not be called from the handler: that runs on the thread joined here, and a thread cannot
// join itself. Afterwards start() may be called again.
void ResolverWatcher::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        // Nobody reads the eventfd, so it stays readable and whichever loop runs next sees it,
        // even when the stop comes during a handler call.
        [[maybe_unused]] ssize_t written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    // The descriptors are closed only after the join, as the thread polls them until it ends.
    closeWatch();
    if (stop_ >= 0) ::close(stop_);
    stop_ = -1;
}

// Logs the switch to comparing. Later failed attempts in pollLoop drop their reason, which keeps
// the log to one line per loss.
void ResolverWatcher::startComparing(const std::string& why) {
    watching_ = false;
    log_.error("Cannot watch the resolver's files (" + why + "): comparing them every " +
               std::to_string(options_.pollInterval.count()) + " ms until inotify can be had again");
}

bool ResolverWatcher::openWatch(std::string& why) {
    inotify_ = options_.openInotify ? options_.openInotify() : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        // errno is saved first, because building the message can change it.
        const int error = errno;
        inotify_ = -1;
        why = "no inotify instance: " + describe(error);
        return false;
    }
    if (!arm(why)) {
        closeWatch();
        return false;
    }
    return true;
}

void ResolverWatcher::closeWatch() {
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
    watches_.clear();
}

// Builds the new map beside the old one. Adding a folder that is already watched returns the same
// descriptor, so files in one folder share an entry and unchanged folders keep their watch. After
// false the map is partial, and the callers close the whole watch.
bool ResolverWatcher::arm(std::string& why) {
    std::map<int, std::pair<std::filesystem::path, std::set<std::string>>> watches;
    bool complete = true;
    for (const auto& file : options_.files) {
        std::filesystem::path folder = file.parent_path();
        std::string name = file.filename().string();
        std::error_code error;
        // Climbs to the nearest existing folder and watches for the next step down. For
        // /etc/NetworkManager/conf.d/zz-ferrow.conf without conf.d, the folder becomes
        // /etc/NetworkManager and the name "conf.d"; once that is created, the next arm() moves
        // down into it. The climb ends at the root, which has no relative path.
        while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path()) {
            name = folder.filename().string();
            folder = folder.parent_path();
        }
        int watch = ::inotify_add_watch(inotify_, folder.c_str(), folderEvents);
        if (watch < 0) {
            const int failure = errno;
            if (isExhaustion(failure)) {
                why = "no inotify watch for " + folder.string() + ": " + describe(failure);
                complete = false;
                break;
            }
            log_.error("Cannot watch " + folder.string() + ": " + describe(failure));
            continue;
        }
        auto& entry = watches[watch];
        entry.first = folder;
        entry.second.insert(name);
    }
    for (const auto& [watch, entry] : watches_) {
        // The removal queues an IN_IGNORED event for this descriptor. It is read after the map is
        // replaced, finds no entry and so starts no new burst.
        if (!watches.count(watch)) ::inotify_rm_watch(inotify_, watch);
    }
    watches_ = std::move(watches);
    return complete;
}

ResolverWatcher::Stamp ResolverWatcher::stampOf(const std::filesystem::path& file) {
    Stamp stamp;
    struct stat info {};
    // lstat looks at a link itself, not at its target. Any failure counts as "not there".
    if (::lstat(file.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.mode = info.st_mode;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedSeconds = info.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = info.st_mtim.tv_nsec;
    stamp.changedSeconds = info.st_ctim.tv_sec;
    stamp.changedNanoseconds = info.st_ctim.tv_nsec;
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        stamp.content = std::filesystem::read_symlink(file, error).string();
    } else if (S_ISREG(info.st_mode)) {
        // A rewrite of the same size within one tick of the file clock shows in the bytes.
        int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A file that cannot be opened keeps empty content and is still compared by its other
        // fields.
        if (fd >= 0) {
            stamp.content.resize(comparedBytes);
            ssize_t length = ::read(fd, stamp.content.data(), stamp.content.size());
            stamp.content.resize(length > 0 ? static_cast<size_t>(length) : 0);
            ::close(fd);
        }
    }
    return stamp;
}

ResolverWatcher::Snapshot ResolverWatcher::snapshot() const {
    Snapshot stamps;
    stamps.reserve(options_.files.size());
    for (const auto& file : options_.files) stamps.push_back(stampOf(file));
    return stamps;
}

std::optional<std::string> ResolverWatcher::firstChange(const Snapshot& before, const Snapshot& after) const {
    for (size_t i = 0; i < options_.files.size() && i < before.size() && i < after.size(); ++i) {
        if (!(before[i] == after[i])) return options_.files[i].string();
    }
    return std::nullopt;
}

// The first handler call carries an empty name, as no file has changed yet. The start snapshot
// dates from before that call, so while comparing, what the handler writes there counts as a
// change.
void ResolverWatcher::run() {
    handler_("");
    Snapshot seen = std::move(startSnapshot_);
    for (;;) {
        if (watching_) {
            if (!watchLoop(seen)) return;
        } else {
            // `seen` may be moved away: pollLoop returns true only with `watching_` set, and
            // watchLoop fills `seen` anew before it returns true.
            if (!pollLoop(std::move(seen))) return;
        }
    }
}

bool ResolverWatcher::pollLoop(Snapshot seen) {
    for (;;) {
        pollfd stop{stop_, POLLIN, 0};
        // The wait for the stop event doubles as the interval: 0 means that it has passed,
        // anything else but an interruption ends the thread.
        const int ready = ::poll(&stop, 1, static_cast<int>(options_.pollInterval.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0) return false;
        std::string why;
        const bool watched = openWatch(why);
        // Compared after the watch is in place: a change in between is not lost.
        Snapshot now = snapshot();
        auto changed = firstChange(seen, now);
        seen = std::move(now);
        if (watched) {
            watching_ = true;
            log_.warning("Watching the resolver's files again");
        }
        if (changed) handler_(*changed);
        if (watched) return true;
    }
}

// Gathers events into a burst and calls the handler once at its end. With a settle of 100 ms and a
// longest burst of 1000 ms, events at 0, 50 and 100 ms lead to a call at 200 ms; events that keep
// coming every 50 ms lead to one at 1000 ms.
bool ResolverWatcher::watchLoop(Snapshot& seen) {
    using Clock = std::chrono::steady_clock;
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
            // A time already past must give 0, since poll takes a negative timeout as no limit.
            timeout = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            closeWatch();
            seen = snapshot();
            startComparing("waiting for changes failed: " + describe(error));
            return true;
        }
        // Stopping drops a burst that is still pending, without a handler call.
        if (ready > 0 && fds[1].revents) return false;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            ssize_t length;
            // Reads until the queue is empty, which relies on a non-blocking descriptor: a
            // blocking one would hang here, deaf to the stop event.
            while ((length = ::read(inotify_, buffer, sizeof buffer)) > 0) {
                for (char* at = buffer; at < buffer + length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    // An overflow means that events were dropped, so any file may have changed. It
                    // belongs to no watch and leaves `changed` as it was.
                    bool relevant = (event->mask & IN_Q_OVERFLOW) != 0;
                    auto found = watches_.find(event->wd);
                    if (found != watches_.end()) {
                        const auto& [folder, names] = found->second;
                        // The folder itself went away or moved, so its watch no longer leads to
                        // the files and must be made again.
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
                    // Set by the first event alone, while `quietAt` moves on with each one; this
                    // is what bounds the burst.
                    if (!pending) burstEnd = now + options_.longestBurst;
                    pending = true;
                    quietAt = now + options_.settle;
                }
            }
        }
        if (pending && Clock::now() >= std::min(quietAt, burstEnd)) {
            pending = false;
            // Folders may have come or gone: watch what leads to the files now.
            std::string why;
            // Arming comes before the handler call, so changes made during that call are queued
            // and handled as a burst of their own.
            if (!arm(why)) {
                // From here on the comparisons see what changes, the handler's own work included.
                closeWatch();
                seen = snapshot();
                startComparing(why);
                handler_(changed);
                return true;
            }
            handler_(changed);
        }
    }
}

}  // namespace ferrow::daemon
