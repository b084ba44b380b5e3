/*
 * Gives a view its own loading and locking flags and folds the change signals of the manager and
 * the account settings into one `changed`. The lock state itself is read through from the manager,
 * not copied. A request sets its flag, emits, calls the manager and clears the flag in the
 * callback, which a QPointer guards because the view may close first.
 */
#include "app/core/parental/ParentalLockActions.h"

#include <QPointer>

#include "app/core/foundation/Localizer.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/UserAccountSettings.h"

namespace ferrow::app {

namespace {
// The daemon's refusals of a lock, looked up in the catalogs like the application's own texts.
[[maybe_unused]] const char* const daemonLockRefusals[] = {
    QT_TRANSLATE_NOOP("Ferrow", "Parental control is not enabled"),
    QT_TRANSLATE_NOOP("Ferrow", "Failed to write configuration"),
    // Its refusal of a new PIN, a removal or a change while the PIN is lost; the PIN forms show it.
    QT_TRANSLATE_NOOP("Ferrow", "Parental control is on, but its PIN could not be read. An administrator must reset "
                                "parental control before a new PIN can be set."),
};
}  // namespace

ParentalLockActions::ParentalLockActions(DaemonParentalLockManager& manager, UserAccountSettings* userSettings,
                                         const Localizer* localizer, QObject* parent)
    : QObject(parent), manager_(manager), userSettings_(userSettings), localizer_(localizer) {
    connect(&manager_, &ParentalLockManager::isEnabledChanged, this, &ParentalLockActions::changed);
    connect(&manager_, &ParentalLockManager::isLockedChanged, this, &ParentalLockActions::changed);
    // The settings are optional; without them canOpenUserSettings() is false and
    // openUserSettings() does nothing.
    if (userSettings_) {
        connect(userSettings_, &UserAccountSettings::availableChanged, this, &ParentalLockActions::changed);
    }
}

bool ParentalLockActions::canOpenUserSettings() const { return userSettings_ && userSettings_->isAvailable(); }

void ParentalLockActions::openUserSettings() {
    if (userSettings_) userSettings_->open();
}

bool ParentalLockActions::isEnabled() const { return manager_.isEnabled(); }
bool ParentalLockActions::isLocked() const { return manager_.isLocked(); }

void ParentalLockActions::load() {
    isLoading_ = true;
    emit changed();
    QPointer<ParentalLockActions> self(this);
    // The manager runs this callback for failed and superseded loads too, so a load that goes
    // wrong also clears the flag.
    manager_.loadState([self] {
        if (!self) return;
        self->isLoading_ = false;
        emit self->changed();
    });
}

void ParentalLockActions::lockSettings() {
    // A second request while one is open is dropped, so one answer clears one flag.
    if (isLocking_) return;
    isLocking_ = true;
    lockError_.clear();
    // Emitted before the call because the manager answers inside lock() when control is off;
    // observers then still see locking start before it ends.
    emit changed();
    QPointer<ParentalLockActions> self(this);
    manager_.lock([self](std::optional<ParentalLockError> error) {
        if (!self) return;
        self->isLocking_ = false;
        if (error) {
            const QString reason = error->errorDescription();
            self->lockError_ = self->localizer_ ? self->localizer_->localized(reason) : reason;
        }
        emit self->changed();
        // Carries the untranslated text, unlike lockError_, and is sent when isLocking_ is already
        // false.
        if (error) emit self->lockFailed(error->errorDescription());
    });
}

void ParentalLockActions::requestUnlock() { manager_.requestUnlock(); }

}  // namespace ferrow::app
