// The blocklist manager over a scripted daemon: the switch's outcomes, the
// newest switch deciding, reloads during a switch, the domain count header.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "app/core/account/V3Header.h"
#include "app/core/protection/DaemonBlocklistManager.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "format/V4Manifest.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/BlocklistWorld.h"

using namespace ferrow;
using app::AdminError;
using app::DaemonBlocklistManager;
using app::V3Header;
using test::ScriptedDaemon;

namespace {

using Names = shared::DarwinNotificationCenter::Name;

// Builds the start of a blocklist file: exactly `size` bytes, zero where nothing is put, with the
// magic at offset 0, the version at 4 and word i at 8 + 4 * i, all little-endian. With words {0,
// 0, 10, 5} and size 48, the 10 lands at offset 16 and the 5 at 20.
std::string header(uint32_t magic, uint32_t version, std::vector<uint32_t> words, size_t size) {
    std::string bytes(size, '\0');
    auto put = [&](size_t offset, uint32_t value) {
        // The bound on `size` lets a case cut a word short: with {11, 22} and size 15, the second
        // word starts at 12 and loses its last byte.
        for (int i = 0; i < 4 && offset + i < size; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xff);
    };
    put(0, magic);
    put(4, version);
    for (size_t i = 0; i < words.size(); ++i) put(8 + 4 * i, words[i]);
    return bytes;
}

// A manager whose services do not answer by themselves: each request is recorded and its callback
// parked in `daemon`, so a test picks when, and in which order, the replies come.
struct ManagerWorld : test::BlocklistWorld {
    explicit ManagerWorld(bool withFallback = true) {
        // In place before the manager is built: filtering off and format 3 are the starting point
        // of the tests that write no configuration of their own.
        writeConfig([](auto& c) {
            c.filteringEnabled = false;
            c.blocklistFormatVersion = 3;
        });
        DaemonBlocklistManager::Services services;
        // The request becomes a line of text that tests compare, with ", system" and ", pin" added
        // only when they apply. The PIN's digits are left out: disabling with "1234" is recorded
        // as "setFilteringEnabled(false, pin)".
        services.setFilteringEnabled = [this](bool enabled, bool systemInitiated, std::optional<QString> pin, auto done) {
            daemon.recordAck(std::string("setFilteringEnabled(") + (enabled ? "true" : "false") +
                                 (systemInitiated ? ", system" : "") + (pin ? ", pin" : "") + ")",
                             std::move(done));
        };
        services.getUserAllowlist = [this](auto done) { daemon.lists.push_back({"getUserAllowlist", std::move(done)}); };
        services.getUserBlocklist = [this](auto done) { daemon.lists.push_back({"getUserBlocklist", std::move(done)}); };
        services.setUserAllowlist = [this](const QStringList& l, auto done) {
            daemon.recordAck("setUserAllowlist(" + l.join(",").toStdString() + ")", std::move(done));
        };
        services.setUserBlocklist = [this](const QStringList& l, auto done) {
            daemon.recordAck("setUserBlocklist(" + l.join(",").toStdString() + ")", std::move(done));
        };
        if (withFallback) {
            // The fallback through the administrator has its own queue, so a test can see that the
            // daemon's reply started it and hold its answer back separately.
            services.setFilteringWithAuth = [this](bool enabled, auto done) {
                daemon.sent.push_back(std::string("admin(") + (enabled ? "true" : "false") + ")");
                daemon.admin.push_back({"admin", std::move(done)});
            };
        }
        // Keeps the states passed on, in order, so tests can check that a failed or outdated
        // switch passes none.
        services.followFilteringState = [this](bool enabled) { followed.push_back(enabled); };
        manager = std::make_unique<DaemonBlocklistManager>(services, *config, supportDir(), *notifications,
                                                           *localizer, &systemNotifications, log.logger);
        // The initial load of the user lists: empty.
        daemon.answerList(QStringList{});
        // There are two requests to answer, one for the allowlist and one for the blocklist.
        daemon.answerList(QStringList{});
        // Forgets what construction sent, so that `sent` starts with the test's own requests.
        daemon.sent.clear();
    }
    std::vector<bool> followed;
    // Declared last and so destroyed first, while `followed` and the base's daemon, configuration
    // and notifications, which it refers to, still exist.
    std::unique_ptr<DaemonBlocklistManager> manager;
};

// One row of OutcomeTable, played once switching on and once switching off, hence the paired
// texts.
struct Outcome {
    const char* name;
    ScriptedDaemon::Ack daemonAnswer;
    // Two levels: an outer nullopt means the fallback must not be asked at all, an inner nullopt
    // means the administrator's way succeeded, and an inner error says how it failed.
    std::optional<std::optional<AdminError>> adminAnswer;  // when the fallback runs
    bool succeeds;
    // Matched as a part of the notification, so a row may give just a fragment such as "did not
    // reply".
    const char* onMessage;   // notification body switching on ("" none)
    const char* offMessage;  // switching off
    // What the window says of a refusal ("" nothing), on and off.
    const char* onRefusal = "";
    const char* offRefusal = "";
};

}  // namespace

