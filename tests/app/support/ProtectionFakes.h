/*
 * Holds test state in public fields that the getters hand back unchanged. The setters write their
 * fields first and emit the change signals afterwards, so a slot that reads back sees the new
 * values. They do not compare with the old value, so setting the same value twice signals twice,
 * while writing a field directly signals nothing.
 */
#pragma once

// Small stand-ins for the protection screens' neighbours: a blocklist
// manager whose switch only flips its flag, a network detector, a parental
// lock and an update service whose state the test sets.

#include <optional>
#include <vector>

#include "app/core/networks/WiFiDetector.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"

namespace ferrow::test::protection {

class FakeBlocklistManager : public app::BlocklistManager {
public:
    bool filteringEnabled() const override { return enabled; }
    void enableFiltering(std::optional<QString>, bool isAutomatic) override {
        // The optional argument is dropped; only the automatic flag shows in the log.
        calls.push_back(isAutomatic ? "enable(auto)" : "enable");
        set(true);
        // Raised after the flag has flipped, so a slot on filteringEnabledChanged still sees the
        // earlier in-flight state.
        if (holdAnswers) setInFlight(true);
    }
    void disableFiltering(std::optional<QString>) override {
        calls.push_back("disable");
        set(false);
        if (holdAnswers) setInFlight(true);
    }
    void reloadState() override {}
    void set(bool value) {
        enabled = value;
        emit filteringEnabledChanged();
    }
    // With `holdAnswers`, a switch stays in flight until answer() settles
    // it as the daemon's answer does (refused: back as it was).
    bool isFilteringOperationInFlight() const override { return inFlight; }
    void answer(bool accepted) {
        // A refusal inverts the current flag; no earlier value is stored. Enabling from off gives
        // enabled = true, and answer(false) returns it to false before the in-flight flag drops. A
        // second refusal would flip it again.
        if (!accepted) set(!enabled);
        setInFlight(false);
    }
    void setInFlight(bool value) {
        inFlight = value;
        emit isFilteringOperationInFlightChanged();
    }
    bool enabled = false;
    bool holdAnswers = false;
    bool inFlight = false;
    std::vector<std::string> calls;
};

class FakeWiFiDetector : public app::WiFiDetector {
public:
    bool extensionsDisabledForTrust() const override { return disabledForTrust; }
    app::LocationAuthStatus locationStatus() const override { return app::LocationAuthStatus::authorizedWhenInUse; }
    void requestWhenInUseAuthorization() override {}
    // Runs the callback before returning and without a null check, so it must hold a callable.
    void recoverStaleTrustedNetworkFlag(std::function<void()> done) override { done(); }
    void startMonitoring() override {}
    void stopMonitoring() override {}
    bool isTrustedNetwork() const override { return trusted; }
    std::optional<QString> currentSSID() const override { return ssid; }
    bool hasNetworkPath() const override { return path; }
    // Moves both flags together; a test that needs them to differ writes the fields itself.
    void setTrusted(bool value, std::optional<QString> name) {
        trusted = value;
        disabledForTrust = value;
        ssid = std::move(name);
        emit networkChanged();
        emit extensionsDisabledForTrustChanged();
    }
    bool trusted = false;
    bool disabledForTrust = false;
    bool path = true;
    std::optional<QString> ssid;
};

class FakeParentalLock : public app::ParentalLockManager {
public:
    bool isEnabled() const override { return enabled; }
    bool isLocked() const override { return locked; }
    void requestUnlock() override { ++unlockRequests; }
    // Unlocking also turns the lock off as a whole. For a lock that is enabled but open, set the
    // fields directly.
    void setLocked(bool value) {
        enabled = value;
        locked = value;
        emit isEnabledChanged();
        emit isLockedChanged();
    }
    bool enabled = false;
    bool locked = false;
    int unlockRequests = 0;
};

class FakeUpdateService : public app::BlocklistUpdateService {
public:
    app::BlocklistDownloadStatus downloadStatus() const override { return status; }
    void start() override {}
    void triggerUpdate(bool, std::function<void()> done) override {
        // Completes at once and leaves the status alone; an empty callback is allowed here.
        if (done) done();
    }
    void setStatus(app::BlocklistDownloadStatus value) {
        status = std::move(value);
        emit downloadStatusChanged();
    }
    app::BlocklistDownloadStatus status;
};

}  // namespace ferrow::test::protection
