/*
 * Drives the developer page's model against a running daemon and, for the deadline case, against a
 * socket that never replies. A choice travels from the model through its client and the relay to
 * the daemon; the tests then read the shared configuration back and count the relay's recorded
 * requests to prove what was sent. Replies need the real event loop, hence spinUntil, while
 * polling and reply deadlines follow the manual clock. A second client and the command-line tool
 * change the daemon's state without going through the model.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "shared/ProxyRuntimeStatus.h"
#include "shared/SharedConfig.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/ScriptedRpcServer.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestDaemon.h"
#include "support/TestProcess.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

// The selector must be the full method name with its colons, as in "setLoggingLevel:reply:"; a
// prefix does not match.
size_t countOf(const std::vector<nlohmann::json>& requests, const std::string& selector) {
    size_t n = 0;
    for (const auto& r : requests) n += r["method"] == selector ? 1 : 0;
    return n;
}

// Judges by the start of the name: rfind with position 0 can match only there.
// "setLoggingLevel:reply:" counts as a write, while a name that merely contains "set" further on
// does not.
bool isWrite(const nlohmann::json& request) {
    const std::string method = request["method"];
    return method.rfind("set", 0) == 0 || method.rfind("trigger", 0) == 0 || method.rfind("enable", 0) == 0;
}

// The page's model over the real daemon in temporary folders; its daemon
// client goes through a relay that records every request.
struct DeveloperScreenTest : ::testing::Test {
    // The order of the members matters, since they are destroyed in reverse: the version model,
    // configuration and clients go first, then the relay, the clock and the preferences, then the
    // daemon, and last the folder they all work in.
    test::TempDir dir;
    test::TestDaemon daemon{dir.path() / "daemon"};
    test::TempPreferences prefs;
    ManualClock clock;
    std::unique_ptr<test::RecordingRelay> relay;
    std::unique_ptr<DaemonClient> client;  // through the relay
    std::unique_ptr<DaemonClient> direct;  // another process's changes
    std::unique_ptr<shared::SharedConfig> config;
    std::unique_ptr<InstalledBlocklistVersionModel> versions;

    void SetUp() override {
        daemon.allowClient(FERROWCTL_PATH);
        ASSERT_TRUE(daemon.start()) << daemon.output();
        // The daemon is up before the relay and the clients are made. Only the page's client
        // connects to the relay, so changes made through the direct client never appear in its
        // list.
        relay = std::make_unique<test::RecordingRelay>(dir.path() / "relay.sock", daemon.socketPath());
        client = std::make_unique<DaemonClient>(dir.path() / "relay.sock", clock, prefs.log.logger);
        direct = std::make_unique<DaemonClient>(daemon.socketPath(), clock, prefs.log.logger);
        config = std::make_unique<shared::SharedConfig>(daemon.supportDir(), prefs.log.logger);
        versions = std::make_unique<InstalledBlocklistVersionModel>(*config, daemon.supportDir());
    }

    // Without a lock the model knows of none and lets every choice go out, which the locking test
    // uses to reach the daemon's own refusal. The empty last service means no delegate, so the
    // automatic icon text reads "Unknown".
    std::unique_ptr<DeveloperScreenModel> open(ParentalLockManager* lock = nullptr) {
        return std::make_unique<DeveloperScreenModel>(DeveloperScreenModel::Services{
            *client, *config, clock, daemon.supportDir(), nullptr, versions.get(), nullptr, lock, {}});
    }

    // Returns once the daemon has acknowledged the call, so the next line of a test can rely on
    // the change. A refusal fails with the daemon's own error text.
    void ack(const std::function<void(DaemonClient::AckCompletion)>& call) {
        std::optional<DaemonAck> result;
        call([&](DaemonAck r) { result = r; });
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->ok()) << result->error().errorDescription().toStdString();
    }

    // Takes the proxy's part by writing the status file from which the model learns the loaded
    // format.
    void reportLoaded(int64_t format) {
        shared::ProxyRuntimeStatus status;
        status.blocklistFormatLoaded = format;
        test::writeText(daemon.supportDir() / "proxy-status.json", status.encode());
    }

    int ferrowctl(std::vector<std::string> args) {
        // The program and its run folder go in front, so callers pass only the command and its
        // operands.
        args.insert(args.begin(), {FERROWCTL_PATH, "--run-dir", daemon.runDir().string()});
        test::TestProcess process(test::TestProcess::Options{args, {}, {}, {}, dir.path() / "ctl.out"});
        // A ceiling, not a wait: the daemon hashes the PIN, slow on a loaded machine.
        EXPECT_TRUE(process.waitForExit(120s));
        // A process without an exit code gives -1, which cannot be mistaken for success.
        return process.exitCode().value_or(-1);
    }
};

TEST_F(DeveloperScreenTest, OpeningTheScreenShowsTheStoredValuesAndWritesNothing) {
    auto screen = open();
    EXPECT_EQ(screen->loggingLevel(), 0);
    EXPECT_EQ(screen->formatVersion(), 4);
    EXPECT_EQ(screen->v4StatusText(), "not downloaded");
    // Another client changes both while the page is built but not yet shown.
    ack([&](auto done) { direct->setLoggingLevel(shared::LoggingLevel::verbose, done); });
    ack([&](auto done) { direct->setBlocklistFormatVersion(3, done); });

    screen->appear();
    screen->formatSectionShown();
    screen->iconSectionShown();
    // That nothing is written cannot be waited for, so a fixed spin gives a stray request time to
    // reach the relay before the list is checked.
    test::spinFor(200ms);
    // Both values differ from those read when the page was built, 0 and 4, so showing the page
    // must have read them again.
    EXPECT_EQ(screen->loggingLevel(), 2);
    EXPECT_EQ(screen->formatVersion(), 3);
    EXPECT_EQ(screen->v3StatusText(), "Not downloaded yet");
    EXPECT_EQ(screen->v4StatusText(), "Not downloaded yet");
    EXPECT_EQ(screen->autoResolvedLabel(), "Unknown");
    // Opening the page may send reads; only requests that count as writes fail here.
    for (const auto& request : relay->requests()) EXPECT_FALSE(isWrite(request)) << request.dump();
    EXPECT_EQ(config->reload().loggingLevel, shared::LoggingLevel::verbose);
}

TEST_F(DeveloperScreenTest, AFormatSwitchPollsUntilTheProxyAgreesAndLeavingStopsThePoll) {
    // Configured and loaded format both start at 3, so the page has no reason to poll when it
    // opens.
    ack([&](auto done) { direct->setBlocklistFormatVersion(3, done); });
    reportLoaded(3);
    auto screen = open();
    screen->appear();
    screen->formatSectionShown();
    EXPECT_FALSE(screen->isPolling());

    ASSERT_TRUE(screen->chooseFormatVersion(4));
    EXPECT_TRUE(screen->isWritingFormatVersion());
    EXPECT_FALSE(screen->chooseFormatVersion(3));  // the picker is disabled meanwhile
    // Only socket traffic is awaited here. The clock does not move, so no poll can fall due before
    // the checks below.
    ASSERT_TRUE(spinUntil([&] { return !screen->isWritingFormatVersion(); }));
    EXPECT_EQ(screen->formatErrorMessage(), "");
    EXPECT_EQ(config->reload().blocklistFormatVersion, 4);
    EXPECT_EQ(screen->configuredText(), "V4");
    // Format 4 is configured while the status file still reports 3, which the text marks as a
    // fallback.
    EXPECT_EQ(screen->loadedVersionText(), "V3 (fallback)");
    EXPECT_TRUE(screen->isPolling());

    clock.advance(2s);  // still V3 loaded: polls on
    EXPECT_TRUE(screen->isPolling());
    reportLoaded(4);
    // A poll falls due within these 2 s, reads the new status and ends the polling, as both sides
    // are now 4.
    clock.advance(2s);
    EXPECT_EQ(screen->loadedVersionText(), "V4");
    EXPECT_FALSE(screen->isPolling());

    // Coming back with the versions apart polls again; leaving stops it.
    reportLoaded(3);
    screen->formatSectionHidden();
    screen->appear();
    screen->formatSectionShown();
    EXPECT_TRUE(screen->isPolling());
    screen->formatSectionHidden();
    EXPECT_FALSE(screen->isPolling());
    // The refused choice, the polls and the return to the page sent no further write.
    EXPECT_EQ(countOf(relay->requests(), "setBlocklistFormatVersion:reply:"), 1u);
}

TEST_F(DeveloperScreenTest, LockingWithTheScreenOpenRefusesTheNextWrites) {
    auto screen = open();
    screen->appear();
    // The lock is engaged by another process, so nothing tells the open page about it.
    ASSERT_EQ(ferrowctl({"enableParentalControl", "1234"}), 0) << test::readText(dir.path() / "ctl.out");

    // The application has not heard of the lock yet: the daemon refuses the format.
    ASSERT_TRUE(screen->chooseFormatVersion(3));
    ASSERT_TRUE(spinUntil([&] { return !screen->isWritingFormatVersion(); }));
    // The refusal puts the selection back from the chosen 3 to the stored 4.
    EXPECT_EQ(screen->formatVersion(), 4);
    EXPECT_EQ(screen->formatErrorMessage(), "Settings are locked. Unlock parental controls to make changes.");
    // The count of 1 shows that the request did go out and that the refusal came from the daemon.
    EXPECT_EQ(countOf(relay->requests(), "setBlocklistFormatVersion:reply:"), 1u);
    EXPECT_EQ(config->reload().blocklistFormatVersion, 4);

    // Once the lock manager knows, every writing control is disabled and sends nothing.
    DaemonParentalLockManager lock(ParentalDaemon::over(*client), *prefs.preferences, prefs.log.logger);
    // Built before the lock state is loaded, so writes are first allowed and the same model must
    // then notice the change.
    auto locked = open(&lock);
    EXPECT_TRUE(locked->writesAllowed());
    bool loaded = false;
    lock.loadState([&] { loaded = true; });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_FALSE(locked->writesAllowed());
    EXPECT_FALSE(locked->chooseLoggingLevel(2));
    EXPECT_FALSE(locked->chooseFormatVersion(3));
    EXPECT_FALSE(locked->chooseIconOverride("paused"));
    EXPECT_FALSE(locked->chooseInterval(300));
    EXPECT_EQ(locked->loggingLevel(), 0);
    test::spinFor(100ms);
    // Still 0 and 1: the four refused choices added nothing, and the single format request is the
    // one from before the lock was known.
    EXPECT_EQ(countOf(relay->requests(), "setLoggingLevel:reply:"), 0u);
    EXPECT_EQ(countOf(relay->requests(), "setBlocklistFormatVersion:reply:"), 1u);
}

TEST_F(DeveloperScreenTest, ALoggingChangeIsWrittenOnceAndItsPickerWaits) {
    auto screen = open();
    screen->appear();
    ASSERT_TRUE(screen->chooseLoggingLevel(1));
    EXPECT_TRUE(screen->isWritingLoggingLevel());
    // A second choice while the first is in flight is refused.
    EXPECT_FALSE(screen->chooseLoggingLevel(2));
    // The picker is free again only after the reply, so the checks that follow see the final
    // result.
    ASSERT_TRUE(spinUntil([&] { return !screen->isWritingLoggingLevel(); }));
    EXPECT_FALSE(screen->showingLoggingError());
    EXPECT_EQ(screen->loggingLevel(), 1);
    EXPECT_FALSE(screen->chooseLoggingLevel(1));  // already selected
    // Three choices, one request: the second was refused while the first was in flight, the third
    // because level 1 was already selected.
    EXPECT_EQ(countOf(relay->requests(), "setLoggingLevel:reply:"), 1u);
    EXPECT_EQ(config->reload().loggingLevel, shared::LoggingLevel::normal);
}

// A daemon socket that takes requests and never answers.
TEST(DeveloperScreenDeadlineTest, CallsWithoutAReplyEndAtTheClientsDeadline) {
    test::TempDir dir;
    test::TempPreferences prefs;
    ManualClock clock;
    test::ScriptedRpcServer silent(dir.path() / "silent.sock",
                                   [](const std::string&, const nlohmann::json&) { return std::nullopt; });
    DaemonClient client(dir.path() / "silent.sock", clock, prefs.log.logger);
    // No daemon writes to this folder, so the page starts from the defaults, format 4 and level 0,
    // and failed writes have to return to them.
    shared::SharedConfig config(dir.path() / "support", prefs.log.logger);
    DeveloperScreenModel screen(
        DeveloperScreenModel::Services{client, config, clock, dir.path() / "support", nullptr, nullptr, nullptr, nullptr, {}});
    screen.appear();

    ASSERT_TRUE(screen.chooseFormatVersion(3));
    // The two settings are in flight independently: a pending format write does not block the
    // logging level.
    ASSERT_TRUE(screen.chooseLoggingLevel(2));
    // Both requests must have arrived before the clock moves. What ends them is then the missing
    // reply and not a failed connection.
    ASSERT_TRUE(spinUntil([&] { return silent.requests().size() >= 2; }));
    test::spinFor(50ms);
    // Real time alone ends nothing: after the spin both writes are still pending, because the
    // manual clock has not moved.
    EXPECT_TRUE(screen.isWritingFormatVersion());
    EXPECT_TRUE(screen.isWritingLoggingLevel());

    // A single step of exactly the deadline is enough to end both calls.
    clock.advance(DaemonClient::replyDeadline);
    ASSERT_TRUE(spinUntil([&] { return !screen.isWritingFormatVersion() && !screen.isWritingLoggingLevel(); }));
    EXPECT_EQ(screen.formatVersion(), 4);
    EXPECT_TRUE(screen.formatErrorMessage().startsWith("The Ferrow daemon did not reply")) << screen.formatErrorMessage().toStdString();
    EXPECT_EQ(screen.loggingLevel(), 0);
    // The logging error is held as a flag with a text until it is dismissed, while the format
    // error is a text alone.
    EXPECT_TRUE(screen.showingLoggingError());
    EXPECT_TRUE(screen.loggingErrorMessage().startsWith("The Ferrow daemon did not reply"));
    screen.dismissLoggingError();
    EXPECT_FALSE(screen.showingLoggingError());
    // Neither write was sent again after its deadline.
    EXPECT_EQ(silent.requests().size(), 2u);
}

}  // namespace
}  // namespace ferrow::app
