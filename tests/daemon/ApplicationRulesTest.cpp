// Per-application rules.
// Through DaemonService, as every connection reaches them.

#include "DaemonServiceFixture.h"

namespace {

struct ApplicationRulesTest : DaemonServiceFixture {};

}  // namespace

TEST_F(ApplicationRulesTest, ApplicationRules) {
    auto set = [&](const std::string& id, const std::string& policy, std::optional<std::string> pin = std::nullopt) {
        return outcome([&](auto r) { service->setAppRule(id, policy, pin, r); });
    };
    auto rules = [&] {
        std::vector<P::AppRuleEntry> listed;
        service->getAppRules([&](auto r) { listed = r; });
        return listed;
    };
    // Counts the posts of the changed-rules notification. Atomic, since an observer may run on
    // another thread than the one polling it.
    std::atomic<int> posts{0};
    notifications.observe(DarwinNotificationCenter::Name::appRulesChanged, [&] { ++posts; });
    // Posts of a burst may coalesce: each write's post is awaited before the next.
    auto posting = [&](auto write) {
        // Read before the write, so that a post arriving while the write still runs is counted.
        // The wait below gives up after 500 x 10 ms = 5 s.
        const int before = posts.load();
        const Outcome result = write();
        for (int i = 0; i < 500 && posts.load() == before; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(posts.load(), before + 1);
        return result;
    };
    auto setting = [&](std::string id, std::string policy) { return posting([=, &set] { return set(id, policy); }); };
    EXPECT_EQ(setting("/usr/bin/a", "allowAll"), Outcome(true, std::nullopt));
    EXPECT_EQ(setting("/usr/bin/b", "blockAll"), Outcome(true, std::nullopt));
    EXPECT_EQ(setting("/usr/bin/a", "blockAll"), Outcome(true, std::nullopt));
    // Setting a rule again moves it to the end: a was written first, then b, then a once more,
    // which leaves b before a.
    EXPECT_EQ(rules(), (std::vector<P::AppRuleEntry>{{"/usr/bin/b", "blockAll"}, {"/usr/bin/a", "blockAll"}}));
    // Setting "useGlobal" takes the entry out of the list; it is not stored as a policy of its
    // own.
    EXPECT_EQ(setting("/usr/bin/b", "useGlobal"), Outcome(true, std::nullopt));
    EXPECT_EQ(rules(), (std::vector<P::AppRuleEntry>{{"/usr/bin/a", "blockAll"}}));
    EXPECT_EQ(stored().lastModified, clock.now);
    // Removing an id without a rule still succeeds and still posts, which makes this the fifth
    // post.
    EXPECT_EQ(posting([&] { return outcome([&](auto r) { service->removeAppRule("/usr/bin/none", std::nullopt, r); }); }),
              Outcome(true, std::nullopt));

    enableParentalControl("1234");
    EXPECT_EQ(set("/usr/bin/a", "deny"), Outcome(false, "Invalid policy: deny"));  // checked before the lock
    EXPECT_EQ(set("/usr/bin/a", "allowAll"), Outcome(false, lockedText));
    std::this_thread::sleep_for(50ms);  // a post of a refused write would show by now
    // Four sets and one removal posted; the two refused sets added nothing.
    EXPECT_EQ(posts.load(), 5);
}
