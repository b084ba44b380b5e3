#include "app/core/devices/PasskeySetupPromotionManager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/core/foundation/ManualClock.h"
#include "support/TempPreferences.h"

using ferrow::app::ManualClock;
using ferrow::app::PasskeySetupPromotionManager;
using ferrow::app::UserAccount;
using namespace std::chrono_literals;

namespace {

class PasskeyPromptPolicyTest : public ::testing::Test {
protected:
    // Wall time as the manual clock moves: a fixed start plus the manual time since.
    double now() const {
        return start + std::chrono::duration<double>(clock.now() - clockStart).count();
    }

    UserAccount user(std::optional<QString> methods = std::nullopt) {
        UserAccount u;
        u.id = "u";
        u.email = "a@b.c";
        u.region = "eu";
        u.authMethods = std::move(methods);
        return u;
    }

    ManualClock clock;
    const ManualClock::TimePoint clockStart = clock.now();
    const double start = 1700000000.25;
    ferrow::test::TempPreferences prefs;
    PasskeySetupPromotionManager manager{*prefs.preferences, [this] { return now(); }};
};

}  // namespace

TEST_F(PasskeyPromptPolicyTest, CooldownOfSevenDaysOnTheManualClock) {
    EXPECT_TRUE(manager.shouldShowPrompt(user()));
    EXPECT_TRUE(manager.shouldShowPrompt(user("password")));
    manager.recordDismissal();
    EXPECT_EQ(prefs.preferences->integerValue(PasskeySetupPromotionManager::dismissCountKey), 1);
    EXPECT_EQ(prefs.preferences->doubleValue(PasskeySetupPromotionManager::lastDismissedAtKey), start);

    clock.advance(6 * 24h);
    EXPECT_FALSE(manager.shouldShowPrompt(user()));
    clock.advance(24h - 1ms);
    EXPECT_FALSE(manager.shouldShowPrompt(user()));
    clock.advance(1ms);  // exactly 604800 s
    EXPECT_TRUE(manager.hasCooldownElapsed());
    EXPECT_TRUE(manager.shouldShowPrompt(user()));
    clock.advance(24h);
    EXPECT_TRUE(manager.shouldShowPrompt(user()));
}

TEST_F(PasskeyPromptPolicyTest, RulesInOrder) {
    // "passkey" among the methods wins over everything stored; with a blank it does not match.
    EXPECT_FALSE(manager.shouldShowPrompt(user("password,passkey")));
    EXPECT_TRUE(manager.shouldShowPrompt(user("password, passkey")));

    // A time in the future (the clock was set back): no prompt until seven days after it.
    prefs.preferences->setDouble(PasskeySetupPromotionManager::lastDismissedAtKey, start + 3600);
    EXPECT_FALSE(manager.shouldShowPrompt(user()));
    clock.advance(7 * 24h);
    EXPECT_FALSE(manager.shouldShowPrompt(user()));
    clock.advance(1h);
    EXPECT_TRUE(manager.shouldShowPrompt(user()));

    // A time stored as text reads as absent: only the count decides.
    prefs.preferences->setString(PasskeySetupPromotionManager::lastDismissedAtKey, "yesterday");
    EXPECT_TRUE(manager.hasCooldownElapsed());
    EXPECT_TRUE(manager.shouldShowPrompt(user()));

    // Three dismissals, the last a year ago: never again.
    manager.recordDismissal();
    manager.recordDismissal();
    manager.recordDismissal();
    clock.advance(365 * 24h);
    EXPECT_TRUE(manager.hasCooldownElapsed());
    EXPECT_FALSE(manager.shouldShowPrompt(user()));

    // A completed set-up stops it too; reset forgets all three keys.
    manager.reset();
    EXPECT_TRUE(manager.shouldShowPrompt(user()));
    manager.markSetupCompleted();
    EXPECT_TRUE(manager.isSetupCompleted());
    EXPECT_FALSE(manager.shouldShowPrompt(user()));
    manager.reset();
    EXPECT_FALSE(prefs.preferences->contains(PasskeySetupPromotionManager::setupCompletedKey));
    EXPECT_FALSE(prefs.preferences->contains(PasskeySetupPromotionManager::dismissCountKey));
    EXPECT_TRUE(manager.shouldShowPrompt(user()));
    // A completion stored as something other than a Boolean is not a completion.
    prefs.preferences->setString(PasskeySetupPromotionManager::setupCompletedKey, "true");
    EXPECT_FALSE(manager.isSetupCompleted());
}