// Plays each answer of the daemon in both directions and checks the shown state, the in-flight
// flag, the follow-up service, the window's refusal and the notification. Only the unreachable
// rows go on to the administrator; a refusal or a dropped reply settles the switch at once.
TEST(BlocklistManagerTest, OutcomeTable) {
    const std::vector<Outcome> outcomes = {
        {"ok", ScriptedDaemon::ok(), std::nullopt, true, "Protecting you from", ""},
        // The daemon's reason, as it says it.
        {"locked", ScriptedDaemon::refused("Settings are locked. Unlock parental controls to make changes."),
         std::nullopt, false, "Settings are locked. Unlock parental controls to make changes.",
         "Settings are locked. Unlock parental controls to make changes.",
         "Settings are locked. Unlock parental controls to make changes.",
         "Settings are locked. Unlock parental controls to make changes."},
        {"not written", ScriptedDaemon::refused("Failed to write configuration"), std::nullopt, false,
         "Failed to write configuration", "Failed to write configuration", "Failed to write configuration",
         "Failed to write configuration"},
        {"invalid PIN", ScriptedDaemon::refused("Invalid PIN"), std::nullopt, false, "Invalid PIN", "Invalid PIN",
         "Invalid PIN", "Invalid PIN"},
        {"PIN required", ScriptedDaemon::refused("PIN is required for this operation"), std::nullopt, false,
         "Invalid PIN", "Invalid PIN", "Invalid PIN", "Invalid PIN"},
        {"back-off", ScriptedDaemon::refused("Too many incorrect PIN attempts. Try again in 30 seconds."),
         std::nullopt, false, "Too many incorrect PIN attempts. Try again in 30 seconds.",
         "Too many incorrect PIN attempts. Try again in 30 seconds.",
         "Too many incorrect PIN attempts. Try again in 30 seconds.",
         "Too many incorrect PIN attempts. Try again in 30 seconds."},
        // A text that merely contains "PIN" is no PIN refusal: said as the daemon wrote it.
        {"other text with PIN", ScriptedDaemon::refused("PINned config write failed"), std::nullopt, false,
         "PINned config write failed", "PINned config write failed", "PINned config write failed",
         "PINned config write failed"},
        // A refusal without a reason says the switch failed.
        {"no reason", ScriptedDaemon::refused(""), std::nullopt, false, "Failed to enable protection",
         "Failed to disable protection", "Failed to enable protection", "Failed to disable protection"},
        {"fallback ok", ScriptedDaemon::unreachable(), std::optional<AdminError>(), true, "Protecting you from", ""},
        // The user's own cancel needs no reason.
        {"fallback cancelled", ScriptedDaemon::unreachable(), std::optional<AdminError>(AdminError::userCancelled()),
         false, "", ""},
        {"fallback failed", ScriptedDaemon::unreachable(),
         std::optional<AdminError>(AdminError::scriptExecutionFailed("cannot write config.json")), false, "", "",
         "Failed to enable protection", "Failed to disable protection"},
        {"other", ScriptedDaemon::dropped(), std::nullopt, false, "did not reply", "did not reply", "did not reply",
         "did not reply"},
    };
    for (const auto& outcome : outcomes) {
        for (bool enabling : {true, false}) {
            SCOPED_TRACE(std::string(outcome.name) + (enabling ? " on" : " off"));
            ManagerWorld world;
            // Starts from the opposite of what is asked, so that a return to the old state after a
            // failure can be told from the requested state.
            world.writeConfig([&](auto& c) { c.filteringEnabled = !enabling; });
            world.manager->reloadState();
            if (enabling) {
                world.manager->enableFiltering(std::nullopt, false);
            } else {
                world.manager->disableFiltering(std::nullopt);
            }
            // The requested state shows at once.
            EXPECT_EQ(world.manager->filteringEnabled(), enabling);
            EXPECT_TRUE(world.manager->isFilteringOperationInFlight());
            world.daemon.answerAck(outcome.daemonAnswer);
            if (outcome.adminAnswer) {
                ASSERT_EQ(world.daemon.admin.size(), 1u);
                // Still in flight while the administrator answers.
                EXPECT_TRUE(world.manager->isFilteringOperationInFlight());
                world.daemon.answerAdmin(*outcome.adminAnswer);
            } else {
                EXPECT_TRUE(world.daemon.admin.empty());
            }
            EXPECT_FALSE(world.manager->isFilteringOperationInFlight());
            // For "locked" switching on, the state reads true right after the request and false
            // again once the refusal is in.
            EXPECT_EQ(world.manager->filteringEnabled(), outcome.succeeds ? enabling : !enabling);
            // The service hears of a switch once, after it succeeded, and never of one that was
            // turned back.
            EXPECT_EQ(world.followed, outcome.succeeds ? std::vector<bool>{enabling} : std::vector<bool>{});
            const std::string refusal = enabling ? outcome.onRefusal : outcome.offRefusal;
            const std::string said = world.manager->switchRefusal().toStdString();
            // Needed beside the search below: an empty text is found in any string, so that search
            // alone would pass when a refusal is shown where none is expected.
            EXPECT_EQ(said.empty(), refusal.empty()) << said;
            EXPECT_NE(said.find(refusal), std::string::npos) << said;
            const std::string expected = enabling ? outcome.onMessage : outcome.offMessage;
            // A successful pause has a notification of its own, though the table's off text is
            // empty for it; this branch has to come before the one for empty texts.
            if (outcome.succeeds && !enabling) {
                ASSERT_EQ(world.sink.shown.size(), 1u);
                EXPECT_NE(world.sink.shown[0].find("Paused"), std::string::npos) << world.sink.shown[0];
            } else if (expected.empty()) {
                EXPECT_TRUE(world.sink.shown.empty()) << world.sink.shown.front();
            } else {
                ASSERT_EQ(world.sink.shown.size(), 1u);
                EXPECT_NE(world.sink.shown[0].find(expected), std::string::npos) << world.sink.shown[0];
                if (!outcome.succeeds) {
                    // The sink joins title and body with "|". Searching backwards from position 0
                    // can only match at the start, so this checks the title.
                    EXPECT_EQ(world.sink.shown[0].rfind("Protection Not Changed|", 0), 0u) << world.sink.shown[0];
                }
            }
        }
    }
}

