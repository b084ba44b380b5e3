#pragma once

#include <functional>
#include <iosfwd>
#include <optional>

#include "app/core/developer/DeveloperModeManager.h"
#include "app/core/foundation/Clock.h"

namespace ferrow::app {

class ParentalLockManager;
class Preferences;

// Developer mode kept in the preferences (`developerModeEnabled`), unlocked
// by seven taps within five seconds of the first. Switching it off takes
// back the custom blocklist check interval and the forced tray icon. The
// tap series lives in memory only. Main thread.
class StoredDeveloperModeManager : public DeveloperModeManager {
    Q_OBJECT
public:
    static constexpr const char* enabledKey = "developerModeEnabled";
    static constexpr const char* intervalKey = "blocklistUpdateInterval";
    static constexpr int requiredTaps = 7;
    static constexpr Clock::Duration timeWindow{5000};

    struct Hooks {
        // The blocklist update service has been started.
        std::function<bool()> updateServiceRunning;
        // Re-arms its check timer with the interval now stored.
        std::function<void()> rescheduleUpdateTimer;
        // Clears the tray icon override and redraws the icon (none before launch).
        std::function<void()> clearIconOverride;
    };

    // `out` receives the two mode lines (standard output in the application).
    StoredDeveloperModeManager(Preferences& preferences, const Clock& clock, Hooks hooks, std::ostream& out,
                               QObject* parent = nullptr);

    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool value) override;
    bool registerTap() override;
    qint64 blocklistUpdateInterval() const override;
    void setBlocklistUpdateInterval(qint64 seconds) override;

    // From now on an engaged parental lock clears the tray icon override.
    void followLock(ParentalLockManager& lock);

    int tapCount() const { return tapCount_; }
    bool hasSeries() const { return firstTapTime_.has_value(); }

private:
    void rescheduleIfRunning();

    Preferences& preferences_;
    const Clock& clock_;
    Hooks hooks_;
    std::ostream& out_;
    bool enabled_ = false;
    int tapCount_ = 0;
    std::optional<Clock::TimePoint> firstTapTime_;
};

}  // namespace ferrow::app
