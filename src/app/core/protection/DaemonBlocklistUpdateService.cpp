/*
 * Asks the daemon for blocklist updates on a timer or on demand, and reports their progress from a
 * status file and the installed blocklist's facts. The constructor reads both; start then adds the
 * periodic check and listens for status notifications. triggerUpdate and those notifications lead
 * to reloadStatus, which refreshes the installed facts when a run has ended. The public answers
 * are worked out from the stored record through effectiveStatus, which treats an outdated active
 * record as idle. Changes are announced through stateChanged, from which the activity and download
 * signals follow.
 */
#include "app/core/protection/DaemonBlocklistUpdateService.h"

#include "app/core/foundation/Clock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/SystemNotifications.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

namespace {

using Phase = shared::BlocklistUpdaterStatus::Phase;

// Rounds down to whole seconds, so 12.9 s becomes 12 s and the time passed to load is never ahead
// of the clock.
shared::BlocklistUpdaterStatus::Date seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time);
}

QDateTime dateTime(std::chrono::system_clock::time_point time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(), Qt::UTC);
}

}  // namespace

// The status and the three notices are built from services_ and supportDir_, so those two must be
// declared before them in the class: members are initialised in declaration order, not in the
// order written here.
DaemonBlocklistUpdateService::DaemonBlocklistUpdateService(Services services, std::filesystem::path supportDir,
                                                           platform::Logger logger, QObject* parent)
    : BlocklistUpdateService(parent),
      services_(std::move(services)),
      supportDir_(std::move(supportDir)),
      logger_(std::move(logger)),
      updaterStatus_(shared::BlocklistUpdaterStatus::load(supportDir_ / shared::BlocklistUpdaterStatus::fileName,
                                                          seconds(services_.systemNow()))),
      statusNotice_(supportDir_ / shared::BlocklistUpdaterStatus::fileName,
                    shared::BlocklistUpdaterStatus::maxFileBytes, shared::BlocklistUpdaterStatus::fileName),
      manifestNotice_(supportDir_ / shared::InstalledBlocklistInfo::v4ManifestFile, format::V4Manifest::maxFileBytes,
                      shared::InstalledBlocklistInfo::v4ManifestFile),
      metadataNotice_(supportDir_ / shared::InstalledBlocklistInfo::v3MetadataFile,
                      shared::InstalledBlocklistInfo::v3MetadataMaxBytes, shared::InstalledBlocklistInfo::v3MetadataFile) {
    statusNotice_.check(logger_);
    refreshInstalledInfo();
    armStaleTimer();
    // Taken once the status and the installed facts are loaded, so the first stateChanged is
    // compared with a real starting value.
    lastDownloadStatus_ = downloadStatus();
    // activityChanged follows each stateChanged, but downloadStatusChanged only a real difference.
    // The new status is stored before the signal, so a nested stateChanged does not announce it
    // twice.
    connect(this, &DaemonBlocklistUpdateService::stateChanged, this, [this] {
        emit activityChanged();
        const BlocklistDownloadStatus status = downloadStatus();
        if (status == lastDownloadStatus_) return;
        lastDownloadStatus_ = status;
        emit downloadStatusChanged();
    });
    if (services_.wifi) {
        // The download status depends on the network path too, so a network change has to bring
        // about the same comparison.
        connect(services_.wifi, &WiFiDetector::networkChanged, this, &DaemonBlocklistUpdateService::stateChanged);
    }
}

DaemonBlocklistUpdateService::~DaemonBlocklistUpdateService() {
    *alive_ = false;
    // The timer callbacks use this object without the alive_ check that the daemon reply makes, so
    // they must be cancelled before it goes.
    checkTimer_.cancel();
    firstCheck_.cancel();
    staleTimer_.cancel();
}

void DaemonBlocklistUpdateService::start() {
    // A second start would connect the notification handler twice and put the first check off
    // again.
    if (isRunning_) return;
    isRunning_ = true;
    const int64_t interval = services_.preferences.integerValue(QStringLiteral("blocklistUpdateInterval")).value_or(0);
    logger_.notice("BlocklistUpdateService started (check interval: %llds)",
                   static_cast<long long>(interval < 1 ? defaultCheckInterval : interval));
    if (services_.systemNotifications) {
        connect(services_.systemNotifications, &SystemNotifications::received, this, [this](const QString& name) {
            if (name == QLatin1String(shared::DarwinNotificationCenter::Name::blocklistUpdaterStatusChanged)) {
                reloadStatus();
            }
        });
    }
    scheduleCheckTimer();
    // An unforced check soon after the start, so that the first one does not wait for a whole
    // interval.
    firstCheck_ = services_.scheduler.schedule(std::chrono::seconds(5), [this] { triggerUpdate(false, {}); });
    emit stateChanged();
}

