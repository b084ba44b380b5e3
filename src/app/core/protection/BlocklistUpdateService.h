#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

#include "app/core/protection/BlocklistDownloadStatus.h"
#include "app/core/protection/BlocklistUpdateActivity.h"
#include "shared/InstalledBlocklistInfo.h"

namespace ferrow::app {

// The blocklist update service as the application uses it: the download
// status, its start at launch, a manual retry and the time of the installed
// blocklist. Main thread only.
class BlocklistUpdateService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BlocklistDownloadStatus downloadStatus() const = 0;
    virtual void start() = 0;
    virtual void triggerUpdate(bool force, std::function<void()> done) = 0;
    // Publication date of the installed blocklist, else its file's date.
    virtual std::optional<QDateTime> lastUpdateTime() const { return std::nullopt; }
    // The installed list's facts, once read (lastUpdateTimeChanged follows them).
    virtual std::optional<shared::InstalledBlocklistInfo> installedInfo() const { return std::nullopt; }
    // When the last update check ended; none before the first.
    virtual std::optional<QDateTime> lastCheckTime() const { return std::nullopt; }
    // What the updater is doing now (the download status above also reads
    // "downloading" while no list is installed yet, whatever runs).
    virtual bool isChecking() const { return false; }
    virtual bool isDownloading() const { return downloadStatus().kind() == BlocklistDownloadStatus::Kind::downloading; }
    virtual double downloadProgress() const { return downloadStatus().progress(); }
    // The updater's activity for the settings and developer screens; a
    // service that cannot tell installing apart reads it from the above.
    virtual BlocklistUpdateActivity updateActivity() const {
        const BlocklistDownloadStatus status = downloadStatus();
        if (status.kind() == BlocklistDownloadStatus::Kind::failed) {
            return BlocklistUpdateActivity::failed(status.failureKind(), status.message());
        }
        if (isDownloading()) return BlocklistUpdateActivity::downloading(downloadProgress());
        if (isChecking()) return BlocklistUpdateActivity::checking();
        return BlocklistUpdateActivity::idle();
    }

signals:
    void downloadStatusChanged();
    void lastUpdateTimeChanged();
    void lastCheckTimeChanged();
    // isChecking, isDownloading or downloadProgress may have changed.
    void activityChanged();
};

}  // namespace ferrow::app
