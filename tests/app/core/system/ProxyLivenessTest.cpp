// Whether the DNS proxy's process runs and answers: from the age of
// proxy-status.json (which the running proxy renews every two seconds) on
// the application's clock, from the unit's state once the service manager
// answers, and from its process found in the process table; and whether its
// unit file is in place.

#include "app/core/system/ProxyLiveness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

#include "app/core/foundation/ManualClock.h"
#include "support/ControlFakes.h"
#include "support/EventLoop.h"
#include "support/HeldExecutor.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"
#include "support/TestProcess.h"

namespace ferrow::app {
namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;

struct LivenessFixture {
    LivenessFixture() { std::ofstream(file()) << "{}\n"; }

    std::filesystem::path file() const { return dir / "proxy-status.json"; }
    // The file's modification time `offset` from the wall clock's now.
    void stamp(std::chrono::milliseconds offset) const {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>((wall + offset).time_since_epoch()).count();
        const struct timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
    }
    // What the proxy does every two seconds: the time stamp moves on.
    void renew() {
        renewals += 1;
        stamp(std::chrono::milliseconds(renewals));
    }
    ProxyLiveness& make(ConnectionStatusSource* unit = nullptr, std::filesystem::path unitFile = {}) {
        ProxyLiveness::Options options;
        options.statusFile = file();
        options.staleAfter = 6s;
        options.wallClock = [this] { return wall; };
        options.unitFile = std::move(unitFile);
        liveness = std::make_unique<ProxyLiveness>(options, clock, unit, log.logger);
        QObject::connect(liveness.get(), &ProxyLiveness::isRunningChanged,
                         [this] { changes.push_back(liveness->isRunning()); });
        return *liveness;
    }
    std::filesystem::path unitFile() const { return dir / "units" / "quenmark.Tolvane2.extension.service"; }
    // Over a unit file in place; `reported` counts its reported changes.
    ProxyLiveness& makeWithUnitFile(int& reported) {
        std::filesystem::create_directories(unitFile().parent_path());
        std::ofstream(unitFile()) << "[Service]\n";
        ProxyLiveness& made = make(nullptr, unitFile());
        QObject::connect(&made, &ProxyLiveness::unitFileChanged, [&reported] { ++reported; });
        return made;
    }

