#pragma once

#include <functional>

#include "app/core/account/UserAccount.h"

namespace ferrow::app {

class Preferences;

// Whether to suggest setting up a passkey to the signed-in user: never to an
// account that has one or after a completed set-up, never again after the
// third dismissal, and not within seven days of a dismissal. Its memory is
// in the preferences, so it survives restarts and sign-outs. Main thread.
class PasskeySetupPromotionManager {
public:
    static constexpr const char* dismissCountKey = "passkey.setupPromptDismissCount";
    static constexpr const char* lastDismissedAtKey = "passkey.setupPromptLastDismissedAt";
    static constexpr const char* setupCompletedKey = "passkey.setupCompleted";
    static constexpr double cooldownSeconds = 604800;  // seven days
    static constexpr qint64 maximumDismissals = 2;

    // `now` gives seconds since 1970 (default: the system's wall clock).
    explicit PasskeySetupPromotionManager(Preferences& preferences, std::function<double()> now = {});

    bool shouldShowPrompt(const UserAccount& user) const;
    void recordDismissal();
    // Called by the set-up prompt after a passkey was registered.
    void markSetupCompleted();
    bool isSetupCompleted() const;
    bool hasCooldownElapsed() const;
    void reset();

private:
    qint64 dismissCount() const;

    Preferences& preferences_;
    std::function<double()> now_;
};

}  // namespace ferrow::app
