/*
 * Lets tests drive the application core with services whose state they set by hand and whose calls
 * they can check afterwards. Fakes built with a Journal append one string for each recorded call,
 * so sharing one journal shows the order of calls across several services; they keep only a
 * reference, so the journal must outlive them. The parental lock and uninstall fakes take no
 * journal and keep a counter or a list of their own. State sits in public fields: writing a field
 * directly is silent, while the setter methods also emit the change signal that the core may
 * listen to. Completion callbacks are run before the call returns.
 */
#pragma once

// Recording stand-ins for the services of later work that the application
// core reads. Each call is appended to a shared journal ("name.call").

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/lifecycle/AppUpdateDelegate.h"
#include "app/core/lifecycle/AppUpdater.h"
#include "app/core/lifecycle/UninstallService.h"
#include "app/core/lifecycle/UpgradeServer.h"
#include "app/core/networks/LocationAuthStatus.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"

namespace ferrow::test {

using Journal = std::vector<std::string>;

// Compares whole entries: "blocklist.enableFiltering" does not match a recorded
// "blocklist.enableFiltering(automatic)".
inline bool journalContains(const Journal& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}
// Position of the first matching entry, or -1. When two positions are compared to check order, a
// missing entry sorts before everything, so its presence has to be checked as well.
inline long journalIndex(const Journal& journal, const std::string& entry) {
    auto it = std::find(journal.begin(), journal.end(), entry);
    return it == journal.end() ? -1 : static_cast<long>(it - journal.begin());
}

// A switch changes `enabled` at once, even when its answer is held; only the in-flight flag then
// waits for answer().
class FakeBlocklistManager : public app::BlocklistManager {
public:
    explicit FakeBlocklistManager(Journal& journal) : journal_(journal) {}
    bool enabled = false;
    bool filteringEnabled() const override { return enabled; }
    void enableFiltering(std::optional<QString> pin, bool isAutomatic) override {
        // Suffixes tell the variants apart: a call with a pin that is also automatic is recorded
        // as "blocklist.enableFiltering(pin)(automatic)". The pin's value is not kept. The entry
        // is added before the signal, so it precedes whatever directly connected slots record.
        journal_.push_back(std::string("blocklist.enableFiltering") + (pin ? "(pin)" : "") +
                           (isAutomatic ? "(automatic)" : ""));
        set(true);
        // Set after the state change, so a slot run directly by filteringEnabledChanged still
        // reads the operation as not in flight.
        if (holdAnswers) setInFlight(true);
    }
    // Unlike enabling, this leaves no trace of whether a pin was given.
    void disableFiltering(std::optional<QString>) override {
        journal_.push_back("blocklist.disableFiltering");
        set(false);
        if (holdAnswers) setInFlight(true);
    }
    void reloadState() override { journal_.push_back("blocklist.reloadState"); }
    void set(bool value) {
        if (enabled == value) return;
        enabled = value;
        emit filteringEnabledChanged();
    }
    // With `holdAnswers`, a switch stays in flight until answer() settles
    // it as the daemon's answer does (refused: back as it was).
    bool holdAnswers = false;
    bool inFlight = false;
    bool isFilteringOperationInFlight() const override { return inFlight; }
    // Refusal flips the state back. Starting from off, enableFiltering() turns it on and in
    // flight, and answer(false) turns it off, then clears the flag. This restores the earlier
    // state only if the held call really changed it.
    void answer(bool accepted) {
        if (!accepted) set(!enabled);
        setInFlight(false);
    }
    // Emits even when the value stays the same, unlike set().
    void setInFlight(bool value) {
        inFlight = value;
        emit isFilteringOperationInFlightChanged();
    }

private:
    Journal& journal_;
};

class FakeBlocklistUpdateService : public app::BlocklistUpdateService {
public:
    explicit FakeBlocklistUpdateService(Journal& journal) : journal_(journal) {}
    app::BlocklistDownloadStatus status;
    app::BlocklistDownloadStatus downloadStatus() const override { return status; }
    void start() override { journal_.push_back("blocklistUpdates.start"); }
    // Finishes immediately and leaves `status` alone; a test that wants download progress moves it
    // with set(). An empty `done` is skipped because calling an empty std::function throws.
    void triggerUpdate(bool force, std::function<void()> done) override {
        journal_.push_back(force ? "blocklistUpdates.triggerUpdate(force)" : "blocklistUpdates.triggerUpdate");
        if (done) done();
    }
    void set(app::BlocklistDownloadStatus value) {
        if (status == value) return;
        status = value;
        emit downloadStatusChanged();
    }

private:
    Journal& journal_;
};

class FakeParentalLockManager : public app::ParentalLockManager {
public:
    bool enabled = false;
    bool locked = false;
    bool isEnabled() const override { return enabled; }
    bool isLocked() const override { return locked; }
    // Both fields are written before either signal goes out, so a slot for one change already
    // reads the new value of the other. Going from (false, false) to (true, true) emits both,
    // enabled first; (true, true) to (true, false) emits only the lock's.
    void set(bool isEnabled, bool isLocked) {
        const bool enabledChanged = enabled != isEnabled;
        const bool lockedChanged = locked != isLocked;
        enabled = isEnabled;
        locked = isLocked;
        if (enabledChanged) emit isEnabledChanged();
        if (lockedChanged) emit isLockedChanged();
    }
    bool slideOver = false;
    int unlockRequests = 0;
    bool showUnlockSlideOver() const override { return slideOver; }
    void setShowUnlockSlideOver(bool value) override {
        if (slideOver == value) return;
        slideOver = value;
        emit showUnlockSlideOverChanged();
    }
    // Each request is counted, but the slide-over opens only while the lock is both enabled and
    // locked. A second request with it already open raises the count to 2 and emits nothing.
    void requestUnlock() override {
        ++unlockRequests;
        if (enabled && locked) setShowUnlockSlideOver(true);
    }
};

class FakeWiFiDetector : public app::WiFiDetector {
public:
    explicit FakeWiFiDetector(Journal& journal) : journal_(journal) {}
    // Answers both trust questions below, so the two cannot disagree in this fake.
    bool trusted = false;
    app::LocationAuthStatus location = app::LocationAuthStatus::authorizedAlways;
    bool extensionsDisabledForTrust() const override { return trusted; }
    bool isTrustedNetwork() const override { return trusted; }
    app::LocationAuthStatus locationStatus() const override { return location; }
    void requestWhenInUseAuthorization() override { journal_.push_back("wifi.requestWhenInUseAuthorization"); }
    // Records the request and completes it without touching `trusted`; a test that expects a
    // recovered flag has to change it with setTrusted().
    void recoverStaleTrustedNetworkFlag(std::function<void()> done) override {
        journal_.push_back("wifi.recoverStaleTrustedNetworkFlag");
        if (done) done();
    }
    void startMonitoring() override { journal_.push_back("wifi.startMonitoring"); }
    void stopMonitoring() override { journal_.push_back("wifi.stopMonitoring"); }
    void setTrusted(bool value) {
        if (trusted == value) return;
        trusted = value;
        emit extensionsDisabledForTrustChanged();
    }

private:
    Journal& journal_;
};

class FakeUpgradeServer : public app::UpgradeServer {
public:
    explicit FakeUpgradeServer(Journal& journal) : journal_(journal) {}
    // Set directly by the test; start() and stop() do not alter it.
    bool upgrading = false;
    bool isUpgrading() const override { return upgrading; }
    void start() override { journal_.push_back("upgradeServer.start"); }
    void stop() override { journal_.push_back("upgradeServer.stop"); }

private:
    Journal& journal_;
};

class FakeUninstallService : public app::UninstallService {
public:
    bool uninstalling = false;
    // The answer of the next uninstall (none: success); the retentions asked for.
    std::optional<QString> failure;
    std::vector<shared::UninstallRetention> requests;
    bool isUninstalling() const override { return uninstalling; }
    // The request is recorded before the busy check, so refused ones are in the list too.
    // `uninstalling` is not raised here, only by the test, and `failure` stays set, so later calls
    // get the same answer until it is changed. `done` is called unconditionally and must not be
    // empty.
    void uninstall(shared::UninstallRetention retention, Completion done) override {
        requests.push_back(retention);
        if (uninstalling) {
            done(QStringLiteral("Uninstall is already in progress"));
            return;
        }
        done(failure);
    }
    void setUninstalling(bool value) {
        if (uninstalling == value) return;
        uninstalling = value;
        emit isUninstallingChanged();
    }
};

class FakeAppUpdateDelegate : public app::AppUpdateDelegate {
public:
    explicit FakeAppUpdateDelegate(Journal& journal) : journal_(journal) {}
    bool available = false;
    bool performingUpdate = false;
    // The last callback registered. Changing `available` does not run it; a test imitates an
    // availability change by calling it.
    AvailabilityCallback callback;
    bool updateAvailable() const override { return available; }
    bool isPerformingUpdate() const override { return performingUpdate; }
    void setOnUpdateAvailabilityChanged(AvailabilityCallback value) override {
        journal_.push_back("updateDelegate.setOnUpdateAvailabilityChanged");
        callback = std::move(value);
    }
    void updateCheckStarted() override { journal_.push_back("updateDelegate.updateCheckStarted"); }

private:
    Journal& journal_;
};

class FakeAppUpdater : public app::AppUpdater {
public:
    explicit FakeAppUpdater(Journal& journal) : journal_(journal) {}
    // Only reported to the caller: checkForUpdates() records its call even when this is false, so
    // a test can see whether the caller respected it.
    bool canCheck = true;
    std::optional<QString> feed;
    bool automatic = true;
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { journal_.push_back("updater.checkForUpdates"); }
    void checkForUpdatesInBackground() override { journal_.push_back("updater.checkForUpdatesInBackground"); }
    std::optional<QString> feedURL() const override { return feed; }
    bool automaticallyChecksForUpdates() const override { return automatic; }

private:
    Journal& journal_;
};

}  // namespace ferrow::test