    test::TempDir dir;
    ManualClock clock;
    test::TestLogger log;
    WallTime wall = WallTime(std::chrono::seconds(1'800'000'000));
    int renewals = 0;
    std::unique_ptr<ProxyLiveness> liveness;
    std::vector<bool> changes;
};

// The first look goes by the file's age on the wall clock.
TEST(ProxyLivenessTest, TheFirstLookTakesTheFilesAge) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> age;  // none: no file
        bool running;
    } cases[] = {
        {"just renewed", 1500ms, true},
        {"at the limit", 6000ms, true},
        {"past it", 6001ms, false},
        {"an hour old", 3600s, false},
        // This clock behind the one that stamped it: the age is unknown.
        {"ahead of the clock", -5000ms, false},
        {"just ahead of the clock", -1ms, false},
        {"no file", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LivenessFixture f;
        if (c.age) {
            f.stamp(-*c.age);
        } else {
            std::filesystem::remove(f.file());
        }
        EXPECT_EQ(f.make().isRunning(), c.running);
    }
}

// An application started with its clock behind: a status file stamped in
// its future is not taken as fresh; the proxy's next renewal shows it runs,
// and renewals that stop show as a stopped proxy as ever.
TEST(ProxyLivenessTest, AFileFromTheFutureIsNotFreshUntilItIsRenewed) {
    LivenessFixture f;
    f.stamp(1h);
    ASSERT_FALSE(f.make().isRunning());
    EXPECT_TRUE(f.log.contains("ahead of this clock"));
    f.clock.advance(1s);
    EXPECT_FALSE(f.liveness->isRunning());
    f.stamp(1h + 2s);
    f.clock.advance(1s);
    EXPECT_TRUE(f.liveness->isRunning());
    f.clock.advance(7s);
    EXPECT_FALSE(f.liveness->isRunning());
    EXPECT_EQ(f.changes, (std::vector<bool>{true, false}));
}

// A proxy that renews its file every two seconds is never taken for a
// stopped one, however long it runs without a query.
TEST(ProxyLivenessTest, ARenewingProxyStaysRunning) {
    LivenessFixture f;
    f.stamp(-1s);
    ASSERT_TRUE(f.make().isRunning());
    for (int second = 0; second < 120; second += 2) {
        f.clock.advance(2s);
        f.renew();
    }
    EXPECT_TRUE(f.liveness->isRunning());
    EXPECT_TRUE(f.changes.empty());
}

// Renewals that stop show within the limit and a look; one renewal brings
// it back at the next look; a removed file is a stopped proxy at once.
TEST(ProxyLivenessTest, ANotRenewedFileIsAStoppedProxyAndARenewalBringsItBack) {
    LivenessFixture f;
    f.stamp(0ms);
    ASSERT_TRUE(f.make().isRunning());
    f.clock.advance(6s);
    EXPECT_TRUE(f.liveness->isRunning());
    f.clock.advance(1s);
    EXPECT_FALSE(f.liveness->isRunning());
    EXPECT_TRUE(f.log.contains("DNS proxy not running"));

    f.renew();
    f.clock.advance(999ms);
    EXPECT_FALSE(f.liveness->isRunning());
    f.clock.advance(1ms);
    EXPECT_TRUE(f.liveness->isRunning());

    std::filesystem::remove(f.file());
    f.clock.advance(1s);
    EXPECT_FALSE(f.liveness->isRunning());
    // The proxy started again writes a new file.
    std::ofstream(f.file()) << "{}\n";
    f.clock.advance(1s);
    EXPECT_TRUE(f.liveness->isRunning());
    EXPECT_EQ(f.changes, (std::vector<bool>{false, true, false, true}));
}

// A look when asked (a status check) sees a change at once.
TEST(ProxyLivenessTest, RefreshLooksAtOnce) {
    LivenessFixture f;
    f.stamp(-1h);
    ASSERT_FALSE(f.make().isRunning());
    f.renew();
    f.liveness->refresh();
    EXPECT_TRUE(f.liveness->isRunning());
}

// Once the service manager answers for the unit, its state says whether the
// process is there; the file, still looked at, says whether it answers: a
// file that stops being renewed under an active unit is a frozen proxy.
TEST(ProxyLivenessTest, TheUnitSaysWhetherItRunsAndTheFileWhetherItAnswers) {
    LivenessFixture f;
    f.stamp(-1s);
    test::FakeUnitStatusSource unit;
    ASSERT_TRUE(f.make(&unit).isRunning());
    EXPECT_FALSE(f.liveness->followsUnit());

    unit.set(VpnConnectionStatus::connected);
    EXPECT_TRUE(f.liveness->followsUnit());
    EXPECT_TRUE(f.liveness->isRunning());
    EXPECT_EQ(f.clock.pendingCount(), 1u) << "the file is still looked at";

    struct Step {
        const char* name;
        VpnConnectionStatus unit;
        bool renewed;  // the proxy renews its file meanwhile
        std::chrono::seconds passing;
        ProxyLiveness::State state;
    } steps[] = {
        {"renewing", VpnConnectionStatus::connected, true, 30s, ProxyLiveness::State::running},
        {"frozen", VpnConnectionStatus::connected, false, 7s, ProxyLiveness::State::notAnswering},
        {"renewing again", VpnConnectionStatus::connected, true, 2s, ProxyLiveness::State::running},
        {"stopping", VpnConnectionStatus::disconnecting, false, 1s, ProxyLiveness::State::stopped},
        {"stopped, whatever the file", VpnConnectionStatus::disconnected, true, 2s, ProxyLiveness::State::stopped},
        {"starting", VpnConnectionStatus::connecting, false, 1s, ProxyLiveness::State::stopped},
        // A new process is starting, not frozen, for its grace from its
        // start, whatever the old process's last renewal.
        {"started, not renewed yet", VpnConnectionStatus::connected, false, 5s, ProxyLiveness::State::starting},
        {"started and never renewing", VpnConnectionStatus::connected, false, 2s, ProxyLiveness::State::notAnswering},
        {"reloading", VpnConnectionStatus::reasserting, true, 1s, ProxyLiveness::State::running},
        {"gone", VpnConnectionStatus::invalid, true, 1s, ProxyLiveness::State::stopped},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        unit.set(step.unit);
        for (auto passed = 0s; passed < step.passing; passed += 1s) {
            if (step.renewed) f.renew();
            f.clock.advance(1s);
        }
        EXPECT_STREQ(ProxyLiveness::name(f.liveness->state()), ProxyLiveness::name(step.state));
        EXPECT_EQ(f.liveness->isRunning(),
                  step.state == ProxyLiveness::State::running || step.state == ProxyLiveness::State::starting);
    }
    EXPECT_TRUE(f.log.contains("DNS proxy not answering")) << f.log.all();
}

// A unit that answers at once decides from the start; without a status
// file there is nothing to say it does not answer.
TEST(ProxyLivenessTest, AUnitThatAnswersAtOnceDecidesFromTheStart) {
    LivenessFixture f;
    std::filesystem::remove(f.file());
    test::FakeUnitStatusSource unit(VpnConnectionStatus::connected);
    EXPECT_TRUE(f.make(&unit).isRunning());
    f.clock.advance(1min);
    EXPECT_TRUE(f.liveness->isRunning());
    EXPECT_TRUE(f.changes.empty());
}

// Without the unit's answer a stale file is a stopped proxy, unless its
// process is found: then it is there and does not answer (frozen). The scan
// runs off the main thread and its answer counts once it is back.
TEST(ProxyLivenessTest, AStaleFileWithTheProcessFoundIsNotAnswering) {
    struct Case {
        const char* name;
        bool fileExists;
        std::optional<bool> processFound;  // none: not asked
        ProxyLiveness::State state;
    } cases[] = {
        {"stale, process found", true, true, ProxyLiveness::State::notAnswering},
        {"stale, no process", true, false, ProxyLiveness::State::stopped},
        {"stale, not asked", true, std::nullopt, ProxyLiveness::State::stopped},
        {"no file, process found", false, true, ProxyLiveness::State::notAnswering},
        {"no file, no process", false, false, ProxyLiveness::State::stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LivenessFixture f;
        if (c.fileExists) {
            f.stamp(-1s);
        } else {
            std::filesystem::remove(f.file());
        }
        test::HeldExecutor held;
        ProxyLiveness::Options options;
        options.statusFile = f.file();
        options.staleAfter = 6s;
        options.wallClock = [&f] { return f.wall; };
        options.scanExecutor = held.executor();
        int asked = 0;
        if (c.processFound) {
            options.processFound = [&asked, found = *c.processFound] {
                ++asked;
                return found;
            };
        }
        ProxyLiveness liveness(options, f.clock, nullptr, f.log.logger);
        if (c.fileExists) {
            EXPECT_TRUE(liveness.isRunning());
            EXPECT_EQ(held.size(), 0u) << "a fresh file needs no search";
        }
        f.clock.advance(7s);
        // Until the scan is back the state does not hang on it.
        EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "stopped");
        EXPECT_EQ(held.size(), c.processFound ? 1u : 0u) << "one scan at a time";
        held.runAll();
        EXPECT_TRUE(test::spinUntil([&] { return !liveness.isScanning(); })) << "the answer is taken";
        EXPECT_STREQ(ProxyLiveness::name(liveness.state()), ProxyLiveness::name(c.state));
        EXPECT_EQ(asked, c.processFound ? 1 : 0);
    }
}

// Without the unit's answer: the process found after a scan found it gone
// has started. It is starting (which counts as running) until it renews its
// file, and not answering once its grace has passed without a renewal. A
// process found at the first scan is not known to have started.
TEST(ProxyLivenessTest, AProcessFoundAgainIsStartingUntilItAnswersOrItsGracePasses) {
    for (bool renews : {true, false}) {
        SCOPED_TRACE(renews ? "renews" : "never renews");
        LivenessFixture f;
        f.stamp(-1s);
        test::HeldExecutor held;
        bool found = false;
        ProxyLiveness::Options options;
        options.statusFile = f.file();
        options.staleAfter = 6s;
        options.startGrace = 5s;
        options.wallClock = [&f] { return f.wall; };
        options.scanExecutor = held.executor();
        options.processFound = [&found] { return found; };
        ProxyLiveness liveness(options, f.clock, nullptr, f.log.logger);
        f.clock.advance(7s);
        held.runAll();
        ASSERT_TRUE(test::spinUntil([&] { return !liveness.isScanning(); }));
        ASSERT_STREQ(ProxyLiveness::name(liveness.state()), "stopped");

        found = true;
        f.clock.advance(1s);
        held.runAll();
        ASSERT_TRUE(test::spinUntil([&] { return !liveness.isScanning(); }));
        EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "starting");
        EXPECT_TRUE(liveness.isRunning());
        if (renews) {
            f.renew();
            f.clock.advance(1s);
            EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "running");
            continue;
        }
        for (int second = 1; second <= 5; ++second) {
            f.clock.advance(1s);
            held.runAll();
            EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "starting") << second;
        }
        f.clock.advance(1s);
        held.runAll();
        EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "notAnswering");
        EXPECT_FALSE(liveness.isRunning());
    }
    // Found at the first scan, with its file stale: not known to have started.
    LivenessFixture f;
    f.stamp(-10s);
    test::HeldExecutor held;
    ProxyLiveness::Options options;
    options.statusFile = f.file();
    options.staleAfter = 6s;
    options.wallClock = [&f] { return f.wall; };
    options.scanExecutor = held.executor();
    options.processFound = [] { return true; };
    ProxyLiveness liveness(options, f.clock, nullptr, f.log.logger);
    held.runAll();
    ASSERT_TRUE(test::spinUntil([&] { return !liveness.isScanning(); }));
    EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "notAnswering");
}

