#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "platform/DesktopEntryIndex.h"
#include "platform/ProcessIdentity.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"
#include "platform/TrafficSource.h"
#include "shared/StatsDatabase.h"

namespace ferrow::daemon {

// Samples per-application traffic every poll interval: reads the cumulative
// per-process byte counters of the traffic source, subtracts the previous
// sample's, and records the increments per application with the statistics
// database. An application is the canonical path of its executable; a
// process is known by its pid and start time, so a reused pid never carries
// an old identity. The first sample only sets the baselines.
class AppNetworkMonitor {
public:
    static constexpr const char* queueLabel = "quenmark.Tolvane.AppNetworkMonitor";
    static constexpr size_t pathCacheCapacity = 4096;

    struct Counters {
        int64_t rx = 0;
        int64_t tx = 0;
        bool operator==(const Counters&) const = default;
    };
    using Snapshot = std::map<std::string, Counters>;  // by process key "<name>.<pid>"

    struct AppIdentity {
        std::string signingId;
        std::optional<std::string> displayName;
        std::optional<std::string> bundleIdentifier;
    };

    // Throws on a failed read.
    using Source = std::function<platform::TrafficSource::Sample()>;

    AppNetworkMonitor(Source source, shared::StatsDatabase& database, ConfigService& configService,
                      const DaemonLog& log, platform::DesktopEntryIndex names = platform::DesktopEntryIndex());
    ~AppNetworkMonitor();
    AppNetworkMonitor(const AppNetworkMonitor&) = delete;
    AppNetworkMonitor& operator=(const AppNetworkMonitor&) = delete;

    // Takes the interval from daemon-config.json; 0 leaves sampling off.
    void start();
    // Queued; 0 stops sampling, other values restart the timer with that period.
    void updateInterval(int64_t seconds);
    void stop();
    // One sample on the monitor's queue; returns when it is done.
    void sampleNow();

    // The snapshot of a sample's text; nothing (and the header in
    // `badHeader`) when the header lacks "bytes_in" or "bytes_out".
    static std::optional<Snapshot> parse(std::string_view text, std::string* badHeader = nullptr);
    // The pid after the last dot of a process key; 0 when there is none.
    static pid_t processID(std::string_view key);

private:
    void scheduleTimer();
    void sample();
    std::string signingIdentifier(pid_t pid, const std::unordered_map<pid_t, uint64_t>& startTimes);
    AppIdentity resolveAppIdentity(const std::string& path);

    Source source_;
    shared::StatsDatabase& database_;
    ConfigService& configService_;
    const DaemonLog& log_;
    platform::DesktopEntryIndex names_;
    platform::ProcessIdentity identities_;
    std::chrono::seconds pollInterval_{10};
    Snapshot previousSnapshot_;
    std::unordered_map<std::string, std::string> pathToSigningId_;
    platform::SerialQueue queue_{queueLabel};
    platform::SteadyTimer timer_{queue_};
};

}  // namespace ferrow::daemon
