/*
 * Tests when the daemon runs the blocklist updater and how long it waits between attempts, at two
 * levels. The state tests feed events to EnsureInstalledState on a virtual clock and compare each
 * decision with an expected one, without threads or processes. The loop tests drive
 * EnsureInstalledLoop with a real BlocklistService, a shell script in place of the updater and a
 * timer fired by hand. There, a fired check may start the script, and its result arms the next
 * check, which the test reads back as the pending delay.
 */
#include <future>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "daemon/EnsureInstalledLoop.h"
#include "daemon/EnsureInstalledState.h"
#include "filter/FilterFixtures.h"
#include "format/ArtifactFixtures.h"
#include "shared/InstalledBlocklistInfo.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;
using Decision = EnsureInstalledState::Decision;
using Kind = EnsureInstalledState::FailureKind;
using ferrow::shared::InstalledBlocklistInfo;

namespace {

// One input of the loop.
struct Event {
    enum class Type { start, check, result, path } type;
    bool flag = false;  // installed / success / satisfied
    std::optional<std::string> message;
    // Empty when a failure has no known kind; the log line then says "unknown".
    std::optional<Kind> kind;
};
Event started() { return {Event::Type::start, false, std::nullopt, std::nullopt}; }
Event check(bool installed) { return {Event::Type::check, installed, std::nullopt, std::nullopt}; }
// The message matters as well as the kind: "Update already in progress" gets a plain 30 s wait and
// is not counted, while this default text counts as a failure.
Event failure(std::optional<Kind> kind, std::optional<std::string> message = "Update failed with exit code 1") {
    return {Event::Type::result, false, std::move(message), kind};
}
Event success() { return {Event::Type::result, true, std::nullopt, std::nullopt}; }
Event path(bool satisfied) { return {Event::Type::path, satisfied, std::nullopt, std::nullopt}; }

Decision wait(std::chrono::seconds delay, std::optional<std::string> line = std::nullopt) {
    return {delay, false, std::move(line)};
}
// Carries no delay: after a run starts, the next timer comes from its result, not from the check.
Decision run() { return {std::nullopt, true, "EnsureInstalledLoop: no blocklist installed; running the updater"}; }

// Runs the events on virtual time: each check happens when the pending
// timer is due, so `at` is the virtual second at which each event occurs.
struct VirtualLoop {
    EnsureInstalledState state;
    std::chrono::seconds now{0};
    // Empty while no check is pending, as during an update run.
    std::optional<std::chrono::seconds> due;

    Decision feed(const Event& event) {
        Decision decision;
        switch (event.type) {
            case Event::Type::start: decision = state.start(60s); break;
            case Event::Type::check:
                // The clock jumps to the due time before the check, so the delay that check
                // returns counts from there. Clearing the due time then leaves nothing pending if
                // the decision is to run the updater.
                if (due) now = *due;
                due.reset();
                decision = state.check(event.flag, true);
                break;
            case Event::Type::result: decision = state.handleResult(event.flag, event.message, event.kind); break;
            case Event::Type::path: decision = state.pathChanged(event.flag); break;
        }
        // A new delay replaces the pending one and counts from the current virtual time. With a
        // check due at 960 s and the clock at 60 s, a 5 s decision moves it to 65 s. A decision
        // without a delay, such as the one for a dropped path, keeps the pending check.
        if (decision.scheduleAfter) due = now + *decision.scheduleAfter;
        return decision;
    }
};

struct Step {
    Event event;
    Decision expected;
};

// The loop is passed by reference, so a second call carries on with the clock and failure count of
// the first. Mismatches do not stop the play; the trace names the step by its index from 0.
void play(const std::vector<Step>& steps, VirtualLoop& loop) {
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        Decision got = loop.feed(steps[i].event);
        EXPECT_EQ(got.scheduleAfter, steps[i].expected.scheduleAfter);
        EXPECT_EQ(got.runUpdate, steps[i].expected.runUpdate);
        EXPECT_EQ(got.logLine, steps[i].expected.logLine);
    }
}