// The preference is read here and kept in checkInterval_, which tick reuses; a changed preference
// takes effect only when this runs again. A missing value or one below 1, such as 0 or -5, gives
// the default.
void DaemonBlocklistUpdateService::scheduleCheckTimer() {
    checkTimer_.cancel();
    int64_t interval = services_.preferences.integerValue(QStringLiteral("blocklistUpdateInterval")).value_or(0);
    if (interval < 1) interval = defaultCheckInterval;
    checkInterval_ = interval;
    logger_.notice("Scheduling blocklist check every %lld seconds", static_cast<long long>(interval));
    checkTimer_ = services_.scheduler.schedule(std::chrono::seconds(interval), [this] { tick(); });
}

void DaemonBlocklistUpdateService::tick() {
    // Armed again before the check, so the next one is due whether this check is skipped, fails or
    // takes long.
    checkTimer_ = services_.scheduler.schedule(std::chrono::seconds(checkInterval_), [this] { tick(); });
    triggerUpdate(false, {});
}

void DaemonBlocklistUpdateService::triggerUpdate(bool force, std::function<void()> done) {
    // One request at a time. The second caller's completion runs at once and does not wait for the
    // running request, and its `force` is not passed on.
    if (isTriggering_) {
        logger_.info("Already checking for updates, skipping");
        if (done) done();
        return;
    }
    isTriggering_ = true;
    lastError_.reset();
    emit stateChanged();
    logger_.notice("Triggering blocklist update via daemon (force: %d)...", force ? 1 : 0);
    std::weak_ptr<bool> alive = alive_;
    services_.triggerBlocklistUpdate(force, [this, alive, done](DaemonAck result) {
        if (alive.expired()) return;
        if (result.ok()) {
            logger_.notice("Blocklist update completed");
        } else {
            lastError_ = result.error().errorDescription();
            logger_.error("Failed to trigger update: %s", qPrintable(*lastError_));
        }
        // Set after a failure as well: it is the time of the last attempt, not of the last
        // success.
        lastCheckTime_ = dateTime(services_.systemNow());
        emit lastCheckTimeChanged();
        // Read while isTriggering_ is still set, so isChecking does not drop to false before the
        // result of the run is known.
        reloadStatus();
        isTriggering_ = false;
        emit stateChanged();
        if (done) done();
    });
}

void DaemonBlocklistUpdateService::reloadStatus() {
    const shared::BlocklistUpdaterStatus previous = updaterStatus_;
    updaterStatus_ = shared::BlocklistUpdaterStatus::load(supportDir_ / shared::BlocklistUpdaterStatus::fileName,
                                                          seconds(services_.systemNow()));
    statusNotice_.check(logger_);
    const bool ended = updaterStatus_.phase == Phase::complete || updaterStatus_.phase == Phase::upToDate ||
                       updaterStatus_.phase == Phase::failed;
    // A run counts as newly ended if its phase or its start differs. Two runs that both end as
    // upToDate are still told apart by startedAt, while reading the same record twice refreshes
    // nothing.
    if (ended && (updaterStatus_.phase != previous.phase || updaterStatus_.startedAt != previous.startedAt)) {
        const bool wasReady = blocklistReady();
        refreshInstalledInfo();
        // Notifies only when a blocklist appears where there was none; replacing an installed one
        // stays silent. blocklistReady also guarantees that installedInfo_ holds a value here.
        if (blocklistReady() && !wasReady) {
            services_.notifications.sendBlocklistUpdatedNotification(installedInfo_->domainCount.value_or(0),
                                                                     std::nullopt);
        }
    }
    armStaleTimer();
    if (!(updaterStatus_ == previous)) emit stateChanged();
}

// A status goes stale by time alone, with no file change to announce it, so a timer has to wake
// the listeners. For a record of 12:00:00 read at 12:05:00, it fires at 12:15:00.001.
void DaemonBlocklistUpdateService::armStaleTimer() {
    staleTimer_.cancel();
    if (!updaterStatus_.isActive()) return;
    // The record is fresh from updatedAt - 60 s to updatedAt + 900 s.
    const auto now = services_.systemNow();
    const auto freshFrom = updaterStatus_.updatedAt - std::chrono::seconds(static_cast<int64_t>(futureTolerance));
    const auto staleFrom =
        updaterStatus_.updatedAt + std::chrono::seconds(static_cast<int64_t>(staleActiveStatusInterval));
    std::chrono::system_clock::time_point next;
    if (now < freshFrom) {
        // A record dated ahead of the clock counts as idle until it comes within the tolerance:
        // updatedAt 12:10 read at 12:00 becomes fresh at 12:09.
        next = freshFrom;
    } else if (now <= staleFrom) {
        // Past the bound only: exactly 900 s old still counts as fresh.
        next = staleFrom + std::chrono::milliseconds(1);
    } else {
        return;
    }
    // Rounded up, so that the timer does not fire just short of the bound and find the old state
    // still in force.
    const auto delay = std::chrono::ceil<Clock::Duration>(next - now);
    // Armed again first, because a record from the future crosses two bounds: it turns fresh, then
    // stale.
    staleTimer_ = services_.scheduler.schedule(delay, [this] {
        armStaleTimer();
        emit stateChanged();
    });
}