// A refused switch says why in the window (the status bar's note), with
// notifications off as with them on, in the chosen language: until its
// close button, the next switch or `refusalShownFor` on the clock.
TEST(BlocklistManagerTest, ARefusedSwitchSaysWhyInTheWindow) {
    // Notifications decide only whether the sink gets a message; the window's refusal must behave
    // the same in both rounds.
    for (bool notificationsOn : {false, true}) {
        SCOPED_TRACE(notificationsOn ? "notifications on" : "notifications off");
        ManagerWorld world;
        world.notifications->setNotificationsEnabled(notificationsOn);
        app::ProtectionStatusBarModel::Sources sources;
        sources.blocklist = world.manager.get();
        sources.localizer = world.localizer.get();
        // The bar measures the refusal's time on the test clock, so it runs out only when
        // advance() is called.
        sources.scheduler = &world.clock;
        app::ProtectionStatusBarModel bar(sources);
        int changes = 0;
        QObject::connect(&bar, &app::ProtectionStatusBarModel::refusalChanged, [&] { ++changes; });
        // Sends a switch and has it refused at once, leaving a fresh refusal and nothing in
        // flight.
        auto refuse = [&world] {
            world.manager->enableFiltering(std::nullopt, false);
            world.daemon.answerAck(ScriptedDaemon::refused("Invalid PIN"));
        };

        refuse();
        EXPECT_EQ(bar.refusal().toStdString(), "Invalid PIN");
        EXPECT_EQ(world.sink.shown.size(), notificationsOn ? 1u : 0u);
        EXPECT_GE(changes, 1);
        // Stops one millisecond short of the end, where the text must still stand; the next
        // millisecond removes it.
        world.clock.advance(app::ProtectionStatusBarModel::refusalShownFor - std::chrono::milliseconds(1));
        EXPECT_EQ(bar.refusal().toStdString(), "Invalid PIN");
        world.clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(bar.refusal().toStdString(), "");

        refuse();
        EXPECT_FALSE(bar.refusal().isEmpty());
        bar.dismissRefusal();
        EXPECT_EQ(bar.refusal().toStdString(), "");

        refuse();
        // The old refusal has to go with the request itself, before the daemon has answered it.
        world.manager->disableFiltering(std::nullopt);
        EXPECT_EQ(bar.refusal().toStdString(), "") << "the next switch starts afresh";
        world.daemon.answerAck(ScriptedDaemon::ok());
        EXPECT_EQ(bar.refusal().toStdString(), "");
        // The expiry of an earlier refusal does not end a later one early.
        refuse();
        // Half the time, a second refusal, then the other half: the first would expire now, but
        // the second has used only half of its own time and must still show.
        world.clock.advance(app::ProtectionStatusBarModel::refusalShownFor / 2);
        refuse();
        world.clock.advance(app::ProtectionStatusBarModel::refusalShownFor / 2);
        EXPECT_EQ(bar.refusal().toStdString(), "Invalid PIN");
    }
}

