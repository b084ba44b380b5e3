#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/DaemonLog.h"

namespace ferrow::daemon {

// Watches the files that decide where the system's names go (resolv.conf and
// the drop-ins and hooks that keep it ours) through inotify on their folders:
// a file whose folder does not exist yet is watched through the nearest
// folder above it that does. Once right after start, and after each burst of
// changes to a watched name (quiet for `settle`, at most `longestBurst`
// long), it calls the handler with the name that changed last, on its own
// thread, one call at a time.
//
// Root's inotify instances and watches are shared by all its programs: while
// none can be had, it compares the files (kind, identity, size, times, link
// target and contents) every `pollInterval` instead, calls the handler with
// the one that changed, and tries inotify again each time; it logs once when
// it starts comparing and once when it watches again.
class ResolverWatcher {
public:
    struct Options {
        std::vector<std::filesystem::path> files;
        std::chrono::milliseconds settle{100};
        std::chrono::milliseconds longestBurst{1000};
        std::chrono::milliseconds pollInterval{1000};
        // Opens an inotify instance (non-blocking, close-on-exec) or returns
        // -1 with errno set; empty: inotify_init1. Tests replace it.
        std::function<int()> openInotify{};
    };
    using Handler = std::function<void(const std::string& changed)>;

    ResolverWatcher(Options options, Handler handler, const DaemonLog& log);
    ~ResolverWatcher();
    ResolverWatcher(const ResolverWatcher&) = delete;
    ResolverWatcher& operator=(const ResolverWatcher&) = delete;

    // Throws std::system_error only when its stop event cannot be made;
    // without inotify it compares the files.
    void start();
    // Waits for a handler call in progress. Idempotent.
    void stop();
    // Whether inotify watches the files now (false while it compares them).
    bool isWatching() const { return watching_; }

private:
    // What a comparison looks at in one file; `exists` false when it is not there.
    struct Stamp {
        bool exists = false;
        uint32_t mode = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        int64_t changedSeconds = 0;
        int64_t changedNanoseconds = 0;
        std::string content;  // a link's target, or the first bytes of a regular file
        bool operator==(const Stamp&) const = default;
    };
    using Snapshot = std::vector<Stamp>;

    void run();
    // Runs until stopped (false) or until inotify is lost (true), with the
    // files as they were then in `seen`.
    bool watchLoop(Snapshot& seen);
    // Runs until stopped (false) or until inotify is back (true).
    bool pollLoop(Snapshot seen);
    // Opens inotify and watches every file's folder; false when no instance
    // or watch is left (then nothing stays open), with the reason in `why`.
    bool openWatch(std::string& why);
    void closeWatch();
    // Watches the folder of each file, or the nearest one above it; false
    // when a watch could not be had for want of inotify resources.
    bool arm(std::string& why);
    Snapshot snapshot() const;
    static Stamp stampOf(const std::filesystem::path& file);
    // The first file whose stamp differs, or nothing.
    std::optional<std::string> firstChange(const Snapshot& before, const Snapshot& after) const;
    void startComparing(const std::string& why);

    Options options_;
    Handler handler_;
    const DaemonLog& log_;
    int inotify_ = -1;
    int stop_ = -1;
    std::atomic<bool> watching_{false};
    // Taken at start while comparing, so that a change right after start is seen.
    Snapshot startSnapshot_;
    // Watch descriptor: its folder and the names in it that lead to a watched file.
    std::map<int, std::pair<std::filesystem::path, std::set<std::string>>> watches_;
    std::thread thread_;
};

}  // namespace ferrow::daemon
