// The per-domain override control: the list calls of each change, failure
// restoring the state, the parental lock, the press pulse on the manual clock.

#include <gtest/gtest.h>

#include <deque>

#include "app/core/foundation/ManualClock.h"
#include "app/core/protection/DomainName.h"
#include "app/core/protection/DomainOverrideSelectorModel.h"
#include "support/BlocklistWorld.h"
#include "support/GermanTexts.h"
#include "support/ProtectionFakes.h"

using namespace ferrow;
using app::DomainOverrideSelectorModel;
using app::DomainOverrideState;
using namespace std::chrono_literals;

namespace {

// A manager whose list calls wait for the test's answer.
class ListsManager : public test::protection::FakeBlocklistManager {
public:
    void allowDomain(const QString& d, ListCompletion done) override { record("allowDomain", d, std::move(done)); }
    void blockDomain(const QString& d, ListCompletion done) override { record("blockDomain", d, std::move(done)); }
    void removeFromAllowlist(const QString& d, ListCompletion done) override {
        record("removeFromAllowlist", d, std::move(done));
    }
    void removeFromBlocklist(const QString& d, ListCompletion done) override {
        record("removeFromBlocklist", d, std::move(done));
    }
    DomainOverrideState overrideState(const QString&) const override { return state; }
    void answer(std::optional<QString> error = std::nullopt) {
        auto done = std::move(pending.front());
        pending.pop_front();
        done(error);
    }
    void setState(DomainOverrideState value) {
        state = value;
        emit userOverridesChanged();
    }
    DomainOverrideState state = DomainOverrideState::automatic;
    std::vector<std::string> listCalls;
    std::deque<ListCompletion> pending;

private:
    void record(const char* what, const QString& domain, ListCompletion done) {
        listCalls.push_back(std::string(what) + "(" + domain.toStdString() + ")");
        pending.push_back(std::move(done));
    }
};

struct SelectorWorld : test::BlocklistWorld {
    SelectorWorld() {
        selector.setScheduler(&clock);
        selector.setNotificationManager(notifications.get());
        selector.setBlocklistManager(&manager);
        selector.setParentalLockManager(&lock);
        selector.setDomain("example.com");
        QObject::connect(&selector, &DomainOverrideSelectorModel::error,
                         [this](const QString& text) { errors.push_back(text.toStdString()); });
    }
    void answerAll() {
        while (!manager.pending.empty()) manager.answer();
    }
    ListsManager manager;
    test::protection::FakeParentalLock lock;
    DomainOverrideSelectorModel selector;
    std::vector<std::string> errors;
};

}  // namespace

TEST(DomainOverrideSelectorTest, ListCallsOfEachChange) {
    using S = DomainOverrideState;
    struct Case {
        S from;
        const char* to;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {S::automatic, "userBlocklisted", {"blockDomain(example.com)"}},
        {S::automatic, "userAllowlisted", {"allowDomain(example.com)"}},
        {S::automatic, "auto", {}},
        {S::userBlocklisted, "auto", {"removeFromBlocklist(example.com)"}},
        {S::userBlocklisted, "userAllowlisted", {"removeFromBlocklist(example.com)", "allowDomain(example.com)"}},
        {S::userAllowlisted, "userBlocklisted", {"removeFromAllowlist(example.com)", "blockDomain(example.com)"}},
        {S::userAllowlisted, "auto", {"removeFromAllowlist(example.com)"}},
        {S::systemWhitelisted, "userBlocklisted", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DomainOverrideSelectorModel::stateName(c.from).toStdString() + " -> " + c.to);
        SelectorWorld world;
        world.manager.setState(c.from);
        world.selector.choose(QString(c.to));
        world.answerAll();
        EXPECT_EQ(world.manager.listCalls, c.calls);
        EXPECT_TRUE(world.errors.empty());
        EXPECT_FALSE(world.selector.isUpdating());
        const bool changed = !c.calls.empty();
        EXPECT_EQ(world.sink.shown.size(), changed ? 1u : 0u);
        if (changed) {
            EXPECT_EQ(world.selector.currentState(), *DomainOverrideSelectorModel::stateFromName(c.to));
        }
    }
}

