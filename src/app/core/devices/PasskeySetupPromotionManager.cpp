/*
 * Decides from three stored preferences whether the passkey suggestion may appear.
 * shouldShowPrompt() only reads them; recordDismissal() and markSetupCompleted() write what later
 * calls will see, and reset() forgets it all. Nothing is cached, so each answer reflects the
 * preferences at that moment.
 */
#include "app/core/devices/PasskeySetupPromotionManager.h"

#include <QDateTime>
#include <limits>

#include "app/core/foundation/Preferences.h"

namespace ferrow::app {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

PasskeySetupPromotionManager::PasskeySetupPromotionManager(Preferences& preferences, std::function<double()> now)
    : preferences_(preferences), now_(std::move(now)) {
    // An empty function means the wall clock; dividing by 1000.0 keeps the fraction of a second.
    if (!now_) now_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
}

qint64 PasskeySetupPromotionManager::dismissCount() const {
    return preferences_.integerValue(key(dismissCountKey)).value_or(0);
}

bool PasskeySetupPromotionManager::shouldShowPrompt(const UserAccount& user) const {
    if (user.authMethodSet().contains(QStringLiteral("passkey"))) return false;
    if (isSetupCompleted()) return false;
    // Counts 0, 1 and 2 still pass; the third dismissal stores 3, and 3 > 2 ends the prompts.
    if (dismissCount() > maximumDismissals) return false;
    return hasCooldownElapsed();
}

bool PasskeySetupPromotionManager::isSetupCompleted() const {
    return preferences_.boolValue(key(setupCompletedKey)).value_or(false);
}

// With no recorded dismissal there is nothing to wait for. After one at 1000 s, this turns true at
// 605800 s.
bool PasskeySetupPromotionManager::hasCooldownElapsed() const {
    const std::optional<double> last = preferences_.doubleValue(key(lastDismissedAtKey));
    if (!last) return true;
    return now_() - *last >= cooldownSeconds;
}

void PasskeySetupPromotionManager::recordDismissal() {
    const qint64 count = dismissCount();
    // The count stops at its largest value rather than wrapping round.
    preferences_.setInteger(key(dismissCountKey), count == std::numeric_limits<qint64>::max() ? count : count + 1);
    preferences_.setDouble(key(lastDismissedAtKey), now_());
}

void PasskeySetupPromotionManager::markSetupCompleted() { preferences_.setBool(key(setupCompletedKey), true); }

void PasskeySetupPromotionManager::reset() {
    preferences_.remove(key(dismissCountKey));
    preferences_.remove(key(lastDismissedAtKey));
    preferences_.remove(key(setupCompletedKey));
}

}  // namespace ferrow::app
