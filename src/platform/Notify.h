#pragma once

#include <filesystem>
#include <functional>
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

    // Adds the watch before returning, so a post made afterwards by any process
    // (this one included) reaches the sink. The sink runs on the watcher thread.
    // Throws std::system_error when inotify cannot be set up.
    void startWatching(Sink sink);
    void stopWatching();

private:
    void watchLoop(int inotifyFd, int stopFd);

    std::filesystem::path directory_;
    Logger logger_;
    std::mutex mutex_;
    Sink sink_;
    int inotifyFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};

}  // namespace ferrow::platform
