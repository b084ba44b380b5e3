// The update service on the manual clock over updater-status.json fixtures.

#include <gtest/gtest.h>

#include "app/core/protection/DaemonBlocklistUpdateService.h"
#include "app/core/protection/UpdateStatusStrip.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "format/V4Manifest.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/BlocklistWorld.h"

using namespace ferrow;
using app::BlocklistDownloadStatus;
using app::DaemonBlocklistUpdateService;
using Status = shared::BlocklistUpdaterStatus;
using Phase = Status::Phase;
using Kind = Status::FailureKind;
using test::ScriptedDaemon;

namespace {

using Names = shared::DarwinNotificationCenter::Name;
// The fixed moment that record() stamps as updatedAt and at which UpdateWorld::now begins, so a
// freshly written record is zero seconds old until a test moves now.
const auto epoch = std::chrono::sys_seconds(std::chrono::seconds(1'750'000'000));

// Two independent times are at work here: clock drives the service's timers, while now is the wall
// time it compares with the record's updatedAt. Advancing one does not move the other, so a test
// about a record ageing by itself has to move both.
struct UpdateWorld : test::BlocklistWorld {
    // The configuration and the optional preference are written before the service is built, so
    // both its constructor and a later start() find them. No interval means the preference is left
    // unset, which is a case of its own in IntervalSetting.
    explicit UpdateWorld(std::optional<qint64> interval = std::nullopt) {
        writeConfig([](auto& c) { c.blocklistFormatVersion = 4; });
        if (interval) prefs.preferences->setInteger(QStringLiteral("blocklistUpdateInterval"), *interval);
        service = make();
    }
    std::unique_ptr<DaemonBlocklistUpdateService> make() {
        // A trigger is recorded as text and its completion is handed to the scripted daemon, so
        // the request stays in flight until the test calls answerAck(). The time source captures
        // this and reads now at each call, so later changes to now reach services that already
        // exist.
        DaemonBlocklistUpdateService::Services services{
            [this](bool force, auto done) {
                daemon.recordAck(force ? "trigger(force)" : "trigger", std::move(done));
            },
            *config, *prefs.preferences, clock, *notifications, &systemNotifications, nullptr,
            [this] { return now; }};
        return std::make_unique<DaemonBlocklistUpdateService>(services, supportDir(), log.logger);
    }
    // A fatal assertion in a void helper returns from the helper alone. After a failed write the
    // calling test is marked as failed but still runs on.
    void writeStatus(Status status) { ASSERT_TRUE(status.write(supportDir() / Status::fileName)); }
    // Writes both halves of an installation, the list file and the manifest describing it. The 64
    // bytes are mere filler; the version and the domain count come from the manifest.
    void installBlocklist(int64_t domains) {
        writeFile("blocklist-v4.bin", std::string(64, 'v'));
        format::V4Manifest manifest;
        manifest.version = "2025.03.01";
        manifest.domainCount = domains;
        writeFile("blocklist-v4-manifest.json", manifest.encode());
    }
    // Declared before service, so it is initialised before the constructor body builds the service
    // and is destroyed after it; the service's time callback reads this member.
    std::chrono::system_clock::time_point now = epoch;
    std::unique_ptr<DaemonBlocklistUpdateService> service;
};

// Leaves startedAt unset; a test that follows one run through several phases sets it itself. With
// the default byte counts of zero there is no fraction to compute.
Status record(Phase phase, int64_t received = 0, int64_t expected = 0) {
    Status status;
    status.phase = phase;
    status.bytesReceived = received;
    status.bytesExpected = expected;
    status.updatedAt = epoch;
    return status;
}

// The failure count matters as much as the kind: the indicator treats two server failures
// differently from three, while the activity summary shows an error from the first.
Status failedRecord(Kind kind, int64_t failures, std::optional<std::string> message = std::nullopt) {
    Status status = record(Phase::failed);
    status.failureKind = kind;
    status.consecutiveFailures = failures;
    status.failureMessage = std::move(message);
    return status;
}

}  // namespace

TEST(BlocklistUpdateServiceTest, FirstCheckAtFiveSecondsThenOnTheInterval) {
    UpdateWorld world;
    world.service->start();
    world.clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(world.daemon.sent.empty());
    // 4999 ms plus this one reaches exactly 5 s, which pins the first check to that instant and
    // not merely to somewhere near it.
    world.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(world.daemon.sent, std::vector<std::string>{"trigger"});
    EXPECT_TRUE(world.service->isTriggering());
    EXPECT_TRUE(world.service->isChecking());
    // A second trigger while one is in flight is dropped.
    bool secondDone = false;
    // Even a forced request does not get past the one in flight. Its completion still runs at
    // once, so a caller waiting on it is not left hanging, and the daemon sees nothing new.
    world.service->triggerUpdate(true, [&] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(world.daemon.sent.size(), 1u);
    EXPECT_TRUE(world.log.contains("Already checking for updates, skipping"));
    // A refusal ends the request just as a success does: the in-flight flag drops and the check
    // time is set. The difference is that the daemon's text is kept as the last error.
    world.daemon.answerAck(ScriptedDaemon::refused("Updater binary not found"));
    EXPECT_FALSE(world.service->isTriggering());
    ASSERT_TRUE(world.service->lastError());
    EXPECT_EQ(world.service->lastError()->toStdString(), "Updater binary not found");
    EXPECT_TRUE(world.service->lastCheckTime());
    // The timer: 21600 s after start.
    world.clock.advance(std::chrono::seconds(21600 - 5 - 1));
    EXPECT_EQ(world.daemon.sent.size(), 1u);
    // The clock stood at 5 s and then moved 21594 s, to 21599. This last second reaches 21600,
    // which shows that the interval counts from start() and not from the first check.
    world.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(world.daemon.sent.size(), 2u);
    // The next request clears the last error before the daemon answers.
    EXPECT_FALSE(world.service->lastError());
    // The request has to be answered before the clock moves on. Left in flight, it would make the
    // service drop the next timed trigger and the count would stay at two.
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.clock.advance(std::chrono::seconds(21600));
    EXPECT_EQ(world.daemon.sent.size(), 3u);
}

TEST(BlocklistUpdateServiceTest, StartTwiceKeepsOneTimerAndOneFirstCheck) {
    UpdateWorld world;
    world.service->start();
    world.service->start();
    world.clock.advance(std::chrono::seconds(5));
    // A second first-check timer would not show in this count alone, since a trigger in flight
    // swallows another. The notification count further down checks the observer separately.
    EXPECT_EQ(world.daemon.sent.size(), 1u);
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.clock.advance(std::chrono::seconds(21600));
    EXPECT_EQ(world.daemon.sent.size(), 2u);
    // One observer: a notification reads the file once.
    int changes = 0;
    QObject::connect(world.service.get(), &DaemonBlocklistUpdateService::stateChanged, [&] { ++changes; });
    // Writing the file is silent by itself; the service reads it when the notification is
    // delivered. With two observers registered, that single delivery would be counted twice.
    world.writeStatus(record(Phase::checking));
    world.systemNotifications.deliver(Names::blocklistUpdaterStatusChanged);
    EXPECT_EQ(changes, 1);
}

TEST(BlocklistUpdateServiceTest, IntervalSetting) {
    // A missing, zero or negative setting falls back to 21600 s, and a positive one is used as it
    // stands. The fallback keeps a zero or negative period from ever reaching the timer.
    const std::vector<std::pair<std::optional<qint64>, int64_t>> cases = {
        {std::nullopt, 21600}, {0, 21600}, {-5, 21600}, {3600, 3600}};
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE(setting ? std::to_string(*setting) : "missing");
        UpdateWorld world(setting);
        world.service->start();
        EXPECT_EQ(world.service->checkInterval(), expected);
        EXPECT_TRUE(world.log.contains("check interval: " + std::to_string(expected) + "s"));
        world.clock.advance(std::chrono::seconds(5));
        world.daemon.answerAck(ScriptedDaemon::ok());
        // For the 3600 s setting this advances 3594 s on top of the first 5, to 3599, so one more
        // second fires the timer. The answer given just before keeps that trigger from being
        // dropped.
        world.clock.advance(std::chrono::seconds(expected - 5 - 1));
        EXPECT_EQ(world.daemon.sent.size(), 1u);
        world.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(world.daemon.sent.size(), 2u);
    }
}

TEST(BlocklistUpdateServiceTest, StaleAndFutureActiveRecords) {
    struct Case {
        const char* name;
        // Applied by moving now and leaving the record alone: 899 puts now 899 s after updatedAt,
        // and -30 puts it 30 s before.
        int ageSeconds;  // negative: saved in the future
        bool active;
    };
    // The values sit on either side of the two limits: a record counts as active up to 900 s after
    // it was saved, and at most 60 s ahead of now. The second limit tolerates a small clock
    // difference without trusting a record from a day ahead.
    for (const Case& c : std::vector<Case>{{"899 s old", 899, true},
                                           {"901 s old", 901, false},
                                           {"30 s ahead", -30, true},
                                           {"61 s ahead", -61, false},
                                           {"a day ahead", -86400, false}}) {
        SCOPED_TRACE(c.name);
        UpdateWorld world;
        world.writeStatus(record(Phase::downloading, 50, 100));
        world.now = epoch + std::chrono::seconds(c.ageSeconds);
        world.service->reloadStatus();
        // isDownloading() and downloadStatus() answer different questions. With no list installed,
        // an inactive record still gives downloading(0.0) as the indicator, meaning not ready,
        // while isDownloading() is false and the activity text rests at "Running".
        EXPECT_EQ(world.service->isDownloading(), c.active);
        EXPECT_EQ(world.service->downloadStatus(),
                  c.active ? BlocklistDownloadStatus::downloading(0.5) : BlocklistDownloadStatus::downloading(0.0));
        EXPECT_EQ(world.service->updateActivity().displayText().toStdString(),
                  c.active ? "Downloading 50%" : "Running");
        // The fraction of the record whatever its age.
        EXPECT_DOUBLE_EQ(world.service->downloadProgress(), 0.5);
    }
}

// indicator() works from its three arguments alone, so the table needs no world, clock or files.
// The record's age plays no part here; the service deals with staleness before this step.
TEST(BlocklistUpdateServiceTest, IndicatorTable) {
    struct Case {
        const char* name;
        Status status;
        bool ready;
        bool network;
        BlocklistDownloadStatus expected;
    };
    // The rows show the precedence. An installed list wins over everything, then an active record
    // even without network, then waiting for network. Other failures surface from the third in a
    // row; until then, and with nothing else to report, the result is downloading(0). Fractions
    // are clamped: 150 of 100 gives 1, -50 of 100 gives 0, and an expected size of zero or less
    // gives 0. A failure without a message repeats its kind as the text.
    const std::vector<Case> cases = {
        {"ready whatever the record", failedRecord(Kind::disk, 10), true, true, BlocklistDownloadStatus::ready()},
        {"downloading, nothing expected", record(Phase::downloading, 10, 0), false, true,
         BlocklistDownloadStatus::downloading(0)},
        {"downloading past the end", record(Phase::downloading, 150, 100), false, true,
         BlocklistDownloadStatus::downloading(1)},
        {"negative bytes", record(Phase::downloading, -50, 100), false, true, BlocklistDownloadStatus::downloading(0)},
        {"negative expected", record(Phase::downloading, 50, -100), false, true,
         BlocklistDownloadStatus::downloading(0)},
        {"active without network", record(Phase::installing, 100, 100), false, false,
         BlocklistDownloadStatus::downloading(1)},
        {"network failures", failedRecord(Kind::network, 7), false, true, BlocklistDownloadStatus::waitingForNetwork()},
        {"two server failures", failedRecord(Kind::server, 2), false, true, BlocklistDownloadStatus::downloading(0)},
        {"three server failures", failedRecord(Kind::server, 3), false, true,
         BlocklistDownloadStatus::failed("server", "server")},
        {"with a message", failedRecord(Kind::integrity, 4, "checksum mismatch"), false, true,
         BlocklistDownloadStatus::failed("integrity", "checksum mismatch")},
        {"complete, no blocklist", record(Phase::complete), false, true, BlocklistDownloadStatus::downloading(0)},
        {"complete, no network", record(Phase::complete), false, false, BlocklistDownloadStatus::waitingForNetwork()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlocklistDownloadStatus::indicator(c.status, c.ready, c.network), c.expected);
    }
    // Looks at the number itself, so the lower bound does not rest on how two statuses compare.
    // Unclamped, -50 of 100 would be -0.5.
    const auto negative = BlocklistDownloadStatus::indicator(record(Phase::downloading, -50, 100), false, true);
    EXPECT_GE(negative.progress(), 0.0);
}

TEST(BlocklistUpdateServiceTest, ActivityTexts) {
    UpdateWorld world;
    world.writeStatus(failedRecord(Kind::other, 1));
    world.service->reloadStatus();
    // displayText() puts "Error: " before the reason, whereas failure().shown() below returns the
    // reason without that prefix.
    EXPECT_EQ(world.service->updateActivity().displayText().toStdString(), "Error: Update failed");
    // The reason by the failure's kind, in the catalog's words; the updater's
    // own message follows as its detail, isolated left to right.
    struct Reason {
        Kind kind;
        std::optional<std::string> message;
        const char* text;
    } reasons[] = {
        {Kind::network, "Could not resolve host: lists.example",
         "The download server could not be reached.\n\u2066Could not resolve host: lists.example\u2069"},
        {Kind::server, std::nullopt, "The download server answered with an error."},
        {Kind::integrity, "gunzip failed: bad header",
         "The downloaded blocklist was damaged.\n\u2066gunzip failed: bad header\u2069"},
        {Kind::disk, std::nullopt, "The blocklist could not be saved."},
        {Kind::other, std::nullopt, "Update failed"},
    };
    // One failure is enough for each kind to show as failed here, network included. The indicator
    // would still say downloading or waiting for network for the same records.
    for (const Reason& r : reasons) {
        world.writeStatus(failedRecord(r.kind, 1, r.message));
        world.service->reloadStatus();
        const auto activity = world.service->updateActivity();
        // Fatal on purpose: failure() is read next and has meaning only for an activity of the
        // failed kind.
        ASSERT_EQ(activity.kind(), ferrow::app::BlocklistUpdateActivity::Kind::failed);
        EXPECT_EQ(activity.failure().shown(nullptr).toStdString(), r.text);
    }
    world.writeStatus(record(Phase::upToDate));
    world.service->reloadStatus();
    // The record on disk still says up to date, so the "Checking..." text comes from the request
    // in flight alone. It is left unanswered, which keeps that state for the checks that follow.
    world.service->triggerUpdate(false, {});
    EXPECT_EQ(world.service->updateActivity().displayText().toStdString(), "Checking...");
    EXPECT_TRUE(world.service->isChecking());
    EXPECT_FALSE(world.service->isDownloading());
}

// With no list installed and no updater at work (no daemon yet, say) the
// status strip rests: the tray's "not ready" indicator is not a download.
TEST(BlocklistUpdateServiceTest, StatusStripFollowsTheUpdatersOwnActivity) {
    UpdateWorld world;
    // Establishes the contrast the test is about: the indicator already says downloading, yet the
    // strip below has to stay idle.
    ASSERT_EQ(world.service->downloadStatus().kind(), BlocklistDownloadStatus::Kind::downloading);
    app::UpdateStatusStrip strip(world.clock, [] { return QDateTime::currentDateTimeUtc(); });
    strip.appear();
    strip.setBlocklistService(world.service.get());
    EXPECT_EQ(strip.mode().toStdString(), "idle");
    EXPECT_FALSE(strip.showsProgress());

    world.service->triggerUpdate(false, {});
    // The strip changes without being called again, so it follows the service's signals and does
    // not just copy its state when the service is set.
    EXPECT_EQ(strip.mode().toStdString(), "busy");
    EXPECT_EQ(strip.text().toStdString(), "Checking for updates...");

    // The trigger is still in flight, but a record that says downloading takes over from the plain
    // checking text. 479 of 1000 is 47.9 %, shown as 47: the percentage is cut off, not rounded.
    world.writeStatus(record(Phase::downloading, 479, 1000));
    world.service->reloadStatus();
    EXPECT_EQ(strip.text().toStdString(), "Updating blocklist… 47%");
    EXPECT_TRUE(strip.showsProgress());
}

// The Settings page's blocklist line reads the updater's activity summary:
// with no list installed and the updater idle it rests, its refresh control
// free; an install shows as processing and every failed run as its error.
TEST(BlocklistUpdateServiceTest, SettingsBlocklistLineFollowsTheUpdatersOwnActivity) {
    UpdateWorld world;
    // The settings model gets the service through a pointer set before construction. It is
    // declared after the world, so it is destroyed first, while the service still exists.
    app::SettingsScreenModel::Services services{*world.prefs.preferences, world.clock};
    services.blocklistUpdates = world.service.get();
    app::SettingsScreenModel settings(services, world.log.logger);
    struct Case {
        const char* name;
        // No value means that no status file exists, which differs from a file holding an idle
        // phase.
        std::optional<Status> status;
        const char* activity;
        const char* text;
        // Why, shown whole under the line: the kind's sentence, the updater's words after it.
        const char* failure = "";
    };
    // One world and one model serve every row, so each row also checks that the previous text and
    // failure are gone. A finished run without an installed list reads "missing", since the
    // activity rests and the list is still absent.
    const std::vector<Case> cases = {
        // Idle with no list installed: the summary beside it says so, nothing "runs".
        {"no record", std::nullopt, "missing", ""},
        {"two server failures", failedRecord(Kind::server, 2), "failed", "Error",
         "The download server answered with an error."},
        {"network failures", failedRecord(Kind::network, 5, "offline"), "failed", "Error",
         "The download server could not be reached.\n\u2066offline\u2069"},
        {"complete", record(Phase::complete), "missing", ""},
        {"checking", record(Phase::checking), "busy", "Checking..."},
        {"downloading", record(Phase::downloading, 479, 1000), "busy", "Downloading 47%"},
        {"installing", record(Phase::installing), "busy", "Processing..."},
        {"three failures", failedRecord(Kind::integrity, 3, "checksum mismatch"), "failed", "Error",
         "The downloaded blocklist was damaged.\n\u2066checksum mismatch\u2069"},
        {"up to date", record(Phase::upToDate), "missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            world.writeStatus(*c.status);
        } else {
            // The first row finds no file to remove; std::filesystem::remove then returns false
            // and does not throw.
            std::filesystem::remove(world.supportDir() / Status::fileName);
        }
        world.service->reloadStatus();
        EXPECT_EQ(settings.blocklistActivity().toStdString(), c.activity);
        EXPECT_EQ(settings.blocklistActivityText().toStdString(), c.text);
        EXPECT_EQ(settings.blocklistFailure().toStdString(), c.failure);
        // The refresh control is blocked exactly while the activity is "busy"; a failed run leaves
        // it free for another attempt.
        EXPECT_EQ(settings.blocklistBusy(), std::string(c.activity) == "busy");
    }
}

TEST(BlocklistUpdateServiceTest, FirstInstallNotifiedOnce) {
    UpdateWorld world;
    world.service->start();
    // The same Status object is carried from downloading to complete with one startedAt, so the
    // service sees two phases of a single run.
    Status run = record(Phase::downloading, 1, 2);
    run.startedAt = epoch;
    world.writeStatus(run);
    world.systemNotifications.deliver(Names::blocklistUpdaterStatusChanged);
    EXPECT_EQ(world.service->downloadStatus(), BlocklistDownloadStatus::downloading(0.5));
    // The list is put in place before the complete record is delivered, so the service finds it
    // when it handles that notification. In the other order the record would be complete with no
    // list, which the indicator shows as downloading(0).
    world.installBlocklist(123456);
    run.phase = Phase::complete;
    world.writeStatus(run);
    world.systemNotifications.deliver(Names::blocklistUpdaterStatusChanged);
    // Notifications can repeat for an unchanged record; the second delivery must not post the
    // message again.
    world.systemNotifications.deliver(Names::blocklistUpdaterStatusChanged);
    ASSERT_EQ(world.sink.shown.size(), 1u);
    // Matches the leading digits alone, so the check holds whatever grouping sign the text puts
    // into 123456.
    EXPECT_NE(world.sink.shown[0].find("123"), std::string::npos) << world.sink.shown[0];
    EXPECT_EQ(world.service->downloadStatus(), BlocklistDownloadStatus::ready());
    EXPECT_TRUE(world.service->lastUpdateTime());
    // A later run with a new start refreshes the facts but posts nothing.
    run.startedAt = epoch + std::chrono::seconds(100);
    // Both the new start time and the list already being there are in play: a run that completes
    // over an installed list is an update, not a first installation.
    world.writeStatus(run);
    world.systemNotifications.deliver(Names::blocklistUpdaterStatusChanged);
    EXPECT_EQ(world.sink.shown.size(), 1u);
}

TEST(BlocklistUpdateServiceTest, DamagedStatusFileFallsBackQuietly) {
    UpdateWorld world;
    // Cut off before the closing brace, so it does not parse at all. The next text is valid JSON
    // with a phase name the reader does not know; both end as idle, without an exception.
    world.writeFile(Status::fileName, "{\"phase\": \"Idle\"");
    world.service->reloadStatus();
    EXPECT_EQ(world.service->updaterStatus().phase, Phase::idle);
    world.writeFile(Status::fileName, "{\"phase\": \"paused\"}");
    world.service->reloadStatus();
    EXPECT_EQ(world.service->updaterStatus().phase, Phase::idle);
    // Idle with no list installed gives the same not-ready indicator as having no record.
    EXPECT_EQ(world.service->downloadStatus(), BlocklistDownloadStatus::downloading(0));
}

// A status record or an installed manifest larger than its limit is read
// no further and set aside; the log says so once for each version of the
// file, not at every reload, and again once it has changed.
TEST(BlocklistUpdateServiceTest, FilesOverTheirLimitAreSaidOnceInTheLog) {
    UpdateWorld world;
    auto said = [&](const std::string& name) {
        int lines = 0;
        for (const std::string& message : world.log.sink->messages()) {
            // rfind() with position 0 can match at the start alone, making this a prefix test; the
            // resulting bool adds 1 or 0 to the count.
            lines += message.rfind(name + " ignored (", 0) == 0;
        }
        return lines;
    };
    // A readable record first, so that the later fall to idle shows the old phase being discarded
    // and not merely never set.
    world.writeStatus(record(Phase::downloading, 10, 100));
    world.service->reloadStatus();
    ASSERT_EQ(world.service->updaterStatus().phase, Phase::downloading);
    EXPECT_EQ(said(Status::fileName), 0);

    // 100 MB (sparse: nothing is written but the size).
    auto grow = [&](const char* name, uintmax_t size) {
        world.writeFile(name, "{}");
        // Growing the file fills it with zero bytes, so the size is what sets it apart from the
        // small "{}" just written.
        std::filesystem::resize_file(world.supportDir() / name, size);
    };
    grow(Status::fileName, 100 * 1024 * 1024);
    for (int reload = 0; reload < 3; ++reload) world.service->reloadStatus();
    EXPECT_EQ(world.service->updaterStatus().phase, Phase::idle);
    EXPECT_EQ(said(Status::fileName), 1) << world.log.all();
    EXPECT_TRUE(world.log.contains("updater-status.json ignored (104857600 bytes, over its limit of 65536)"))
        << world.log.all();
    // One byte more makes it a different version of the file, so a second line is due although it
    // is over the limit as before.
    grow(Status::fileName, 100 * 1024 * 1024 + 1);
    world.service->reloadStatus();
    EXPECT_EQ(said(Status::fileName), 2) << "a new version of it";

    grow("blocklist-v4-manifest.json", 100 * 1024 * 1024);
    world.writeFile("blocklist-v4.bin", std::string(64, 'v'));
    // What has already been said is remembered per service, while the log is shared. The oversized
    // status file is still on disk at this point, so the new service reports it too, which
    // accounts for the third line counted at the end.
    auto second = world.make();
    second->refreshInstalledInfo();
    EXPECT_EQ(said("blocklist-v4-manifest.json"), 1) << world.log.all();
    // The installed info itself exists, since the list file is there; only the version is absent,
    // because the manifest was not read.
    EXPECT_FALSE(second->installedInfo()->version.has_value());
    // Readable again: nothing more is said.
    world.installBlocklist(5);
    world.writeStatus(record(Phase::complete));
    second->reloadStatus();
    second->refreshInstalledInfo();
    EXPECT_EQ(said("blocklist-v4-manifest.json"), 1);
    EXPECT_EQ(said(Status::fileName), 3) << "the second service's first look";
}

// A dead updater leaves an active record behind: the moment it turns stale
// (900 s after it was saved) the indicators hear of it, without any other
// event. One saved in the future turns fresh 60 s before its time, then
// stale as any other; a reload re-arms the moment.
TEST(BlocklistUpdateServiceTest, AnActiveRecordIsSignalledWhenItTurnsStaleOrFresh) {
    struct Case {
        const char* name;
        int startSeconds;  // now, relative to the record's updatedAt
        // The seconds are relative to the step before, not to the start of the case.
        std::vector<std::pair<int, bool>> steps;  // seconds to advance, downloading afterwards
    };
    // Ages add up from startSeconds. The second case reaches 600 + 299 = 899, then 901. The third
    // goes from -120 to -61, still too far ahead, then -59, fresh, then 899 and finally 901,
    // stale. At exactly 900 the record still counts as active.
    const std::vector<Case> cases = {
        {"saved now", 0, {{900, true}, {1, false}, {3600, false}}},
        {"saved 10 min ago", 600, {{299, true}, {2, false}}},
        {"saved 2 min ahead", -120, {{59, false}, {2, true}, {958, true}, {2, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateWorld world;
        world.writeStatus(record(Phase::downloading, 50, 100));
        world.now = epoch + std::chrono::seconds(c.startSeconds);
        // Reads the record and arms the timer for its next turn; from here on the test makes no
        // further reload.
        world.service->reloadStatus();
        int told = 0;
        QObject::connect(world.service.get(), &app::BlocklistUpdateService::activityChanged, [&] { ++told; });
        bool downloading = world.service->isDownloading();
        for (const auto& [seconds, expected] : c.steps) {
            // The wall time moves before the clock because timers fire inside advance() and read
            // now through the callback. In the other order the service would judge the record by
            // its old age.
            world.now += std::chrono::seconds(seconds);
            world.clock.advance(std::chrono::seconds(seconds));
            EXPECT_EQ(world.service->isDownloading(), expected) << "after " << seconds << " s more";
            // Each turn was told when it happened.
            if (expected != downloading) {
                EXPECT_GE(told, 1);
            }
            downloading = expected;
            // Reset after each step, so a signal from an earlier turn cannot stand in for a
            // missing one.
            told = 0;
        }
    }

    // Reloaded with a newer record: the old moment passes quietly.
    UpdateWorld world;
    world.writeStatus(record(Phase::downloading, 50, 100));
    world.service->reloadStatus();
    Status later = record(Phase::downloading, 60, 100);
    later.updatedAt = epoch + std::chrono::seconds(600);
    world.now = epoch + std::chrono::seconds(600);
    world.clock.advance(std::chrono::seconds(600));
    world.writeStatus(later);
    world.service->reloadStatus();
    int told = 0;
    // Connected after the second reload, so signals from the reload itself are not counted and
    // told starts at zero for the silent stretch.
    QObject::connect(world.service.get(), &app::BlocklistUpdateService::activityChanged, [&] { ++told; });
    world.now += std::chrono::seconds(400);
    // Now 1000 s after the first record, past the 900 s moment armed for it, but just 400 s after
    // the newer one. The 501 s that follow bring the newer record to 901.
    world.clock.advance(std::chrono::seconds(400));
    EXPECT_TRUE(world.service->isDownloading());
    EXPECT_EQ(told, 0);
    world.now += std::chrono::seconds(501);
    world.clock.advance(std::chrono::seconds(501));
    EXPECT_FALSE(world.service->isDownloading());
    EXPECT_GE(told, 1);
}

// The strip's idle line reads the service's last check time: "Checked …"
// once a check has ended while no list is installed yet.
TEST(BlocklistUpdateServiceTest, StatusStripShowsWhenTheServiceLastChecked) {
    UpdateWorld world;
    // Converts the world's now at each call. The service and the strip therefore share one wall
    // time, and the "ago" text is the difference between two readings of it.
    auto wall = [&world] {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(world.now.time_since_epoch()).count(), Qt::UTC);
    };
    app::UpdateStatusStrip strip(world.clock, wall);
    strip.appear();
    strip.setBlocklistService(world.service.get());
    EXPECT_EQ(strip.text().toStdString(), "Ready");
    EXPECT_FALSE(world.service->lastCheckTime());

    world.service->triggerUpdate(false, {});
    world.daemon.answerAck(ScriptedDaemon::ok());
    ASSERT_TRUE(world.service->lastCheckTime());
    EXPECT_EQ(strip.lastCheckTime(), wall());
    world.now += std::chrono::minutes(3);
    // This advance serves the strip's timer, which holds the outcome text for outcomeDuration
    // before the idle line returns. The three minutes in the text come from now alone, so the two
    // amounts need not match.
    world.clock.advance(app::UpdateStatusStrip::outcomeDuration);
    EXPECT_EQ(strip.text().toStdString(), "Checked 3 min. ago");
}
