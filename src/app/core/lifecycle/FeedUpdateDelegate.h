#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/core/lifecycle/AppUpdateDelegate.h"
#include "platform/Logger.h"
#include "shared/UpdateFeed.h"

namespace ferrow::app {

// Why an update cycle did not end cleanly. Code 1001: no update was found.
struct UpdateError {
    static constexpr int noUpdateFound = 1001;

    int code = 0;
    QString description;
    // Set for a check that found nothing.
    bool userInitiated = false;
};

// The application updater's delegate: turns the updater's callbacks into the
// model the windows show (flags, the update found, download progress),
// posts the reminder for updates a background check found, and tells the
// application delegate when availability changes. Main thread only.
class FeedUpdateDelegate : public AppUpdateDelegate {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY stateChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY stateChanged)
    Q_PROPERTY(bool isPerformingUpdate READ isPerformingUpdate NOTIFY stateChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY updateAvailableChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY stateChanged)
public:
    using Item = shared::UpdateFeed::Item;
    // Posts the reminder for an update (display version, build).
    using Reminder = std::function<void(const QString& version, qint64 build)>;

    FeedUpdateDelegate(Reminder reminder, platform::Logger logger, QObject* parent = nullptr);

    bool updateAvailable() const override { return updateAvailable_; }
    bool isPerformingUpdate() const override { return isPerformingUpdate_; }
    void setOnUpdateAvailabilityChanged(AvailabilityCallback callback) override;
    void updateCheckStarted() override;

    bool isChecking() const { return isChecking_; }
    bool isDownloading() const { return isDownloading_; }
    const std::optional<Item>& availableUpdate() const { return availableUpdate_; }
    QString availableVersion() const;
    // 0 to 1 while downloading.
    double downloadProgress() const { return downloadProgress_; }

    std::function<void(const Item&)> onUpdateFound;
    std::function<void(const UpdateError&)> onNoUpdateFound;
    std::function<void(const UpdateError&)> onUpdateError;

    // The updater's callbacks, user-interface side.
    bool supportsGentleScheduledUpdateReminders();
    // True: the updater shows the update itself.
    bool shouldUpdaterShowScheduledUpdate(const Item& item, bool immediateFocus);
    void willShowUpdate(bool updaterShows, const Item& item, bool userInitiated);
    void didFocusOnUpdate(const Item& item);
    void willFinishUpdateSession();

    // The updater's callbacks, updater side. Verification of the package
    // stands where an archive would be extracted.
    void didFinishLoadingFeed(const shared::UpdateFeed& feed);
    void didFindValidUpdate(const Item& item);
    void didNotFindUpdate(const UpdateError& error);
    void didAbort(const UpdateError& error);
    void failedToDownload(const Item& item, const UpdateError& error);
    void willDownload(const Item& item);
    void downloadProgressed(qint64 received, qint64 total);
    void didDownload(const Item& item);
    void willVerify(const Item& item);
    void didVerify(const Item& item);
    void willInstall(const Item& item);
    void willRelaunch();
    void didFinishCycle(const std::optional<UpdateError>& error);

signals:
    void stateChanged();

private:
    void setAvailable(std::optional<Item> item);
    void updateCheckFinished();
    void showGentleReminder(const Item& item);

    Reminder reminder_;
    platform::Logger logger_;
    AvailabilityCallback onUpdateAvailabilityChanged_;
    std::optional<Item> availableUpdate_;
    bool updateAvailable_ = false;
    bool isChecking_ = false;
    bool isDownloading_ = false;
    bool isPerformingUpdate_ = false;
    double downloadProgress_ = 0;
};

}  // namespace ferrow::app
