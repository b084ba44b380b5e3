/*
 * Turns the updater's events into the flags, version and progress that windows read, and logs each
 * step. Availability changes go through setAvailable(), which raises updateAvailableChanged and
 * the availability callback; the other flags are announced by stateChanged. FeedAppUpdater drives
 * the calls in cycle order, and didFinishCycle() comes last and clears the checking and
 * downloading flags. The callback members are optional and are tested before use.
 */
#include "app/core/lifecycle/FeedUpdateDelegate.h"

namespace ferrow::app {

namespace {

// For %s in the log calls. The pointer belongs to the item and is valid only while the item lives
// unchanged.
const char* v(const shared::UpdateFeed::Item& item) { return item.version.c_str(); }

}  // namespace

FeedUpdateDelegate::FeedUpdateDelegate(Reminder reminder, platform::Logger logger, QObject* parent)
    : AppUpdateDelegate(parent), reminder_(std::move(reminder)), logger_(std::move(logger)) {}

void FeedUpdateDelegate::setOnUpdateAvailabilityChanged(AvailabilityCallback callback) {
    // The new callback is not told the current state; it first hears of the next setAvailable().
    onUpdateAvailabilityChanged_ = std::move(callback);
}

QString FeedUpdateDelegate::availableVersion() const {
    // Empty when no update is available.
    return availableUpdate_ ? QString::fromStdString(availableUpdate_->version) : QString();
}

void FeedUpdateDelegate::updateCheckStarted() {
    logger_.info("[CHECK] Update check started");
    // FeedAppUpdater does not call this itself, so isChecking_ turns true only when the code that
    // starts a check reports it.
    isChecking_ = true;
    emit stateChanged();
}

void FeedUpdateDelegate::updateCheckFinished() {
    logger_.info("[CHECK] Update check finished");
    // A cycle can end during a check or a download, so both flags are cleared whichever it was.
    isChecking_ = false;
    isDownloading_ = false;
    emit stateChanged();
}

void FeedUpdateDelegate::setAvailable(std::optional<Item> item) {
    // Both members are set before anyone is notified, so listeners read the new state. They are
    // notified even when nothing changed: a found update gets here twice, from
    // didFindValidUpdate() and willShowUpdate().
    updateAvailable_ = item.has_value();
    availableUpdate_ = std::move(item);
    emit updateAvailableChanged();
    if (onUpdateAvailabilityChanged_) onUpdateAvailabilityChanged_(updateAvailable_);
}

void FeedUpdateDelegate::showGentleReminder(const Item& item) {
    logger_.info("[GENTLE] Showing gentle reminder for v%s", v(item));
    // Without a reminder function the update is only logged here; availability is still set by
    // willShowUpdate().
    if (reminder_) reminder_(QString::fromStdString(item.version), item.build);
}

bool FeedUpdateDelegate::supportsGentleScheduledUpdateReminders() {
    // Answering yes makes the updater go on to ask shouldUpdaterShowScheduledUpdate() for
    // background checks.
    logger_.info("[GENTLE] Asked whether gentle reminders are supported: yes");
    return true;
}

bool FeedUpdateDelegate::shouldUpdaterShowScheduledUpdate(const Item& item, bool immediateFocus) {
    logger_.info("[GENTLE] Scheduled update v%s found (immediate focus: %s)", v(item), immediateFocus ? "true" : "false");
    if (immediateFocus) {
        logger_.info("[GENTLE] Leaving the immediate-focus update to the updater");
        return true;
    }
    logger_.info("[GENTLE] Handling background update ourselves with gentle reminder");
    return false;
}

void FeedUpdateDelegate::willShowUpdate(bool updaterShows, const Item& item, bool userInitiated) {
    logger_.info("[GENTLE] Will show update (updater shows: %s, user initiated: %s)", updaterShows ? "true" : "false",
                 userInitiated ? "true" : "false");
    // Either the updater's window or the reminder announces the update, not both.
    if (!updaterShows) showGentleReminder(item);
    setAvailable(item);
    if (onUpdateFound) onUpdateFound(item);
}

void FeedUpdateDelegate::didFocusOnUpdate(const Item& item) {
    logger_.info("[GENTLE] User gave attention to update: v%s", v(item));
}

void FeedUpdateDelegate::willFinishUpdateSession() {
    logger_.info("[GENTLE] Update session finishing, clearing state");
    logger_.info("[GENTLE] Clearing update available state");
    // Reached from remindLater(): the windows and the availability callback stop reporting the
    // update the user put off.
    setAvailable(std::nullopt);
}

void FeedUpdateDelegate::didFinishLoadingFeed(const shared::UpdateFeed& feed) {
    logger_.info("[APPCAST] Loaded successfully with %ld items", static_cast<long>(feed.items.size()));
    // At most the first three items are logged, so a feed of five gives items 0, 1 and 2.
    for (size_t i = 0; i < feed.items.size() && i < 3; ++i) {
        logger_.info("[APPCAST] Item %ld: v%s (build %lld)", static_cast<long>(i), v(feed.items[i]),
                     static_cast<long long>(feed.items[i].build));
    }
}

void FeedUpdateDelegate::didFindValidUpdate(const Item& item) {
    logger_.info("[UPDATE] Found valid update: v%s (build %lld)", v(item), static_cast<long long>(item.build));
    logger_.info("[UPDATE] Download URL: %s", item.url.c_str());
    setAvailable(item);
    if (onUpdateFound) onUpdateFound(item);
}

void FeedUpdateDelegate::didNotFindUpdate(const UpdateError& error) {
    logger_.info("[UPDATE] No update available - %s", qPrintable(error.description));
    logger_.info("[UPDATE] User initiated: %d", error.userInitiated ? 1 : 0);
    // Also withdraws an update that an earlier check had found.
    setAvailable(std::nullopt);
    if (onNoUpdateFound) onNoUpdateFound(error);
}

void FeedUpdateDelegate::didAbort(const UpdateError& error) {
    logger_.error("[ERROR] Update aborted: %s (code: %ld)", qPrintable(error.description), static_cast<long>(error.code));
    // An aborted update installs nothing: later quits get the usual checks again.
    if (isPerformingUpdate_) {
        // Cleared before onUpdateError runs. The checking and downloading flags are still as they
        // were then, because didFinishCycle() comes after this.
        isPerformingUpdate_ = false;
        emit stateChanged();
    }
    if (onUpdateError) onUpdateError(error);
}

void FeedUpdateDelegate::failedToDownload(const Item& item, const UpdateError& error) {
    logger_.error("[DOWNLOAD] Failed to download v%s: %s", v(item), qPrintable(error.description));
    // The updater aborts the cycle right after this, so the error itself reaches onUpdateError
    // through didAbort().
    isDownloading_ = false;
    emit stateChanged();
}

void FeedUpdateDelegate::willDownload(const Item& item) {
    logger_.info("[DOWNLOAD] Starting download: v%s", v(item));
    logger_.info("[DOWNLOAD] URL: %s", item.url.c_str());
    isDownloading_ = true;
    isChecking_ = false;
    // An earlier download may have left this at 1.
    downloadProgress_ = 0;
    emit stateChanged();
}

void FeedUpdateDelegate::downloadProgressed(qint64 received, qint64 total) {
    // 1,500,000 of 6,000,000 bytes gives 0.25. The cap holds the value at 1 if more arrives than
    // expected, and a total of zero gives 0 instead of a division by zero.
    downloadProgress_ = total > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(total)) : 0;
    emit stateChanged();
}