// A scan that does not return (a process whose command line cannot be read
// while it holds its memory locked) holds up neither the looks on the main
// thread nor the state, and no other scan starts meanwhile; once it returns,
// its answer is taken on the main thread. A scan's answer that comes after
// the proxy answered again is not kept for its next stale spell.
TEST(ProxyLivenessTest, AScanThatDoesNotReturnHoldsNothingUp) {
    LivenessFixture f;
    f.stamp(-1s);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> started{0};
    std::atomic<bool> onMainThread{false};
    ProxyLiveness::Options options;
    options.statusFile = f.file();
    options.staleAfter = 6s;
    options.wallClock = [&f] { return f.wall; };
    options.processFound = [&] {
        ++started;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return true;
    };
    ProxyLiveness liveness(options, f.clock, nullptr, f.log.logger);
    f.clock.advance(7s);
    ASSERT_TRUE(test::waitUntil([&] { return started == 1; }, 20s));
    // A minute of looks while the scan is stuck.
    for (int i = 0; i < 60; ++i) f.clock.advance(1s);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(liveness.isScanning());
    EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "stopped");
    EXPECT_TRUE(f.log.contains("process scan has not returned for 5 s"));

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(test::spinUntil([&] { return liveness.state() == ProxyLiveness::State::notAnswering; }));
    EXPECT_FALSE(onMainThread);
    EXPECT_FALSE(liveness.isScanning());

    // The proxy renews its file; it goes stale again: a new scan decides.
    f.renew();
    f.clock.advance(1s);
    EXPECT_TRUE(liveness.isRunning());
    {
        std::lock_guard lock(mutex);
        release = false;
    }
    f.clock.advance(7s);
    ASSERT_TRUE(test::waitUntil([&] { return started == 2; }, 20s));
    EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "stopped") << "the old answer is not kept";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(test::spinUntil([&] { return !liveness.isScanning(); }));
}

