#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/parental/ParentalDaemon.h"
#include "app/core/parental/ParentalLockError.h"
#include "app/core/parental/ParentalLockManager.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Preferences;
class SystemNotifications;

// The application's copy of the daemon's parental-control state. It starts
// from the last state cached in the preferences (locked unless a Boolean says
// otherwise, off unless a Boolean says on) and asks the daemon at once. A
// daemon that cannot be asked never unlocks: a failed load sets `isLocked`.
// Unlocking checks the PIN with the daemon and then clears the lock on the
// same connection. The daemon announces every change of the lock, whoever
// made it (another client, ferrowctl): the state is asked for again then,
// and after the daemon refused a lock. Of overlapping loads the last one asked
// decides. Main thread only.
class DaemonParentalLockManager : public ParentalLockManager {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<ParentalLockError>)>;

    static constexpr const char* enabledCacheKey = "ParentalControlEnabledCached";
    static constexpr const char* lockedCacheKey = "ParentalControlLockedCached";

    // Starts loadState() unless `loadAtStart` is false. With `notifications`,
    // follows the daemon's announcements of lock changes.
    DaemonParentalLockManager(ParentalDaemon daemon, Preferences& preferences, platform::Logger logger,
                              bool loadAtStart = true, QObject* parent = nullptr,
                              SystemNotifications* notifications = nullptr);

    bool isEnabled() const override { return isEnabled_; }
    bool isLocked() const override { return isLocked_; }
    bool showUnlockSlideOver() const override { return showUnlockSlideOver_; }
    void setShowUnlockSlideOver(bool show) override;
    void requestUnlock() override;
    void lockSettings() override { lock({}); }

    // Asks the daemon whether parental control is on and, if so, whether it
    // is locked; `done` runs when that ends (never fails).
    void loadState(std::function<void()> done = {});
    void lock(Done done);
    void unlock(const QString& pin, Done done);
    // After the daemon switched parental control on (it locks at once) or off.
    void markEnabled();
    void markDisabled();

    const ParentalDaemon& daemon() const { return daemon_; }

private:
    void setEnabled(bool enabled);
    void setLocked(bool locked);
    void cache(const char* key, bool value);

    ParentalDaemon daemon_;
    Preferences& preferences_;
    platform::Logger logger_;
    bool isEnabled_ = false;
    bool isLocked_ = true;
    uint64_t loadGeneration_ = 0;
    bool showUnlockSlideOver_ = false;
};

}  // namespace ferrow::app
