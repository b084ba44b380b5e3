#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "daemon/DaemonLog.h"
#include "platform/ProcessRunner.h"

namespace ferrow::daemon {

// Puts the effect of the stored network configurations back when something
// may have undone it or a trusted network was left, by running
// `ferrow-helper reapply-configurations` (the helper owns the resolver and
// the units): only while there is something to put back, the DNS
// configuration stored as on or configurations switched off for a trusted
// network. One run at a time; every line the helper prints about what it did
// is logged with the reason.
class ConfigurationReapplier {
public:
    struct Options {
        std::filesystem::path helper;
        std::filesystem::path supportDir;
        std::chrono::milliseconds timeLimit{60000};
    };

    ConfigurationReapplier(Options options, const DaemonLog& log);

    // Whether the stored configurations have an effect to keep.
    bool needed() const;
    // Runs the helper when needed(); `reason` goes into the log lines. Never throws.
    void reapply(const std::string& reason);
    // Ends a run in progress; later runs do not start.
    void cancel();

private:
    Options options_;
    const DaemonLog& log_;
    std::mutex runMutex_;  // one run at a time
    std::mutex currentMutex_;
    platform::ProcessRunner* current_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace ferrow::daemon
