#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "daemon/BlocklistService.h"
#include "daemon/DaemonLog.h"
#include "daemon/EnsureInstalledState.h"
#include "platform/SerialQueue.h"

namespace ferrow::daemon {

// Keeps a blocklist installed: EnsureInstalledState's decisions carried out
// with one timer and the blocklist service, all on one serial queue. An
// artifact counts as installed only when it opens: blocklist-v4.bin as a
// V4 artifact, blocklist.bin through the legacy reader.
//
// The blocklist service must be stopped before the loop is destroyed, so
// that no run's completion arrives afterwards.
class EnsureInstalledLoop {
public:
    static constexpr const char* queueLabel = "quenmark.Tolvane.BlocklistService.ensure";

    // The one pending check. `fire` may be called on any thread.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void scheduleOnce(std::chrono::seconds delay, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };

    struct Options {
        std::filesystem::path supportDir;
        std::chrono::seconds firstCheckDelay{60};
    };
    using FormatVersion = std::function<int64_t()>;

    // Without a timer, a steady-clock timer on the loop's queue is used.
    EnsureInstalledLoop(Options options, BlocklistService& service, FormatVersion formatVersion, const DaemonLog& log,
                        std::unique_ptr<Timer> timer = nullptr);
    ~EnsureInstalledLoop();
    EnsureInstalledLoop(const EnsureInstalledLoop&) = delete;
    EnsureInstalledLoop& operator=(const EnsureInstalledLoop&) = delete;

    void start();
    // A network path update, from any thread.
    void pathChanged(bool satisfied);
    void stop();

    // Waits until the work queued so far has run, and copies the state.
    EnsureInstalledState state();

    static bool isInstalled(int64_t configuredFormatVersion, const std::filesystem::path& supportDir);

private:
    void apply(const EnsureInstalledState::Decision& decision);
    void check();
    void handleResult(bool success, const std::optional<std::string>& message);

    Options options_;
    BlocklistService& service_;
    FormatVersion formatVersion_;
    const DaemonLog& log_;
    EnsureInstalledState state_;
    std::atomic<bool> stopped_{false};
    platform::SerialQueue queue_{queueLabel};
    std::unique_ptr<Timer> timer_;  // after the queue: a queue timer goes first
};

}  // namespace ferrow::daemon