TEST(EnsureInstalledStateTest, BackoffTable) {
    // Attempts below 1 get the first delay, and from the sixth on the delay stays at 900 s.
    const std::vector<std::pair<int, int>> table = {{-1, 30}, {0, 30}, {1, 30}, {2, 60}, {3, 120},
                                                    {4, 300}, {5, 600}, {6, 900}, {50, 900}};
    for (auto [attempt, seconds] : table) {
        EXPECT_EQ(EnsureInstalledState::backoffDelay(attempt), std::chrono::seconds(seconds)) << attempt;
    }
}

TEST(EnsureInstalledStateTest, FailuresBackOffByTheTableOnVirtualTime) {
    VirtualLoop loop;
    std::vector<Step> steps = {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")}};
    const std::vector<std::pair<std::optional<Kind>, int>> failures = {
        {Kind::server, 30}, {Kind::integrity, 60}, {std::nullopt, 120}, {Kind::disk, 300},
        {Kind::other, 600}, {Kind::server, 900},   {Kind::server, 900}};
    int attempt = 0;
    // Each failure adds two steps, a check that starts a run and the failed result. Kinds are
    // mixed, and one is empty, to show that the delay here follows the count alone: the third
    // failure waits 120 s without a kind.
    for (auto [kind, delay] : failures) {
        ++attempt;
        std::string kindText = kind ? std::string(ferrow::shared::BlocklistUpdaterStatus::rawValue(*kind)) : "unknown";
        steps.push_back({check(false), run()});
        steps.push_back({failure(kind), wait(std::chrono::seconds(delay),
                                             "EnsureInstalledLoop: failure " + std::to_string(attempt) + " (" +
                                                 kindText + "); retry in " + std::to_string(delay) + "s")});
    }
    play(steps, loop);
    // 60 s first wait, then the sum of the first six delays before the seventh check.
    EXPECT_EQ(loop.now, std::chrono::seconds(60 + 30 + 60 + 120 + 300 + 600 + 900));
    EXPECT_EQ(loop.state.failedAttempts(), 7);

    // An installed artifact resets the count; checks then repeat every 900 s.
    play({{check(true), wait(900s)}, {check(true), wait(900s)}}, loop);
    EXPECT_EQ(loop.state.failedAttempts(), 0);
}

TEST(EnsureInstalledStateTest, BusySuccessAndNetworkCases) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // An empty expected decision means no timer, no run and no log line. In the first case the
    // busy result leaves the count at 0, so the next failure is number 1 and waits 30 s, not 60 s.
    // In the third, the returning path shortens the wait to 5 s but keeps the count, so the second
    // network failure waits 60 s. A returning path acts only when the loop was waiting for the
    // network, which is why the last case and the repeated path event give nothing.
    const std::vector<Case> cases = {
        {"a run by someone else is retried after 30 s without counting",
         {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")},
          {check(false), run()},
          {failure(Kind::server, "Update already in progress"), wait(30s)},
          {check(false), run()},
          {failure(Kind::server), wait(30s, "EnsureInstalledLoop: failure 1 (server); retry in 30s")}}},
        {"success without an artifact counts as a failure after the 1 s check",
         {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")},
          {check(false), run()},
          {success(), wait(1s)},
          {check(false), wait(30s, "EnsureInstalledLoop: run succeeded but no artifact (attempt 1); retry in 30s")},
          {check(false), run()},
          {success(), wait(1s)},
          {check(true), wait(900s)}}},
        {"network failure on a live path, then the path drops and comes back",
         {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")},
          {check(false), run()},
          {failure(Kind::network), wait(30s, "EnsureInstalledLoop: network failure 1 on a live path; retry in 30s")},
          {path(false), {}},
          {path(true), wait(5s, "EnsureInstalledLoop: network path is back, retrying shortly")},
          {check(false), run()},
          {failure(Kind::network), wait(60s, "EnsureInstalledLoop: network failure 2 on a live path; retry in 60s")}}},
        {"network failure without a path waits for it",
         {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")},
          {check(false), run()},
          {path(false), {}},
          {failure(Kind::network), wait(900s, "EnsureInstalledLoop: network failure and no path; waiting")},
          {path(true), wait(5s, "EnsureInstalledLoop: network path is back, retrying shortly")},
          {path(true), {}}}},
        {"no path at the first check",
         {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")},
          {path(false), {}},
          {check(false), wait(900s, "EnsureInstalledLoop: no blocklist and no network path; waiting")},
          {path(true), wait(5s, "EnsureInstalledLoop: network path is back, retrying shortly")},
          {check(false), run()}}},
        {"a path that comes back while nothing waits changes nothing",
         {{started(), wait(60s, "EnsureInstalledLoop: first check in 60s")},
          {path(false), {}},
          {path(true), {}},
          {check(false), run()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh loop for each case, so no count, clock or path state carries over.
        VirtualLoop loop;
        play(c.steps, loop);
    }
}

// A timer the test fires by hand.
class ManualTimer : public EnsureInstalledLoop::Timer {
public:
    // Held by both the test and the timer, because the loop takes ownership of the timer itself
    // and the test still has to see what was armed. The mutex covers arming that happens while the
    // test is reading.
    struct Shared {
        std::mutex mutex;
        std::optional<std::chrono::seconds> delay;
        std::function<void()> fire;
        // Only ever grows; cancelling leaves it alone. It lets the test notice a new arming even
        // when the delay is the same as before, as with 900 s followed by 900 s.
        int armed = 0;
    };
    explicit ManualTimer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void scheduleOnce(std::chrono::seconds delay, std::function<void()> fire) override {
        std::lock_guard lock(shared_->mutex);
        // One timer is held at a time: a later call overwrites the delay and handler of an earlier
        // one.
        shared_->delay = delay;
        shared_->fire = std::move(fire);
        ++shared_->armed;
    }
    void cancel() override {
        std::lock_guard lock(shared_->mutex);
        shared_->delay.reset();
        shared_->fire = nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
};

struct EnsureInstalledLoopTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path updater = dir / "FerrowUpdater";
    std::filesystem::path runs = dir / "runs";
    CapturedDaemonLog captured;
    std::shared_ptr<ManualTimer::Shared> timer = std::make_shared<ManualTimer::Shared>();
    std::unique_ptr<BlocklistService> service;
    // Built on a reference to the service, so it is declared after it and would be destroyed
    // before it.
    std::unique_ptr<EnsureInstalledLoop> loop;

    void SetUp() override {
        std::filesystem::create_directories(support);
        BlocklistService::Options options;
        options.updaterPath = updater;
        options.supportDir = support;
        options.runDir = dir / "run";
        service = std::make_unique<BlocklistService>(options, captured.log);
        // The 60 s is the wait before the first check, which the test later reads back as the
        // pending delay.
        loop = std::make_unique<EnsureInstalledLoop>(EnsureInstalledLoop::Options{support, 60s}, *service,
                                                     [] { return int64_t{4}; }, captured.log,
                                                     std::make_unique<ManualTimer>(timer));
    }
    void TearDown() override {
        service->stop();
        // The service object outlives this reset, so the reference the loop was given stays valid
        // while the loop is destroyed.
        loop.reset();
    }
    void writeUpdater(const std::string& body) {
        // The run is noted before the body, so it counts even if the body exits with 1. Writing a
        // new script leaves the notes in place, so runCount adds up over all scripts of a test.
        // Relative file names in a body count on the script being started in the support
        // directory.
        writeFile(updater, "#!/bin/sh\necho run >> " + runs.string() + "\n" + body + "\n");
        ::chmod(updater.c_str(), 0755);
    }
    std::optional<std::chrono::seconds> pending() {
        std::lock_guard lock(timer->mutex);
        return timer->delay;
    }
    // Fires the pending check and waits until the loop has armed its next one.
    void fire() {
        std::function<void()> handler;
        int armedBefore;
        {
            std::lock_guard lock(timer->mutex);
            // The handler is copied under the lock and called after its release. Arming takes the
            // same mutex, which is not recursive, so a handler that armed the timer directly would
            // otherwise deadlock.
            handler = timer->fire;
            // Read before the handler is called, so an arming during that call is noticed too.
            armedBefore = timer->armed;
        }
        ASSERT_TRUE(handler);
        handler();
        // Waits at least 15 s in all, 3000 times 5 ms. A check that starts a run arms nothing, so
        // this wait also spans the updater script, up to the arming by its result.
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard lock(timer->mutex);
                if (timer->armed > armedBefore) return;
            }
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << "the loop armed no further check";
    }
    int runCount() {
        std::string text = readFile(runs);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(EnsureInstalledLoopTest, OnlyAFileThatOpensAsAnArtifactCountsAsInstalled) {
    // The two files isInstalled is tested with; either one is enough if it can be opened.
    auto v4 = support / InstalledBlocklistInfo::v4BlocklistFile;
    auto v3 = support / InstalledBlocklistInfo::v3BlocklistFile;
    auto artifact = ferrow::format::V4Writer::write(ferrow::format::fixtures::smallInput()).bytes;
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> v4Bytes;
        std::optional<std::vector<uint8_t>> v3Bytes;
        bool installed;
    };
    using ferrow::filter::fixtures::LegacyWriter;
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, std::nullopt, false},
        {"empty artifact", std::vector<uint8_t>{}, std::nullopt, false},
        {"truncated artifact", std::vector<uint8_t>(artifact.begin(), artifact.begin() + 40), std::nullopt, false},
        {"valid artifact", artifact, std::nullopt, true},
        {"only a legacy list", std::nullopt, LegacyWriter::v1({"a.example"}, {}), true},
        {"only an empty legacy file", std::nullopt, std::vector<uint8_t>{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go first, or one left by an earlier case could count as installed. Removing a
        // file that does not exist is no error here.
        std::filesystem::remove(v4);
        std::filesystem::remove(v3);
        // No value means no file at all, while an empty vector writes a file of zero bytes; both
        // cases are tested.
        if (c.v4Bytes) dir.write("support/" + std::string(InstalledBlocklistInfo::v4BlocklistFile), *c.v4Bytes);
        if (c.v3Bytes) dir.write("support/" + std::string(InstalledBlocklistInfo::v3BlocklistFile), *c.v3Bytes);
        EXPECT_EQ(EnsureInstalledLoop::isInstalled(4, support), c.installed);
    }
}

TEST_F(EnsureInstalledLoopTest, FailedRunsBackOffByTheStatusFileAndASuccessfulOneIsVerified) {
    // The exit code says only that the run failed; the kind in the later log line comes from this
    // status file.
    writeUpdater(R"(printf '{"phase":"failed","failureKind":"server"}' > updater-status.json; exit 1)");
    loop->start();
    loop->pathChanged(true);
    // The result is unused: the call is there so that the start and path events have been handled
    // before the pending delay is read.
    loop->state();
    EXPECT_EQ(pending(), 60s);
    fire();
    EXPECT_EQ(pending(), 30s);
    fire();
    EXPECT_EQ(pending(), 60s);
    EXPECT_EQ(runCount(), 2);
    EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::info,
                                        "EnsureInstalledLoop: failure 2 (server); retry in 60s"));

    // A network failure on a live path backs off and then waits for the path to come back.
    writeUpdater(R"(printf '{"phase":"failed","failureKind":"network"}' > updater-status.json; exit 1)");
    fire();
    // The third failure in a row: the count goes on from the two server failures, so the delay is
    // 120 s.
    EXPECT_EQ(pending(), 120s);
    EXPECT_TRUE(loop->state().waitingForNetwork());
    loop->pathChanged(false);
    loop->pathChanged(true);
    // The comma operator evaluates left to right, so the path events are handled before the delay
    // is read.
    EXPECT_EQ((loop->state(), pending()), 5s);

    // The updater installs an artifact: verified a second later, then re-checked every 900 s.
    auto artifact = ferrow::format::V4Writer::write(ferrow::format::fixtures::smallInput()).bytes;
    auto source = dir.write("artifact", artifact);
    // The copy goes to a temporary name and is then renamed within the same directory, so a check
    // cannot find a half-written artifact under the final name.
    writeUpdater("cp " + source + " blocklist-v4.bin.tmp && mv blocklist-v4.bin.tmp blocklist-v4.bin");
    fire();
    EXPECT_EQ(pending(), 1s);
    fire();
    EXPECT_EQ(pending(), 900s);
    fire();
    EXPECT_EQ(pending(), 900s);
    // Two server failures, one network failure and the installing run. The last two checks found
    // the artifact and started nothing.
    EXPECT_EQ(runCount(), 4);
    // Finding the artifact cleared the three failures counted before.
    EXPECT_EQ(loop->state().failedAttempts(), 0);
}

}  // namespace
