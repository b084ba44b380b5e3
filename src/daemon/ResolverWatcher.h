#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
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
class ResolverWatcher {
public:
    struct Options {
        std::vector<std::filesystem::path> files;
        std::chrono::milliseconds settle{100};
        std::chrono::milliseconds longestBurst{1000};
    };
    using Handler = std::function<void(const std::string& changed)>;

    ResolverWatcher(Options options, Handler handler, const DaemonLog& log);
    ~ResolverWatcher();
    ResolverWatcher(const ResolverWatcher&) = delete;
    ResolverWatcher& operator=(const ResolverWatcher&) = delete;

    // Throws std::system_error when inotify cannot be set up.
    void start();
    // Waits for a handler call in progress. Idempotent.
    void stop();

private:
    void run();
    // Watches the folder of each file, or the nearest one above it.
    void arm();

    Options options_;
    Handler handler_;
    const DaemonLog& log_;
    int inotify_ = -1;
    int stop_ = -1;
    // Watch descriptor: its folder and the names in it that lead to a watched file.
    std::map<int, std::pair<std::filesystem::path, std::set<std::string>>> watches_;
    std::thread thread_;
};

}  // namespace ferrow::daemon