// Counts what is handed to the main thread (queued calls to the application).
struct HandOvers : QObject {
    HandOvers() { QCoreApplication::instance()->installEventFilter(this); }
    ~HandOvers() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) ++count;
        return false;
    }
    int count = 0;
};

// While the proxy stays away a scan runs at every look, yet one that finds
// what the last one found wakes nobody: its answer waits for the next look.
// An answer that changes the state is handed over at once.
TEST(ProxyLivenessTest, AScanThatFindsTheSameWakesNobody) {
    LivenessFixture f;
    std::filesystem::remove(f.file());
    test::HeldExecutor held;
    bool there = false;
    int asked = 0;
    ProxyLiveness::Options options;
    options.statusFile = f.file();
    options.staleAfter = 6s;
    options.wallClock = [&f] { return f.wall; };
    options.scanExecutor = held.executor();
    options.processFound = [&] {
        ++asked;
        return there;
    };
    ProxyLiveness liveness(options, f.clock, nullptr, f.log.logger);
    test::spinFor(20ms);  // what earlier work left queued
    HandOvers handOvers;
    for (int look = 1; look <= 5; ++look) {
        ASSERT_EQ(held.size(), 1u) << "one scan a look";
        held.runAll();
        test::spinFor(20ms);
        EXPECT_EQ(handOvers.count, 0) << "look " << look;
        EXPECT_FALSE(liveness.isScanning());
        EXPECT_STREQ(ProxyLiveness::name(liveness.state()), "stopped");
        f.clock.advance(1s);
    }
    EXPECT_EQ(asked, 5);
    // The process comes (starting, its status file not yet renewed): shown without waiting for a look.
    there = true;
    held.runAll();
    ASSERT_TRUE(test::spinUntil([&] { return liveness.state() == ProxyLiveness::State::starting; }));
    EXPECT_EQ(handOvers.count, 1);
    // It stays: nothing handed over; it goes: handed over at once.
    f.clock.advance(1s);
    held.runAll();
    test::spinFor(20ms);
    EXPECT_EQ(handOvers.count, 1);
    f.clock.advance(1s);
    there = false;
    held.runAll();
    ASSERT_TRUE(test::spinUntil([&] { return liveness.state() == ProxyLiveness::State::stopped; }));
    EXPECT_EQ(handOvers.count, 2);
}

