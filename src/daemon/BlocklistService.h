#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/DaemonLog.h"
#include "platform/ProcessRunner.h"
#include "platform/SerialQueue.h"

namespace ferrow::daemon {

// Runs the installed updater, one run at a time, and reports each request's
// outcome exactly once. The updater must be a regular file owned by root
// (or, when the daemon does not run as root, by the daemon's user) that
// neither its group nor others may write, in a directory with the same
// properties; it runs with a fixed argument vector in the support folder,
// under ProcessRunner's time limit.
class BlocklistService {
public:
    using Completion = std::function<void(bool success, std::optional<std::string> message)>;

    static constexpr const char* alreadyRunningText = "Update already in progress";
    static constexpr const char* notFoundText = "Updater binary not found";
    static constexpr const char* untrustedText = "Updater binary failed the ownership check";
    static constexpr const char* stoppedText = "Update stopped because the daemon is stopping";
    static constexpr const char* queueLabel = "quenmark.Tolvane.BlocklistService.watchdog";

    struct Options {
        std::filesystem::path updaterPath;
        std::filesystem::path supportDir;
        std::filesystem::path runDir;
        // Passed on to the updater as --base-url and --ca-file when set.
        std::optional<std::string> baseUrl;
        std::optional<std::filesystem::path> caFile;
        std::chrono::seconds timeLimit{900};
        std::chrono::milliseconds gracePeriod{2000};
        size_t outputLimit = 64 * 1024;  // bytes kept of each output stream
        size_t messageLimit = 2048;      // bytes of standard error passed on
    };

    BlocklistService(Options options, const DaemonLog& log);
    // Stops a run in progress and waits for it.
    ~BlocklistService();
    BlocklistService(const BlocklistService&) = delete;
    BlocklistService& operator=(const BlocklistService&) = delete;

    // Returns at once. The completion runs on the caller's thread when the
    // request is refused at once, otherwise on the service's run thread.
    void runUpdate(bool force, Completion completion);
    // The same without a completion: a refusal is not reported.
    void runUpdate(bool force);

    // Ends a run in progress (SIGTERM to its process group, SIGKILL after
    // the grace period) and refuses later requests. Returns once the run's
    // process is gone.
    void stop();
    bool isRunning() const;

    // Why the file may not be run; nothing when it may.
    static std::optional<std::string> checkExecutable(const std::filesystem::path& path);
    // Standard error as it reaches the client: undecodable UTF-8 gives "",
    // control characters other than line feed and tab are dropped, and the
    // text is cut to `limit` bytes at a character boundary.
    static std::string clientText(std::string_view bytes, size_t limit);

private:
    void runUpdater(bool force, const Completion& completion);
    void finish(const Completion& completion, bool success, std::optional<std::string> message);

    Options options_;
    const DaemonLog& log_;
    mutable std::mutex stateLock_;
    bool isRunning_ = false;
    bool stopped_ = false;
    std::shared_ptr<platform::ProcessRunner> current_;
    platform::SerialQueue queue_{queueLabel};  // last: stopped before the state above goes
};

}  // namespace ferrow::daemon
