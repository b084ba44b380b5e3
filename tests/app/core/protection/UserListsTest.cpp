// The user's allow and block lists over a scripted daemon: one normaliser for
// every operation, refusals, roll-back, one save at a time, outside changes.

#include <gtest/gtest.h>

#include "app/core/protection/DaemonBlocklistManager.h"
#include "app/core/protection/DomainName.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/BlocklistWorld.h"

using namespace ferrow;
using app::DaemonBlocklistManager;
using app::DomainName;
using app::DomainOverrideState;
using test::ScriptedDaemon;

namespace {

using Names = shared::DarwinNotificationCenter::Name;

// Binds the manager's services to the scripted daemon. Every request waits in a queue until the
// test answers it: list reads in `daemon.lists`, saves in `daemon.acks`. That lets a test look at
// the manager's lists between an edit and its answer.
struct ListsWorld : test::BlocklistWorld {
    ListsWorld() {
        DaemonBlocklistManager::Services services;
        services.setFilteringEnabled = [](bool, bool, std::optional<QString>, auto) {};
        services.getUserAllowlist = [this](auto done) { daemon.lists.push_back({"getUserAllowlist", std::move(done)}); };
        services.getUserBlocklist = [this](auto done) { daemon.lists.push_back({"getUserBlocklist", std::move(done)}); };
        services.setUserAllowlist = [this](const QStringList& l, auto done) {
            // The list and `done` are captured by value because the answer comes after this call
            // has returned. The text before the colon tells an allow-list save from a block-list
            // save in the daemon's record.
            daemon.recordAck("allow:" + l.join(",").toStdString(), [this, l, done](app::DaemonAck r) {
                // The daemon's copy changes on a good answer alone, and before `done` runs, so the
                // manager's list can be compared with what was really stored after a refused or
                // lost save.
                if (r.ok()) daemon.allowlist = l;
                done(r);
            });
        };
        services.setUserBlocklist = [this](const QStringList& l, auto done) {
            daemon.recordAck("block:" + l.join(",").toStdString(), [this, l, done](app::DaemonAck r) {
                if (r.ok()) daemon.blocklist = l;
                done(r);
            });
        };
        manager = std::make_unique<DaemonBlocklistManager>(services, *config, supportDir(), *notifications,
                                                           *localizer, &systemNotifications, log.logger);
        // Answers the manager's first load: the allow list, then the block list. Both start empty,
        // and no request is left waiting when a test begins.
        daemon.answerList(QStringList{});
        daemon.answerList(QStringList{});
    }
    // Answers every waiting save with `answer` until none is left.
    void answerAll(ScriptedDaemon::Ack answer = ScriptedDaemon::ok()) {
        while (!daemon.acks.empty()) daemon.answerAck(answer);
    }
    // Sits in the derived struct, so it is destroyed before the daemon, config and notifications
    // of the base, which it and its callbacks refer to.
    std::unique_ptr<DaemonBlocklistManager> manager;
};

}  // namespace