// The two flags travel with the request: `true` on enabling marks it as made by the system, and a
// PIN on disabling is passed along. The second request goes out although the first has no reply
// yet.
TEST(BlocklistManagerTest, ManualAndAutomaticEnableTellTheDaemon) {
    ManagerWorld world;
    world.manager->enableFiltering(std::nullopt, true);
    world.manager->disableFiltering(QStringLiteral("1234"));
    EXPECT_EQ(world.daemon.sent,
              (std::vector<std::string>{"setFilteringEnabled(true, system)", "setFilteringEnabled(false, pin)"}));
}

// Three switches are open together and answered newest first. Once the newest has settled, late
// replies to the older ones must not touch the state, the flag, the administrator's queue or the
// notifications.
TEST(BlocklistManagerTest, NewestSwitchDecidesWhateverTheOrderOfReplies) {
    ManagerWorld world;
    world.manager->enableFiltering(std::nullopt, false);
    world.manager->disableFiltering(std::nullopt);
    world.manager->enableFiltering(std::nullopt, false);
    // The number given to answerAck is a place in this queue, and answered entries leave it. Going
    // from 2 down to 0 keeps the remaining places valid.
    ASSERT_EQ(world.daemon.acks.size(), 3u);
    // Replies in reverse order: the newest first.
    world.daemon.answerAck(ScriptedDaemon::ok(), 2);
    EXPECT_TRUE(world.manager->filteringEnabled());
    EXPECT_FALSE(world.manager->isFilteringOperationInFlight());
    // The older outcomes change nothing, not even a refusal or a lost daemon.
    world.daemon.answerAck(ScriptedDaemon::refused("Invalid PIN"), 1);
    // For the newest switch an unreachable daemon would start the fallback; for an outdated one
    // the administrator's queue must stay empty, as checked below.
    world.daemon.answerAck(ScriptedDaemon::unreachable(), 0);
    EXPECT_TRUE(world.manager->filteringEnabled());
    EXPECT_FALSE(world.manager->isFilteringOperationInFlight());
    EXPECT_TRUE(world.daemon.admin.empty());
    EXPECT_EQ(world.followed, std::vector<bool>{true});
    // The one notification belongs to the newest switch; the outdated refusal adds none.
    EXPECT_EQ(world.sink.shown.size(), 1u);
}

