/*
 * Keeps a developer mode flag in memory and in the preferences, and unlocks it after a quick
 * series of taps. Switching it off also drops the custom update interval and the icon override
 * through optional hooks. An engaged parental lock clears the override as well, once followLock()
 * has been called.
 */
#include "app/core/developer/StoredDeveloperModeManager.h"

#include <ostream>

#include "app/core/foundation/Preferences.h"
#include "app/core/parental/ParentalLockManager.h"

namespace ferrow::app {

StoredDeveloperModeManager::StoredDeveloperModeManager(Preferences& preferences, const Clock& clock, Hooks hooks,
                                                       std::ostream& out, QObject* parent)
    : DeveloperModeManager(parent), preferences_(preferences), clock_(clock), hooks_(std::move(hooks)), out_(out) {
    enabled_ = preferences_.boolValue(QString::fromLatin1(enabledKey)).value_or(false);
}

void StoredDeveloperModeManager::setEnabled(bool value) {
    // Saving, logging and the switch-off cleanup run even when the value is the same; only the
    // signal depends on a real change.
    const bool changed = enabled_ != value;
    enabled_ = value;
    preferences_.setBool(QString::fromLatin1(enabledKey), value);
    out_ << (value ? "[DeveloperMode] Developer mode enabled" : "[DeveloperMode] Developer mode disabled") << std::endl;
    if (!value) {
        // Removed before rescheduling, so that the timer is armed again with the default interval.
        preferences_.remove(QString::fromLatin1(intervalKey));
        rescheduleIfRunning();
        if (hooks_.clearIconOverride) hooks_.clearIconOverride();
    }
    if (changed) emit isEnabledChanged();
}

bool StoredDeveloperModeManager::registerTap() {
    const Clock::TimePoint now = clock_.now();
    // The window runs from the first tap, and a tap exactly at its end still counts. After six
    // taps within four seconds, one at six seconds starts a new series with a count of 1.
    if (firstTapTime_ && now - *firstTapTime_ > timeWindow) {
        tapCount_ = 0;
        firstTapTime_.reset();
    }
    if (!firstTapTime_) firstTapTime_ = now;
    ++tapCount_;
    const bool unlocked = tapCount_ >= requiredTaps;
    if (unlocked) {
        setEnabled(true);
        tapCount_ = 0;
        firstTapTime_.reset();
    }
    return unlocked;
}

qint64 StoredDeveloperModeManager::blocklistUpdateInterval() const {
    const qint64 stored = preferences_.integerValue(QString::fromLatin1(intervalKey)).value_or(0);
    // Zero, negative and missing values all give the default.
    return stored >= 1 ? stored : defaultBlocklistUpdateInterval;
}

void StoredDeveloperModeManager::setBlocklistUpdateInterval(qint64 seconds) {
    preferences_.setInteger(QString::fromLatin1(intervalKey), seconds);
    rescheduleIfRunning();
}

void StoredDeveloperModeManager::followLock(ParentalLockManager& lock) {
    auto check = [this, &lock] {
        if (lock.isLockActive() && hooks_.clearIconOverride) hooks_.clearIconOverride();
    };
    connect(&lock, &ParentalLockManager::isEnabledChanged, this, check);
    connect(&lock, &ParentalLockManager::isLockedChanged, this, check);
    // Covers a lock that is already engaged, for which no signal would come.
    check();
}

void StoredDeveloperModeManager::rescheduleIfRunning() {
    // Either hook may be empty, so both are tested before use.
    if (hooks_.updateServiceRunning && hooks_.updateServiceRunning() && hooks_.rescheduleUpdateTimer) {
        hooks_.rescheduleUpdateTimer();
    }
}

}  // namespace ferrow::app
