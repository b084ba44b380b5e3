#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Logger.h"

namespace ferrow::platform {

// System-wide named events without payload: one empty file per name in
// <run-dir>/notify/. Posting opens the file for writing and closes it; a
// watching process has one inotify watch on the directory and receives the
// name of every closed-after-write file. Bursts of one name may coalesce.
// Where no inotify instance or watch is left (a per-user limit), the watcher
// polls the directory instead: every post also appends one byte, so that a
// post shows as a change of the file even within one timestamp tick.
class Notify {
public:
    using Sink = std::function<void(const std::string& name)>;

    // Creates <runDir>/notify (mode 0775) when it is missing.
    Notify(const std::filesystem::path& runDir, Logger logger);
    ~Notify();
    Notify(const Notify&) = delete;
    Notify& operator=(const Notify&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    // A name is one path component of printable characters, at most 255 bytes.
    static bool isValidName(std::string_view name);

    // Throws std::invalid_argument for an invalid name and std::system_error
    // when the event file cannot be opened.
    void post(const std::string& name) const;

    static constexpr std::chrono::milliseconds defaultPollInterval{1000};
    // A posted file is emptied once it holds this many marks.
    static constexpr int64_t maxFileSize = 256;

    // Adds the watch before returning, so a post made afterwards by any process
    // (this one included) reaches the sink. The sink runs on the watcher thread.
    // Falls back to polling when the inotify limits are reached; throws
    // std::system_error for any other failure.
    void startWatching(Sink sink);
    // Polls the directory every `interval` instead of using inotify. Posts made
    // after it returns reach the sink within about one interval.
    void startPolling(Sink sink, std::chrono::milliseconds interval = defaultPollInterval);
    void stopWatching();

private:
    // What a poll compares: a post changes the size, the time or both.
    struct Stamp {
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        int64_t size = 0;
        uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    void startPollingLocked(Sink sink, std::chrono::milliseconds interval);
    void watchLoop(int inotifyFd, int stopFd);
    void pollLoop(int stopFd, std::chrono::milliseconds interval, std::map<std::string, Stamp> seen);
    std::map<std::string, Stamp> scan() const;
    void deliver(const std::string& name);

    std::filesystem::path directory_;
    Logger logger_;
    std::mutex mutex_;
    Sink sink_;
    int inotifyFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};

}  // namespace ferrow::platform
