#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon/DaemonLog.h"

namespace ferrow::daemon {

// Empties the system resolver's cache after a change of what is blocked:
// runs `resolvectl flush-caches` (fixed argument list, no shell, standard
// streams on /dev/null) through ProcessRunner when resolvectl is installed,
// and stops it when it takes longer than the time limit. Nothing happens
// without the tool.
class DnsCacheFlusher {
public:
    static std::vector<std::filesystem::path> defaultTools();
    static constexpr std::chrono::milliseconds defaultTimeLimit{5000};

    // The first executable of `candidates` is run with the single argument "flush-caches".
    explicit DnsCacheFlusher(const DaemonLog& log, std::vector<std::filesystem::path> candidates = defaultTools(),
                             std::chrono::milliseconds timeLimit = defaultTimeLimit);

    // Returns once the tool has exited or been killed; never fails.
    void flushDNSCache() const;

    struct Run {
        std::string tool;  // empty: no tool installed
        int launchError = 0;
        bool timedOut = false;
    };
    // Runs the tool without logging; for callers with log lines of their own.
    Run run() const;

private:
    const DaemonLog& log_;
    std::vector<std::filesystem::path> candidates_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace ferrow::daemon
