#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon/DaemonLog.h"
#include "daemon/DnsCacheFlusher.h"
#include "platform/SerialQueue.h"
#include "shared/UninstallRetention.h"

namespace ferrow::daemon {

// Removes the product on request: disables the updater's timer, empties the
// support folder down to the retention level's keep list, removes the log
// files, flushes the DNS cache and the updater's unit files, and a few
// seconds later removes the application, its own unit file and binaries and
// the then empty support folder, and asks the daemon to end. Everything is
// done by the daemon itself, with argument vectors (no shell); the
// application path must be the configured install location exactly. When
// the application belongs to the installed package, the delayed last step is
// instead the package's removal (purge at complete removal) as a transient
// systemd unit, which outlives the daemon's unit when dpkg stops it.
class UninstallCleanupService {
public:
    using Completion = std::function<void(bool success, std::optional<std::string> message)>;
    static constexpr const char* queueLabel = "quenmark.Tolvane.UninstallCleanup";

    // The package the program files may belong to.
    struct Package {
        std::filesystem::path adminDir;  // dpkg's database as reached here
        std::string name = "ferrow";
        std::string listedAppPath;       // the application as the package lists it
        std::filesystem::path transientRunner = "/usr/bin/systemd-run";
        std::filesystem::path packageTool = "/usr/bin/dpkg";
        // The transient unit starts this much later (0: at once).
        std::chrono::seconds startDelay{0};
    };

    struct Options {
        std::filesystem::path supportDir;
        // Where the application is installed; without it no path is accepted.
        std::optional<std::filesystem::path> appInstallPath;
        std::filesystem::path updaterJobFile;  // the updater's timer unit
        std::string updaterJobLabel = "quenmark.Tolvane.updater";
        std::string updaterUnit = "ferrow-updater.timer";
        std::vector<std::filesystem::path> updaterJobFiles;  // removed after the flush
        std::string daemonUnit = "ferrow-daemon.service";
        std::filesystem::path serviceManager;  // systemctl; empty: none
        std::vector<std::filesystem::path> logFiles;
        std::vector<std::filesystem::path> selfFiles;  // the daemon's unit file and the binaries
        std::chrono::milliseconds selfRemovalDelay{3000};
        std::chrono::milliseconds toolTimeLimit{30000};
        std::optional<Package> package;
    };

    // The daemon's and updater's logs in logDir and the extensions' logs
    // (tolvane-extension.log, ferrow-contentfilter.log) there too, each of the
    // latter also with ".1", ".2", ".3" and ".old".
    static std::vector<std::filesystem::path> defaultLogFiles(const std::filesystem::path& logDir);
    static std::vector<std::string> keepList(shared::UninstallRetention level);

    // onSelfRemoved runs on the service's queue after the last step.
    UninstallCleanupService(Options options, const DaemonLog& log, const DnsCacheFlusher& flusher,
                            std::function<void()> onSelfRemoved);
    ~UninstallCleanupService();
    UninstallCleanupService(const UninstallCleanupService&) = delete;
    UninstallCleanupService& operator=(const UninstallCleanupService&) = delete;

    // Why `appPath` may not be removed; nothing when it is the canonical
    // path of the configured install location (never "/", never a link).
    std::optional<std::string> appPathProblem(const std::string& appPath) const;
    // The package's file list names the application.
    bool appBelongsToPackage() const;
    // The transient unit's command line that removes (level 0: purges) the package.
    std::vector<std::string> packageRemovalCommand(shared::UninstallRetention level) const;

    // Returns at once; the completion runs on the service's queue, once,
    // after every step but the delayed self-removal. The caller has checked
    // the application path.
    void performCleanup(shared::UninstallRetention level, std::filesystem::path appPath, Completion completion);

private:
    struct ToolRun {
        int launchError = 0;
        std::optional<int> exitStatus;
    };
    ToolRun runServiceManager(const std::vector<std::string>& arguments) const;
    void unloadJob(std::vector<std::string>& errors);
    void cleanSupportFolder(shared::UninstallRetention level, std::vector<std::string>& errors);
    void removeLogFiles(std::vector<std::string>& errors);
    void flushDNSCache(std::vector<std::string>& errors);
    void removeFileIfExists(const std::filesystem::path& path, std::vector<std::string>& errors);
    void removeSelf(const std::filesystem::path& appPath);
    void removePackage(shared::UninstallRetention level);

    Options options_;
    const DaemonLog& log_;
    const DnsCacheFlusher& flusher_;
    std::function<void()> onSelfRemoved_;
    platform::SerialQueue queue_{queueLabel};
};

}  // namespace ferrow::daemon
