/*
 * Keeps two flags, enabled and locked, in step with the daemon and caches confirmed answers in the
 * preferences for the next start. Loading, locking and unlocking are asynchronous: their callbacks
 * hold a QPointer and test it before they touch members, because the manager may be gone when the
 * answer comes. setEnabled and setLocked signal only real changes, so the order of these calls
 * decides which combinations observers can see.
 */
#include "app/core/parental/DaemonParentalLockManager.h"

#include <QPointer>

#include "app/core/daemon/DaemonClientError.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/notifications/SystemNotifications.h"
#include "shared/DarwinNotificationCenter.h"

namespace ferrow::app {

DaemonParentalLockManager::DaemonParentalLockManager(ParentalDaemon daemon, Preferences& preferences,
                                                     platform::Logger logger, bool loadAtStart, QObject* parent,
                                                     SystemNotifications* notifications)
    : ParentalLockManager(parent), daemon_(std::move(daemon)), preferences_(preferences), logger_(std::move(logger)) {
    if (auto enabled = preferences_.boolValue(QString::fromLatin1(enabledCacheKey))) isEnabled_ = *enabled;
    if (auto locked = preferences_.boolValue(QString::fromLatin1(lockedCacheKey))) isLocked_ = *locked;
    if (notifications) {
        connect(notifications, &SystemNotifications::received, this, [this](const QString& name) {
            if (name == QLatin1String(shared::DarwinNotificationCenter::Name::parentalControlChanged)) loadState();
        });
    }
    if (loadAtStart) loadState();
}

void DaemonParentalLockManager::setShowUnlockSlideOver(bool show) {
    if (showUnlockSlideOver_ == show) return;
    showUnlockSlideOver_ = show;
    emit showUnlockSlideOverChanged();
}

void DaemonParentalLockManager::requestUnlock() {
    if (isEnabled_ && isLocked_) setShowUnlockSlideOver(true);
}

void DaemonParentalLockManager::loadState(std::function<void()> done) {
    QPointer<DaemonParentalLockManager> self(this);
    // Each load takes the next number. With loads 1 and 2 open, answer 1 finds loadGeneration_ at
    // 2 and only runs its `done`, whichever answer comes first.
    const uint64_t generation = ++loadGeneration_;
    daemon_.isParentalControlEnabled([self, done, generation](DaemonResult<bool> enabled) {
        if (!self) return;
        // A newer load was asked for meanwhile: its answer decides.
        if (generation != self->loadGeneration_) {
            if (done) done();
            return;
        }
        if (!enabled.ok()) {
            self->logger_.error("Failed to load state: %s", qPrintable(enabled.error().errorDescription()));
            // Neither flag is cached here: the preferences keep what the daemon last confirmed,
            // and this lock is only a precaution. isEnabled_ keeps its value too, so a manager
            // that was off stays off.
            self->setLocked(true);
            if (done) done();
            return;
        }
        if (!enabled.value()) {
            // Off comes before unlocked, so a slot on either signal does not find control enabled
            // and unlocked.
            self->setEnabled(false);
            self->cache(enabledCacheKey, false);
            self->setLocked(false);
            self->cache(lockedCacheKey, false);
            if (done) done();
            return;
        }
        // Switched on: shown once its lock is read, so that no view says
        // "unlocked" in between.
        self->daemon_.getParentalLockState([self, done, generation](DaemonResult<bool> locked) {
            if (!self) return;
            // Checked again because a newer load may have started between the two daemon calls.
            if (generation != self->loadGeneration_) {
                if (done) done();
                return;
            }
            if (!locked.ok()) {
                self->logger_.error("Failed to load state: %s", qPrintable(locked.error().errorDescription()));
                // Control is known to be on but its lock is not, so it counts as locked. The
                // cached lock keeps its older value, while enabled is still cached as true below.
                self->setLocked(true);
            } else {
                self->setLocked(locked.value());
                self->cache(lockedCacheKey, locked.value());
            }
            self->setEnabled(true);
            self->cache(enabledCacheKey, true);
            if (done) done();
        });
    });
}

void DaemonParentalLockManager::lock(Done done) {
    // Decided from the local flag without asking the daemon, so here `done` runs inside the call;
    // on the other path it runs later.
    if (!isEnabled_) {
        if (done) done(ParentalLockError::parentalControlsNotEnabled());
        return;
    }
    QPointer<DaemonParentalLockManager> self(this);
    daemon_.setParentalLockState(true, [self, done](DaemonAck result) {
        if (self && result.ok()) {
            self->setLocked(true);
            // The first test has failed with `self` alive, so the result is known to hold an error
            // when error() is read.
            self->cache(lockedCacheKey, true);
        } else if (self && result.error().kind() == DaemonClientError::Kind::operationFailed) {
            // Refused: another client may have changed the lock (switched it off). Read what holds.
            self->loadState();
        }
        // Runs even when the manager is gone. After a refusal the reload has only been started, so
        // `done` gets the error before the fresh state is in.
        if (done) done(result.ok() ? std::nullopt : std::optional(ParentalLockError::daemon(result.error())));
    });
}

void DaemonParentalLockManager::unlock(const QString& pin, Done done) {
    if (!isEnabled_) {
        if (done) done(ParentalLockError::parentalControlsNotEnabled());
        return;
    }
    QPointer<DaemonParentalLockManager> self(this);
    // The daemon lifts the lock only for the connection that has just
    // validated the PIN; the client sends both on its one connection.
    daemon_.validatePin(pin, [self, done](DaemonResult<bool> valid) {
        // A failed call and a wrong PIN are reported without using `self`, and neither changes the
        // lock flag or the cache.
        if (!valid.ok()) {
            if (done) done(ParentalLockError::daemon(valid.error()));
            return;
        }
        if (!valid.value()) {
            if (done) done(ParentalLockError::invalidPin());
            return;
        }
        if (!self) return;
        self->daemon_.setParentalLockState(false, [self, done](DaemonAck result) {
            if (self && result.ok()) {
                self->setLocked(false);
                self->cache(lockedCacheKey, false);
            }
            if (done) done(result.ok() ? std::nullopt : std::optional(ParentalLockError::daemon(result.error())));
        });
    });
}

void DaemonParentalLockManager::markEnabled() {
    // Locked first: nothing reads it on and unlocked meanwhile.
    setLocked(true);
    setEnabled(true);
    cache(enabledCacheKey, true);
    cache(lockedCacheKey, true);
}

// The reverse order of markEnabled(): switching off first means that the step in between reads off
// and locked, not on and unlocked.
void DaemonParentalLockManager::markDisabled() {
    setEnabled(false);
    setLocked(false);
    cache(enabledCacheKey, false);
    cache(lockedCacheKey, false);
}

void DaemonParentalLockManager::setEnabled(bool enabled) {
    if (isEnabled_ == enabled) return;
    isEnabled_ = enabled;
    emit isEnabledChanged();
}

// The member is set before the signal, so slots that call isLocked() read the new value.
void DaemonParentalLockManager::setLocked(bool locked) {
    if (isLocked_ == locked) return;
    isLocked_ = locked;
    emit isLockedChanged();
}

void DaemonParentalLockManager::cache(const char* key, bool value) {
    preferences_.setBool(QString::fromLatin1(key), value);
}

}  // namespace ferrow::app