void DaemonBlocklistUpdateService::refreshInstalledInfo() {
    manifestNotice_.check(logger_);
    metadataNotice_.check(logger_);
    const auto info = shared::InstalledBlocklistInfo::current(services_.config.readConfig().blocklistFormatVersion,
                                                             supportDir_);
    const auto previousTime = lastUpdateTime_;
    // Compared before installedInfo_ is replaced; the result decides below which signals are sent.
    const bool changed = installedInfo_ != info;
    installedInfo_ = info;
    currentVersion_ = info.version ? std::optional<QString>(QString::fromStdString(*info.version)) : std::nullopt;
    // The published date is preferred, as the file's own date may only tell when it was put in
    // place. With neither, the time is cleared and an older one is not kept.
    if (info.published) {
        lastUpdateTime_ = dateTime(*info.published);
    } else if (info.fileDate) {
        lastUpdateTime_ = dateTime(*info.fileDate);
    } else {
        lastUpdateTime_.reset();
    }
    if (info.fileSize) {
        logger_.info("Installed blocklist: V%lld %s build %s %lld domains", static_cast<long long>(info.formatVersion),
                     info.version.value_or("?").c_str(), info.buildId.value_or("-").c_str(),
                     static_cast<long long>(info.domainCount.value_or(0)));
    } else {
        logger_.debug("No V%lld blocklist installed yet", static_cast<long long>(info.formatVersion));
    }
    if (lastUpdateTime_ != previousTime || changed) emit lastUpdateTimeChanged();
    if (changed) emit stateChanged();
}

bool DaemonBlocklistUpdateService::blocklistReady() const { return installedInfo_ && installedInfo_->fileSize; }

// Works on a copy, so the stored record keeps its phase and reloadStatus can still compare it with
// the next one read.
shared::BlocklistUpdaterStatus DaemonBlocklistUpdateService::effectiveStatus() const {
    shared::BlocklistUpdaterStatus status = updaterStatus_;
    if (!status.isActive()) return status;
    const auto now = services_.systemNow();
    // Signed and with fractions: 900 s is still fresh and 900.5 s is not, while -30 s is within
    // the tolerance and -61 s is not.
    const double age = std::chrono::duration<double>(now - status.updatedAt).count();
    // An updater that died leaves an active record behind; one saved in the
    // future (a clock set back) would otherwise never go stale.
    if (age > staleActiveStatusInterval || age < -futureTolerance) status.phase = Phase::idle;
    return status;
}

BlocklistDownloadStatus DaemonBlocklistUpdateService::downloadStatus() const {
    // Without a detector the network is taken to be present, so its absence alone never shows as
    // being offline.
    const bool network = services_.wifi ? services_.wifi->hasNetworkPath() : true;
    return BlocklistDownloadStatus::indicator(effectiveStatus(), blocklistReady(), network);
}

BlocklistUpdateActivity DaemonBlocklistUpdateService::updateActivity() const {
    const auto status = effectiveStatus();
    switch (status.phase) {
        case Phase::checking: return BlocklistUpdateActivity::checking();
        case Phase::downloading: return BlocklistUpdateActivity::downloading(downloadProgress());
        case Phase::installing: return BlocklistUpdateActivity::installing();
        case Phase::failed: {
            // A string_view need not end in a null character, so its length is passed along; a
            // missing kind becomes a view of length 0.
            const std::string_view kind =
                status.failureKind ? shared::BlocklistUpdaterStatus::rawValue(*status.failureKind) : std::string_view();
            return BlocklistUpdateActivity::failed(
                QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size())),
                status.failureMessage ? QString::fromStdString(*status.failureMessage) : QString());
        }
        // Covers idle and the successful endings. While a request is out, it shows as checking
        // even before the updater has written a status of its own.
        default: return isTriggering_ ? BlocklistUpdateActivity::checking() : BlocklistUpdateActivity::idle();
    }
}

// isTriggering_ lasts for the whole daemon request, so this can be true together with
// isDownloading.
bool DaemonBlocklistUpdateService::isChecking() const {
    return isTriggering_ || effectiveStatus().phase == Phase::checking;
}

bool DaemonBlocklistUpdateService::isDownloading() const { return effectiveStatus().phase == Phase::downloading; }

// Uses the stored record and not the effective one, so the fraction itself takes no account of
// age; updateActivity asks for it only while a download still counts as active.
double DaemonBlocklistUpdateService::downloadProgress() const { return BlocklistDownloadStatus::fraction(updaterStatus_); }

}  // namespace ferrow::app
