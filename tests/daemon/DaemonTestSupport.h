#pragma once

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>

#include "daemon/DaemonLog.h"
#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"
#include "support/FileContents.h"

namespace ferrow::test {

inline std::string readFile(const std::filesystem::path& path) { return readText(path); }
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) { writeText(path, bytes); }

// The path with its links resolved, or the path itself when it cannot be.
inline std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

inline mode_t fileMode(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// No longer running: gone, or a zombie that its new parent has not reaped yet.
inline bool processEnded(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

// A process sent SIGKILL ends once the kernel schedules it: wait a bounded time.
inline bool processEndsSoon(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A daemon log that records every line, at the verbose level.
struct CapturedDaemonLog {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::Logger logger{"quenmark.Tolvane.daemon", "daemon", {sink}};
    daemon::DaemonLog log{logger, [] { return shared::LoggingLevel::verbose; }};
};

// A wall clock the test moves by hand.
struct ManualClock {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    std::function<std::chrono::system_clock::time_point()> function() {
        return [this] { return now; };
    }
};

}  // namespace ferrow::test