// The opposite order to the test above: the older reply comes first, and neither ends the
// operation nor brings its own state back.
TEST(BlocklistManagerTest, FlagClearedOnlyByTheNewestOutcome) {
    ManagerWorld world;
    world.manager->enableFiltering(std::nullopt, false);
    world.manager->disableFiltering(std::nullopt);
    world.daemon.answerAck(ScriptedDaemon::ok(), 0);  // the older one
    EXPECT_TRUE(world.manager->isFilteringOperationInFlight());
    EXPECT_FALSE(world.manager->filteringEnabled());
    // Place 0 again: the first reply has left the queue, so this one answers the newer switch.
    world.daemon.answerAck(ScriptedDaemon::ok(), 0);
    EXPECT_FALSE(world.manager->isFilteringOperationInFlight());
    EXPECT_FALSE(world.manager->filteringEnabled());
}

// A reload in the middle of a switch has to split its work: the domain count follows the files at
// once, while the on/off state stays as requested until the reply.
TEST(BlocklistManagerTest, ReloadDuringSwitchKeepsRequestedStateAndRefreshesCount) {
    ManagerWorld world;
    world.writeFile("blocklist.bin", header(V3Header::magic, 3, {0, 0, 10, 5}, 48));
    world.manager->reloadState();
    // The sum of the two counts in the header, 10 + 5.
    EXPECT_EQ(world.manager->totalDomainCount(), 15);
    world.manager->enableFiltering(std::nullopt, false);
    // The daemon has written the file but not answered yet; another count is installed.
    world.writeConfig([](auto& c) { c.filteringEnabled = false; });
    world.writeFile("blocklist.bin", header(V3Header::magic, 3, {0, 0, 100, 7}, 48));
    // Stands in for the system's notice of a change, which makes the manager reload while the
    // switch is still open.
    world.systemNotifications.deliver(Names::filteringStateChanged);
    // config.json says off here; taking it over would flip the switch back under the user before
    // the daemon has answered.
    EXPECT_TRUE(world.manager->filteringEnabled());
    // 100 + 7, so the reload did happen and only the state was held back.
    EXPECT_EQ(world.manager->totalDomainCount(), 107);
    world.daemon.answerAck(ScriptedDaemon::ok());
    // Settled: a reload follows config.json again.
    world.systemNotifications.deliver(Names::blocklistUpdated);
    // The scripted daemon writes no file, so config.json still says off, and the settled manager
    // takes that over in spite of the successful reply.
    EXPECT_FALSE(world.manager->filteringEnabled());
}