// The unit file is looked at with the status file: its removal, its return
// and its replacement are each reported once, at the next look.
TEST(ProxyLivenessTest, TheUnitFilesChangesAreReportedAtTheNextLook) {
    LivenessFixture f;
    const std::filesystem::path unitFile = f.unitFile();
    int reported = 0;
    ProxyLiveness& liveness = f.makeWithUnitFile(reported);

    f.clock.advance(3s);
    EXPECT_EQ(reported, 0) << "an unchanged file";
    std::filesystem::remove(unitFile);
    f.clock.advance(999ms);
    EXPECT_EQ(reported, 0);
    f.clock.advance(1ms);
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(f.log.contains("unit file is gone"));
    f.clock.advance(5s);
    EXPECT_EQ(reported, 1);
    // Put back as the helper writes it: a new file renamed into place.
    std::ofstream(unitFile.string() + ".tmp") << "[Service]\nX-Ferrow-Version=1.0.0/5\n";
    std::filesystem::rename(unitFile.string() + ".tmp", unitFile);
    f.clock.advance(1s);
    EXPECT_EQ(reported, 2);
    std::ofstream(unitFile.string() + ".tmp") << "[Service]\nX-Ferrow-Version=1.0.1/6\n";
    std::filesystem::rename(unitFile.string() + ".tmp", unitFile);
    liveness.refresh();
    EXPECT_EQ(reported, 3);
}

// Until a file changed now gets another change time than `changedNs` (the
// kernel stamps changes with a clock that moves in ticks).
void waitForANewChangeTime(const std::filesystem::path& dir, int64_t changedNs) {
    const std::filesystem::path probe = dir / "probe";
    for (;;) {
        std::ofstream(probe) << "x";
        struct stat info {};
        ASSERT_EQ(::stat(probe.c_str(), &info), 0);
        if (int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec != changedNs) break;
    }
    std::filesystem::remove(probe);
}

// A check that read the unit file gone, with the file put back before the
// next look (the same file, as a rename back leaves it): the next look
// reports it, though it is as the look before the check saw it; so too when
// the file went while the check ran.
TEST(ProxyLivenessTest, AUnitFilePutBackAfterACheckFoundItGoneIsReported) {
    LivenessFixture f;
    const std::filesystem::path unitFile = f.unitFile();
    int reported = 0;
    ProxyLiveness& liveness = f.makeWithUnitFile(reported);

    const std::filesystem::path aside = f.dir / "aside";
    std::filesystem::rename(unitFile, aside);
    liveness.unitFileChecked(liveness.unitFileNow());  // a check by another route found it gone
    std::filesystem::rename(aside, unitFile);
    f.clock.advance(1s);
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(f.log.contains("unit file is in place"));
    f.clock.advance(3s);
    EXPECT_EQ(reported, 1) << "an unchanged file";

    // Taken away while a check ran, put back after it: which one it read is
    // not known, so the next look reports a change.
    const ProxyLiveness::Look before = liveness.unitFileNow();
    std::filesystem::rename(unitFile, aside);
    liveness.unitFileChecked(before);
    std::filesystem::rename(aside, unitFile);
    f.clock.advance(1s);
    EXPECT_EQ(reported, 2);
    f.clock.advance(3s);
    EXPECT_EQ(reported, 2) << "an unchanged file";

    // Taken away and put back while one check ran (the check read it gone):
    // the same file, size and time, but not the same change time.
    const ProxyLiveness::Look atStart = liveness.unitFileNow();
    waitForANewChangeTime(f.dir.path(), atStart.changedNs);
    std::filesystem::rename(unitFile, aside);
    std::filesystem::rename(aside, unitFile);
    liveness.unitFileChecked(atStart);
    f.clock.advance(1s);
    EXPECT_EQ(reported, 3);
    f.clock.advance(3s);
    EXPECT_EQ(reported, 3) << "an unchanged file";
}

}  // namespace
}  // namespace ferrow::app
