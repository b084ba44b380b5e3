#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "daemon/AppNetworkMonitor.h"
#include "daemon/AuthService.h"
#include "daemon/BlocklistService.h"
#include "daemon/ConfigService.h"
#include "daemon/ConfigurationReapplier.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonService.h"
#include "daemon/DnsCacheFlusher.h"
#include "daemon/EnsureInstalledLoop.h"
#include "daemon/PinAttemptLimiter.h"
#include "daemon/PinCallers.h"
#include "daemon/PinCheckStage.h"
#include "daemon/ResolverWatcher.h"
#include "daemon/StatsRollupService.h"
#include "daemon/TrustedNetworkMonitor.h"
#include "daemon/UninstallCleanupService.h"
#include "platform/NetworkManagerWifiReader.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/Notify.h"
#include "platform/RpcServer.h"
#include "platform/SerialQueue.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/SharedConfig.h"
#include "shared/StatsDatabase.h"
#include "shared/TolvaneDaemonServer.h"

namespace ferrow::daemon {

// The daemon process wired together: log, configuration services, the
// protocol service and its Unix-socket listener with the peer check, the
// blocklist service and its ensure-installed loop, traffic sampling, the
// statistics roll-up, the uninstall clean-up, the watch on the resolver's
// files that has the helper point names back at the DNS proxy, and the end
// of trust when the machine leaves a trusted network.
class Daemon {
public:
    struct Options {
        std::filesystem::path supportDir;
        std::filesystem::path runDir;
        std::filesystem::path logDir = DaemonLog::defaultDirectory;
        // Executables whose processes may connect (compared by device and inode).
        std::vector<std::filesystem::path> allowedClients;
        std::string clientGroup = "ferrow";
        // The installed updater, run by the blocklist service.
        std::filesystem::path updaterPath = "/usr/lib/ferrow/FerrowUpdater";
        std::chrono::seconds updaterTimeLimit{900};
        // The distribution server and its CA for the updater; its defaults when unset.
        std::optional<std::string> updaterBaseUrl;
        std::optional<std::filesystem::path> updaterCaFile;
        std::chrono::seconds firstCheckDelay{60};
        // How long a write of config.json waits for another writer's lock.
        std::chrono::milliseconds lockWaitLimit = shared::SharedConfig::defaultLockWaitLimit;
        // The application's install location, the only path uninstalling removes.
        std::optional<std::filesystem::path> appInstallPath;
        std::filesystem::path unitDir = "/etc/systemd/system";
        std::filesystem::path serviceManager = "/usr/bin/systemctl";
        // dpkg's database: an application the ferrow package lists is removed with the package.
        std::filesystem::path packageAdminDir = "/var/lib/dpkg";
        std::filesystem::path transientRunner = "/usr/bin/systemd-run";
        // The D-Bus system bus on which NetworkManager tells the current Wi-Fi network.
        std::string systemBusAddress = platform::NetworkManagerWifiReader::systemBusAddress;
        // The helper that puts the network configurations' effect back, and
        // the root below which the resolver's files are watched.
        std::filesystem::path helperPath = "/usr/lib/ferrow/ferrow-helper";
        std::filesystem::path systemRoot = "/";
        // The accounts' subordinate uids, whose wrong PINs count as their accounts'.
        std::filesystem::path subordinateIds = "/etc/subuid";
        // How often a first config.json that could not be written is tried
        // again whatever happened meanwhile (room returning to the support
        // folder's file system tries it at once).
        std::chrono::seconds firstConfigRetryInterval{5};
        // Called once the uninstall clean-up has removed the daemon's own files.
        std::function<void()> onSelfRemoved;
    };
    static constexpr const char* lockFileName = "FerrowDaemon.lock";
    static constexpr const char* daemonUnit = "ferrow-daemon.service";
    static constexpr const char* updaterTimerUnit = "ferrow-updater.timer";
    static constexpr const char* updaterServiceUnit = "ferrow-updater.service";
    static constexpr const char* queueLabel = "quenmark.Tolvane.daemon";
    // How often the support folder's file system is looked at for room while
    // the first config.json waits for it.
    static constexpr std::chrono::milliseconds firstConfigRoomCheckInterval{100};