// Where the two counts sit depends on the version: versions 1 and 2 have them in words 0 and 1,
// offsets 8 and 12, and version 3 in words 2 and 3, offsets 16 and 20. The 9s in the 48-byte row
// would show up if version 3 were read at the old place.
TEST(BlocklistManagerTest, V3HeaderTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::pair<uint32_t, uint32_t>> counts;
    };
    const uint32_t m = V3Header::magic;
    const uint32_t max = std::numeric_limits<uint32_t>::max();
    // A valid 16-byte header with a mebibyte behind it: what follows the header must not matter.
    std::string long1 = header(m, 1, {11, 22}, 16) + std::string(1 << 20, 'x');
    // Each version has a least size: 15 bytes are too few for version 1, and 40 too few for
    // version 3 even though its counts end at byte 24. Version 4 is not read here whatever its
    // size.
    const std::vector<Case> cases = {
        {"v1, 16 bytes", header(m, 1, {11, 22}, 16), std::pair<uint32_t, uint32_t>{11, 22}},
        {"v2, 16 bytes", header(m, 2, {3, 4}, 16), std::pair<uint32_t, uint32_t>{3, 4}},
        {"v1, long file", long1, std::pair<uint32_t, uint32_t>{11, 22}},
        {"v1, 15 bytes", header(m, 1, {11, 22}, 15), std::nullopt},
        {"v3, 40 bytes", header(m, 3, {0, 0, 10, 5}, 40), std::nullopt},
        {"v3, 48 bytes", header(m, 3, {9, 9, 10, 5}, 48), std::pair<uint32_t, uint32_t>{10, 5}},
        {"v4", header(m, 4, {0, 0, 10, 5}, 64), std::nullopt},
        {"bad magic", header(0x4C425654, 3, {0, 0, 10, 5}, 48), std::nullopt},
        {"max counts", header(m, 3, {0, 0, max, max}, 48), std::pair<uint32_t, uint32_t>{max, max}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The unnamed stream is closed at the end of the statement, so the bytes are on disk
        // before the header is read.
        std::ofstream(dir.path() / "blocklist.bin", std::ios::binary) << c.bytes;
        EXPECT_EQ(V3Header::readDomainCounts(dir.path() / "blocklist.bin"), c.counts);
    }
    test::TempDir empty;
    // A missing file gives the same empty answer as a malformed one, not an error.
    EXPECT_EQ(V3Header::readDomainCounts(empty.path() / "missing.bin"), std::nullopt);
}

TEST(BlocklistManagerTest, DomainCountSumsIn64BitsAndKeepsTheLastOnBadFiles) {
    ManagerWorld world;
    const uint32_t max = std::numeric_limits<uint32_t>::max();
    world.writeFile("blocklist.bin", header(V3Header::magic, 3, {0, 0, max, max}, 48));
    world.manager->reloadState();
    // Twice 4294967295. Added in 32 bits it would wrap to 4294967294.
    EXPECT_EQ(world.manager->totalDomainCount(), 8589934590LL);
    // Too short for version 3, so it is refused: the count stays at the earlier sum instead of
    // falling to 0 or to this header's 2.
    world.writeFile("blocklist.bin", header(V3Header::magic, 3, {0, 0, 1, 1}, 40));
    world.manager->reloadState();
    EXPECT_EQ(world.manager->totalDomainCount(), 8589934590LL);
    EXPECT_TRUE(world.log.contains("Failed to validate blocklist binary, domain count may be stale"));
}

// Both formats lie on disk, and the format number in the configuration decides which one is
// counted.
TEST(BlocklistManagerTest, FormatFourCountsFromTheInstalledFacts) {
    ManagerWorld world;
    world.writeFile("blocklist.bin", header(V3Header::magic, 3, {0, 0, 10, 5}, 48));
    // Filler, not a readable header: the expected count comes from the manifest beside it.
    world.writeFile("blocklist-v4.bin", std::string(64, 'v'));
    format::V4Manifest manifest;
    manifest.version = "2025.03.01";
    manifest.domainCount = 4242;
    world.writeFile("blocklist-v4-manifest.json", manifest.encode());
    // Has to be written before reloadState(), as the world starts with format 3, under which the
    // older header would count.
    world.writeConfig([](auto& c) { c.blocklistFormatVersion = 4; });
    world.manager->reloadState();
    // Format 4 is in force: the older header's 15 is not its count.
    EXPECT_EQ(world.manager->totalDomainCount(), 4242);
}