void FeedUpdateDelegate::didDownload(const Item& item) {
    logger_.info("[DOWNLOAD] Completed: v%s", v(item));
    isDownloading_ = false;
    // Set outright, so the bar is full whatever the last progress report said. The checksum is
    // still to be compared.
    downloadProgress_ = 1;
    emit stateChanged();
}

void FeedUpdateDelegate::willVerify(const Item& item) { logger_.info("[VERIFY] Starting verification: v%s", v(item)); }

void FeedUpdateDelegate::didVerify(const Item& item) { logger_.info("[VERIFY] Completed: v%s", v(item)); }

void FeedUpdateDelegate::willInstall(const Item& item) {
    logger_.info("[INSTALL] Starting installation: v%s", v(item));
    // Stays true while the installer runs; an aborted or failed cycle clears it.
    isPerformingUpdate_ = true;
    emit stateChanged();
}

void FeedUpdateDelegate::willRelaunch() { logger_.info("[INSTALL] Relaunching application after update"); }

void FeedUpdateDelegate::didFinishCycle(const std::optional<UpdateError>& error) {
    // No error means a check found an update and offered it, since FeedAppUpdater passes none only
    // from feedArrived(). It does not mean that anything was installed.
    if (!error) {
        logger_.info("[CYCLE] Completed successfully");
    } else if (error->code == UpdateError::noUpdateFound) {
        logger_.info("[CYCLE] Completed - no update available");
    } else {
        logger_.error("[CYCLE] Completed with error: %s", qPrintable(error->description));
        // A cycle that failed installs nothing.
        isPerformingUpdate_ = false;
    }
    // Runs for all three outcomes, and its stateChanged also announces the flag cleared above.
    updateCheckFinished();
}

}  // namespace ferrow::app