TEST(DomainOverrideSelectorTest, FailureRestoresTheStateAndReportsOnce) {
    SelectorWorld world;
    world.manager.setState(DomainOverrideState::userBlocklisted);
    world.selector.choose(DomainOverrideState::userAllowlisted);
    EXPECT_EQ(world.selector.currentState(), DomainOverrideState::userAllowlisted);
    EXPECT_TRUE(world.selector.isUpdating());
    EXPECT_FALSE(world.selector.buttonsEnabled());
    world.selector.choose(DomainOverrideState::automatic);  // ignored while updating
    world.manager.answer(QString("Settings are locked"));
    EXPECT_EQ(world.manager.listCalls, std::vector<std::string>{"removeFromBlocklist(example.com)"});
    EXPECT_EQ(world.selector.currentState(), DomainOverrideState::userBlocklisted);
    EXPECT_TRUE(world.selector.buttonsEnabled());
    EXPECT_EQ(world.errors, std::vector<std::string>{"Failed to update domain: Settings are locked"});
    EXPECT_TRUE(world.sink.shown.empty());
}

TEST(DomainOverrideSelectorTest, LockedAsksForUnlockAndChangesNothing) {
    SelectorWorld world;
    world.lock.setLocked(true);
    world.selector.choose(DomainOverrideState::userBlocklisted);
    EXPECT_EQ(world.lock.unlockRequests, 1);
    EXPECT_TRUE(world.manager.listCalls.empty());
    // The same state: no unlock request either.
    world.selector.choose(DomainOverrideState::automatic);
    EXPECT_EQ(world.lock.unlockRequests, 1);
    // Disabled by the host: nothing at all.
    world.selector.setDisabled(true);
    world.selector.choose(DomainOverrideState::userBlocklisted);
    EXPECT_EQ(world.lock.unlockRequests, 1);
}

TEST(DomainOverrideSelectorTest, PulseEndsAfterTwoTenthsAndListsAreFollowed) {
    SelectorWorld world;
    world.selector.choose(DomainOverrideState::userBlocklisted);
    EXPECT_EQ(world.selector.selectedButton(), DomainOverrideState::userBlocklisted);
    world.clock.advance(199ms);
    EXPECT_TRUE(world.selector.selectedButton());
    world.clock.advance(1ms);
    EXPECT_FALSE(world.selector.selectedButton());
    world.answerAll();
    world.manager.setState(DomainOverrideState::systemWhitelisted);
    EXPECT_EQ(world.selector.currentState(), DomainOverrideState::systemWhitelisted);
    EXPECT_FALSE(world.selector.buttonsEnabled());
    EXPECT_EQ(world.selector.accessibilityText().toStdString(),
              "Domain example.com is system protected and cannot be modified");
}

TEST(DomainOverrideSelectorTest, RefusedDomainReadsInTheChosenLanguage) {
    test::GermanTexts german({{"Failed to update domain: %1", "Domain nicht geändert: %1"},
                              {"Not a valid domain name", "Kein gültiger Domainname"},
                              {"The domain name is longer than 253 characters", "Der Domainname ist zu lang"}});
    ASSERT_EQ(german.error(), "");
    const QString longName = QStringList(5, QString(60, u'a')).join(u'.');
    const std::pair<QString, std::string> cases[] = {
        {"bad_name.example", "Domain nicht geändert: Kein gültiger Domainname"},
        {longName, "Domain nicht geändert: Der Domainname ist zu lang"},
    };
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed.toStdString());
        SelectorWorld world;
        world.selector.setLocalizer(&german.localizer());
        world.selector.setDomain(typed);
        QString reason;
        ASSERT_FALSE(app::DomainName::normalize(typed, &reason));
        world.selector.choose(DomainOverrideState::userBlocklisted);
        world.manager.answer(reason);
        EXPECT_EQ(world.errors, std::vector<std::string>{shown});
    }
}
