#pragma once

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/foundation/IgnoredFileNotice.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/protection/BlocklistUpdateActivity.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "platform/Logger.h"
#include "shared/BlocklistUpdaterStatus.h"
#include "shared/InstalledBlocklistInfo.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

class NotificationManager;
class Preferences;
class Scheduler;
class SystemNotifications;
class WiFiDetector;

// Asks the daemon for blocklist updates (5 s after start, then every
// `blocklistUpdateInterval` seconds, default 21600, on the scheduler, and on
// demand; one request at a time, others dropped), follows the updater's
// record in updater-status.json and keeps the installed blocklist's facts.
// An active record saved more than 900 s ago, or more than 60 s in the
// future, counts as idle; the moment a record crosses either bound the state
// is signalled again (a one-shot on the scheduler, re-armed on every reload).
// Posts the first-install notification. Main thread.
class DaemonBlocklistUpdateService : public BlocklistUpdateService {
    Q_OBJECT
public:
    using SystemNow = std::function<std::chrono::system_clock::time_point()>;
    struct Services {
        std::function<void(bool force, std::function<void(DaemonAck)>)> triggerBlocklistUpdate;
        shared::SharedConfig& config;
        Preferences& preferences;
        Scheduler& scheduler;
        NotificationManager& notifications;
        SystemNotifications* systemNotifications = nullptr;
        WiFiDetector* wifi = nullptr;  // none: a network path is assumed
        SystemNow systemNow = std::chrono::system_clock::now;
    };
    static constexpr double staleActiveStatusInterval = 900;
    static constexpr double futureTolerance = 60;
    static constexpr int64_t defaultCheckInterval = 21600;

    DaemonBlocklistUpdateService(Services services, std::filesystem::path supportDir, platform::Logger logger,
                                 QObject* parent = nullptr);
    ~DaemonBlocklistUpdateService() override;

    BlocklistDownloadStatus downloadStatus() const override;
    void start() override;
    void triggerUpdate(bool force, std::function<void()> done) override;
    std::optional<QDateTime> lastUpdateTime() const override { return lastUpdateTime_; }

    void scheduleCheckTimer();
    void refreshInstalledInfo();
    void reloadStatus();

    const shared::BlocklistUpdaterStatus& updaterStatus() const { return updaterStatus_; }
    shared::BlocklistUpdaterStatus effectiveStatus() const;
    BlocklistUpdateActivity updateActivity() const override;
    bool isTriggering() const { return isTriggering_; }
    bool isChecking() const override;
    bool isDownloading() const override;
    double downloadProgress() const override;
    bool isRunning() const { return isRunning_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    std::optional<QDateTime> lastCheckTime() const override { return lastCheckTime_; }
    const std::optional<QString>& currentVersion() const { return currentVersion_; }
    std::optional<shared::InstalledBlocklistInfo> installedInfo() const override { return installedInfo_; }
    // The interval of the running check timer, in seconds (0 before start).
    int64_t checkInterval() const { return checkInterval_; }

signals:
    void stateChanged();

private:
    void tick();
    bool blocklistReady() const;
    // Arms the one-shot for the next moment the record turns stale or fresh.
    void armStaleTimer();

    Services services_;
    std::filesystem::path supportDir_;
    platform::Logger logger_;
    shared::BlocklistUpdaterStatus updaterStatus_;
    // The files read up to a limit: set aside, they are said once in the log.
    IgnoredFileNotice statusNotice_;
    IgnoredFileNotice manifestNotice_;
    IgnoredFileNotice metadataNotice_;
    bool isTriggering_ = false;
    bool isRunning_ = false;
    std::optional<QDateTime> lastCheckTime_;
    std::optional<QDateTime> lastUpdateTime_;
    std::optional<QString> lastError_;
    std::optional<QString> currentVersion_;
    std::optional<shared::InstalledBlocklistInfo> installedInfo_;
    ScheduledTask checkTimer_;
    ScheduledTask firstCheck_;
    ScheduledTask staleTimer_;
    int64_t checkInterval_ = 0;
    BlocklistDownloadStatus lastDownloadStatus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