// Runs the normaliser alone: a table of accepted and refused spellings, then the length limits on
// both sides.
TEST(UserListsTest, NormaliserTable) {
    struct Case {
        const char* input;
        const char* normalised;  // nullptr: refused
    };
    // Accepted rows show what is repaired: outer white space goes, letters become lower case, one
    // trailing dot is dropped and non-ASCII labels become punycode. Faults inside the name are
    // refused, not repaired: "example.com." passes, but "example.com.." would still end in an
    // empty label.
    const std::vector<Case> cases = {
        {"Example.COM", "example.com"},
        {"  ads.example.com\t", "ads.example.com"},
        {"example.com.", "example.com"},
        {"example.com\n", "example.com"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"a-b.c0", "a-b.c0"},
        {"", nullptr},
        {"   ", nullptr},
        {".", nullptr},
        {"example..com", nullptr},
        {"exa mple.com", nullptr},
        {"-example.com", nullptr},
        {"example-.com", nullptr},
        {"*.example.com", nullptr},
        {"example.com..", nullptr},
        {"under_score.com", nullptr},
        {"http://example.com", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        QString reason;
        // The inputs are UTF-8 bytes, which matters for the row with the umlaut.
        const auto result = DomainName::normalize(QString::fromUtf8(c.input), &reason);
        if (c.normalised) {
            // An assertion that stops the test, because the next line reads the value.
            ASSERT_TRUE(result.has_value()) << reason.toStdString();
            EXPECT_EQ(result->toStdString(), c.normalised);
        } else {
            EXPECT_FALSE(result.has_value());
            // A refusal has to come with a reason, since callers pass that text on as their error.
            EXPECT_FALSE(reason.isEmpty());
        }
    }
    // Length: 253 characters pass, 254 do not; a 64-character label does not.
    const QString label63(63, u'a');
    // Three labels of 63 with their dots make 192 characters, and 61 more make 253.
    const QString name253 = label63 + "." + label63 + "." + label63 + "." + QString(61, u'b');
    ASSERT_EQ(name253.size(), 253);
    EXPECT_TRUE(DomainName::normalize(name253));
    // The extra letter brings the last label to 62, still within the label limit, so the total
    // length of 254 is what gets this refused.
    EXPECT_FALSE(DomainName::normalize(name253 + "c"));
    // 68 characters in all, so here the label's length is the one limit passed.
    EXPECT_FALSE(DomainName::normalize(QString(64, u'a') + ".com"));
}

TEST(UserListsTest, AddRemoveAndLookupShareTheNormaliser) {
    ListsWorld world;
    // The returned value speaks for the text alone: `nullopt` means the name was accepted. It is
    // given before the daemon has answered, so it says nothing about the save.
    EXPECT_EQ(world.manager->addToBlocklist(QStringLiteral("  Tracker.Example.COM. ")), std::nullopt);
    world.answerAll();
    EXPECT_EQ(world.manager->blocklist(), QStringList{"tracker.example.com"});
    // Lookup and remove find it through the same form.
    EXPECT_EQ(world.manager->overrideState(QStringLiteral(" TRACKER.example.com.")), DomainOverrideState::userBlocklisted);
    world.manager->removeBlockedDomain(QStringLiteral("Tracker.Example.Com. "));
    world.answerAll();
    EXPECT_TRUE(world.manager->blocklist().isEmpty());
    EXPECT_TRUE(world.daemon.blocklist.isEmpty());
    // Adding to one list takes it out of the other.
    world.manager->addToAllowlist(QStringLiteral("x.example"));
    // Spelled with a capital, so taking it off the allow list works only if both lists compare the
    // normalised name. The first edit's save is still waiting at this point.
    world.manager->addToBlocklist(QStringLiteral("X.example"));
    world.answerAll();
    EXPECT_TRUE(world.manager->allowlist().isEmpty());
    EXPECT_EQ(world.daemon.blocklist, QStringList{"x.example"});
}

// Entries written by ferrowctl or an older file need not be in the normal
// form: they are found and removed by their stored text.
TEST(UserListsTest, StoredEntriesOutsideTheNormalFormAreFoundAndRemoved) {
    ListsWorld world;
    // Such entries cannot be added through the manager, whose adds normalise or refuse the text.
    // They come in by a reload, which the notification starts.
    world.systemNotifications.deliver(Names::userListsChanged);
    world.daemon.answerList(QStringList{"Allowed.Example"});
    // One entry with a capital, one with an underscore the normaliser refuses, one with a trailing
    // dot, and a plain one that has to survive the removals.
    world.daemon.answerList(QStringList{"Example.com", "a_b.example", "dot.example.", "plain.example"});
    struct Case {
        const char* stored;
        const char* looked;
    };
    for (const Case& c : {Case{"Example.com", "example.com"}, Case{"a_b.example", "A_B.example"},
                          Case{"dot.example.", "dot.example"}}) {
        SCOPED_TRACE(c.stored);
        // "A_B.example" has no normal form, so this lookup has to fall back on the text itself and
        // still ignore case.
        EXPECT_EQ(world.manager->overrideState(QString::fromUtf8(c.looked)), DomainOverrideState::userBlocklisted);
        EXPECT_EQ(world.manager->overrideState(QString::fromUtf8(c.stored)), DomainOverrideState::userBlocklisted);
    }
    EXPECT_EQ(world.manager->overrideState(QStringLiteral("allowed.example")), DomainOverrideState::userAllowlisted);
    std::vector<std::optional<QString>> results;
    for (const char* stored : {"a_b.example", "dot.example."}) {
        world.manager->removeFromBlocklist(QString::fromUtf8(stored), [&](std::optional<QString> e) { results.push_back(e); });
    }
    // The normal form of a stored entry removes it too.
    world.manager->removeBlockedDomain(QStringLiteral("example.com"));
    world.manager->removeAllowedDomain(QStringLiteral("Allowed.Example"));
    world.answerAll();
    // Both removals were accepted and saved: each completion ran once, without an error.
    EXPECT_EQ(results, (std::vector<std::optional<QString>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(world.manager->blocklist(), QStringList{"plain.example"});
    EXPECT_EQ(world.daemon.blocklist, QStringList{"plain.example"});
    EXPECT_TRUE(world.daemon.allowlist.isEmpty());
    EXPECT_EQ(world.manager->overrideState(QStringLiteral("example.com")), DomainOverrideState::automatic);
    // Removing text that is neither stored nor a name is still refused.
    std::optional<QString> refused;
    // No answer is given after this call, so the refusal has to reach the completion before the
    // call returns.
    world.manager->removeFromBlocklist(QStringLiteral("not stored_"), [&](std::optional<QString> e) { refused = e; });
    EXPECT_TRUE(refused.has_value());
}

TEST(UserListsTest, InvalidInputRefusedNothingSent) {
    ListsWorld world;
    // Drops what was recorded while the world was built, so the check at the end sees only what
    // the refused input sent.
    world.daemon.sent.clear();
    int changes = 0;
    QObject::connect(world.manager.get(), &app::BlocklistManager::userOverridesChanged, [&] { ++changes; });
    for (const char* text : {"", "  ", "not a domain", "-bad.com", "a..b"}) {
        // Both ways of reporting are tried on each text: `addToAllowlist` returns the error, while
        // `blockDomain` hands it to its completion, here before returning.
        EXPECT_TRUE(world.manager->addToAllowlist(QString::fromUtf8(text)).has_value()) << text;
        std::optional<QString> error;
        world.manager->blockDomain(QString::fromUtf8(text), [&](std::optional<QString> e) { error = e; });
        EXPECT_TRUE(error.has_value()) << text;
    }
    EXPECT_TRUE(world.daemon.sent.empty());
    EXPECT_EQ(changes, 0);
}

TEST(UserListsTest, RefusedSaveRolledBackAndAwaitableFormsRaise) {
    ListsWorld world;
    world.manager->addToAllowlist(QStringLiteral("kept.example"));
    world.answerAll();
    std::vector<std::string> failures;
    QObject::connect(world.manager.get(), &DaemonBlocklistManager::userListsSaveFailed,
                     [&](const QString& m) { failures.push_back(m.toStdString()); });
    // The outer optional tells whether the completion ran, the inner one whether it carried an
    // error. A plain optional could not tell "not called yet" from "saved".
    std::optional<std::optional<QString>> result;
    // Moving the name touches both lists, so the save has two steps: the allow list first, then
    // the block list.
    world.manager->blockDomain(QStringLiteral("kept.example"), [&](std::optional<QString> e) { result = e; });
    // Shown at once.
    EXPECT_EQ(world.manager->blocklist(), QStringList{"kept.example"});
    EXPECT_TRUE(world.manager->allowlist().isEmpty());
    // Refuses the first step, the allow list without the name.
    world.daemon.answerAck(ScriptedDaemon::refused("Settings are locked. Unlock parental controls to make changes."));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(result->value().toStdString(), "Settings are locked. Unlock parental controls to make changes.");
    // Back to what the daemon holds; the block list was never sent.
    EXPECT_EQ(world.manager->allowlist(), QStringList{"kept.example"});
    EXPECT_TRUE(world.manager->blocklist().isEmpty());
    EXPECT_TRUE(world.daemon.acks.empty());
    // One failed save gives one signal, although the roll-back put two lists back.
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(world.log.contains("Failed to save user overrides via daemon"));
}

TEST(UserListsTest, FailedBlockStepKeepsTheSavedAllowList) {
    ListsWorld world;
    world.manager->addToAllowlist(QStringLiteral("a.example"));
    world.daemon.answerAck(ScriptedDaemon::ok());  // allow list stored
    world.daemon.answerAck(ScriptedDaemon::dropped());  // block list lost
    // The roll-back goes to what the daemon holds, not to the state before the edit. The allow
    // list was stored in the first step, so dropping the name here would leave the two sides
    // apart.
    EXPECT_EQ(world.manager->allowlist(), QStringList{"a.example"});
    EXPECT_EQ(world.daemon.allowlist, QStringList{"a.example"});
}

TEST(UserListsTest, RapidEditsAgainstSlowDaemonSaveOneAtATimeAndEndWithTheLastSnapshot) {
    ListsWorld world;
    // Starts the peak count afresh, so the value read below comes from these edits.
    world.daemon.maxAcksInFlight = 0;
    std::vector<int> completed;
    for (int i = 0; i < 5; ++i) {
        // `i` is captured by value because the completion runs long after the loop has moved on.
        world.manager->blockDomain(QStringLiteral("d%1.example").arg(i), [&, i](std::optional<QString> e) {
            EXPECT_FALSE(e.has_value());
            completed.push_back(i);
        });
    }
    // The save of the first edit is still unanswered here, so this edit and the next one join the
    // waiting changes instead of starting saves of their own.
    world.manager->removeBlockedDomain(QStringLiteral("d0.example"));
    world.manager->addToAllowlist(QStringLiteral("d1.example"));
    // Answer slowly, one at a time, as the daemon would.
    int rounds = 0;
    while (!world.daemon.acks.empty()) {
        EXPECT_EQ(world.daemon.acks.size(), 1u);
        world.daemon.answerAck(ScriptedDaemon::ok());
        ++rounds;
    }
    EXPECT_EQ(world.daemon.maxAcksInFlight, 1);
    // The first edit's save, then one save of the latest copy.
    EXPECT_EQ(rounds, 4);
    // d0 was removed and d1 moved to the allow list, which leaves d2 to d4.
    EXPECT_EQ(world.daemon.blocklist, (QStringList{"d2.example", "d3.example", "d4.example"}));
    EXPECT_EQ(world.daemon.allowlist, QStringList{"d1.example"});
    // Edits 1 to 4 share one save, yet each completion runs, once and in the order of the edits.
    // d0 and d1 report success too, though later edits undid them.
    EXPECT_EQ(completed, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(UserListsTest, OutsideChangeReloadsOwnSaveDoesNotLoseEdits) {
    ListsWorld world;
    // Another process changed the daemon's lists.
    world.systemNotifications.deliver(Names::userListsChanged);
    // One request, not two: a reload asks for the block list after the allow list has been
    // answered.
    ASSERT_EQ(world.daemon.lists.size(), 1u);
    world.daemon.answerList(QStringList{"outside.example"});
    world.daemon.answerList(QStringList{"blocked.example"});
    EXPECT_EQ(world.manager->allowlist(), QStringList{"outside.example"});
    EXPECT_EQ(world.manager->blocklist(), QStringList{"blocked.example"});

    // During our own save the notification only marks a reload for afterwards.
    world.manager->addToAllowlist(QStringLiteral("mine.example"));
    world.systemNotifications.deliver(Names::userListsChanged);
    // A reload started now could read the daemon's lists from before the save and overwrite the
    // edit.
    EXPECT_TRUE(world.daemon.lists.empty());
    world.answerAll();
    ASSERT_EQ(world.daemon.lists.size(), 1u);
    world.daemon.answerList(world.daemon.allowlist);
    world.daemon.answerList(world.daemon.blocklist);
    // "mine.example" was added later but stands first, so the order is not that of adding.
    EXPECT_EQ(world.manager->allowlist(), (QStringList{"mine.example", "outside.example"}));

    // A reload that an edit overtakes is dropped.
    world.systemNotifications.deliver(Names::userListsChanged);
    // The edit falls between the reload's first request and its answer, so that answer describes
    // lists older than the edit.
    world.manager->addToBlocklist(QStringLiteral("late.example"));
    world.daemon.answerList(QStringList{});
    // The outdated answer is not followed by a request for the block list: the reload ended there.
    // Had it gone on, the empty lists would have wiped out "late.example".
    EXPECT_EQ(world.daemon.lists.size(), 0u);
    EXPECT_TRUE(world.manager->blocklist().contains("late.example"));
}

TEST(UserListsTest, OverrideStateOfSystemDomains) {
    ListsWorld world;
    // With this category alone the domain is kept off the blocking by the system. Enabling
    // "appleTracker" as well, below, lifts that and leaves the domain to the automatic decision.
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"adsTrackersPro"}; });
    EXPECT_EQ(world.manager->overrideState(QStringLiteral("www.apple.com")), DomainOverrideState::systemWhitelisted);
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"adsTrackersPro", "appleTracker"}; });
    EXPECT_EQ(world.manager->overrideState(QStringLiteral("www.apple.com")), DomainOverrideState::automatic);
    world.manager->addToAllowlist(QStringLiteral("www.apple.com"));
    // The save has not been answered, so the lookup already reads the edited list.
    EXPECT_EQ(world.manager->overrideState(QStringLiteral("WWW.Apple.com")), DomainOverrideState::userAllowlisted);
}