    // Builds every part; throws std::system_error when the notification
    // directory cannot be watched.
    explicit Daemon(Options options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Takes the single-instance lock, removes the temporaries a killed daemon
    // left, makes sure the query-log ring exists, repairs a damaged
    // config.json and announces the settings in force, starts the services
    // (and the watch that repairs config.json after each announced change)
    // and then listens. Throws std::runtime_error when
    // another daemon holds the lock, std::system_error when it cannot listen.
    void start();
    // Closes the listener (removing its socket), ends an updater run and
    // stops the services. Idempotent.
    void stop();

    DaemonService& service() { return *service_; }
    const DaemonLog& log() const { return *log_; }

private:
    static std::optional<gid_t> lookUpGroup(const std::string& name);
    void removeLeftoverTemporaries();
    // The room left on the support folder's file system for this process:
    // free blocks and free inodes; nothing when it cannot be read.
    struct Room {
        uint64_t blocks = 0;
        uint64_t inodes = 0;
    };
    std::optional<Room> supportRoom() const;
    // Tries the first config.json again on `queue` until it is written: as
    // soon as the support folder's file system has more room than after the
    // last attempt, and every firstConfigRetryInterval whatever the room.
    void retryFirstConfig(platform::SerialQueue& queue);
    void noteFirstConfigFailure();

    Options options_;
    platform::Logger logger_;
    std::unique_ptr<shared::DarwinNotificationCenter> notifications_;
    std::unique_ptr<shared::SharedConfig> sharedConfig_;
    std::unique_ptr<DaemonLog> log_;
    std::unique_ptr<ConfigService> configService_;
    AuthService authService_;
    std::unique_ptr<PinCallers> pinCallers_;
    std::unique_ptr<PinAttemptLimiter> pinAttempts_;
    std::unique_ptr<DnsCacheFlusher> flusher_;
    std::unique_ptr<shared::StatsDatabase> database_;
    // getStatus's own reader: no queued write waits ahead of it.
    std::unique_ptr<shared::StatsDatabase> statsReader_;
    std::unique_ptr<BlocklistService> blocklist_;
    std::unique_ptr<UninstallCleanupService> uninstall_;
    std::unique_ptr<AppNetworkMonitor> networkMonitor_;
    std::unique_ptr<StatsRollupService> rollup_;
    std::unique_ptr<EnsureInstalledLoop> ensureLoop_;
    std::unique_ptr<platform::NetworkPathMonitor> pathMonitor_;
    std::unique_ptr<platform::WifiNetworkReader> wifi_;
    std::unique_ptr<ConfigurationReapplier> reapplier_;
    std::unique_ptr<ResolverWatcher> resolverWatcher_;
    std::unique_ptr<TrustedNetworkMonitor> trustMonitor_;
    std::unique_ptr<shared::ExclusiveFileLock> instanceLock_;
    std::unique_ptr<DaemonService> service_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<shared::TolvaneDaemonServer> server_;
    // PINs derived off the request queue.
    std::unique_ptr<PinCheckStage> pinChecks_;
    std::unique_ptr<platform::RpcServer> rpc_;
    // Announced changes of config.json, for reconcileSharedConfig().
    std::unique_ptr<platform::Notify> configWatch_;
    // While the first config.json could not be written yet.
    std::unique_ptr<platform::SerialQueue> firstConfigRetry_;
    // After the last failed attempt at the first config.json (on its queue).
    std::optional<Room> roomAfterFirstConfigFailure_;
    std::chrono::steady_clock::time_point nextFirstConfigRetry_;
};

}  // namespace ferrow::daemon
