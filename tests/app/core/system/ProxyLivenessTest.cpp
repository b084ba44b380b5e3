// Whether the DNS proxy's process runs: from the age of proxy-status.json
// (which the running proxy renews every two seconds) on the application's
// clock, and from the unit's state once the service manager answers.

#include "app/core/system/ProxyLiveness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/core/foundation/ManualClock.h"
#include "support/ControlFakes.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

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
    ProxyLiveness& make(ConnectionStatusSource* unit = nullptr) {
        ProxyLiveness::Options options;
        options.statusFile = file();
        options.staleAfter = 6s;
        options.wallClock = [this] { return wall; };
        liveness = std::make_unique<ProxyLiveness>(options, clock, unit, log.logger);
        QObject::connect(liveness.get(), &ProxyLiveness::isRunningChanged,
                         [this] { changes.push_back(liveness->isRunning()); });
        return *liveness;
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

// Once the service manager answers for the unit, its state counts and the
// file is no longer looked at; before that the file does.
TEST(ProxyLivenessTest, TheUnitsStateOverridesTheFileOnceItAnswers) {
    LivenessFixture f;
    f.stamp(-1h);
    test::FakeUnitStatusSource unit;
    ASSERT_FALSE(f.make(&unit).isRunning());
    EXPECT_FALSE(f.liveness->followsUnit());

    unit.set(VpnConnectionStatus::connected);
    EXPECT_TRUE(f.liveness->followsUnit());
    EXPECT_TRUE(f.liveness->isRunning());
    EXPECT_EQ(f.clock.pendingCount(), 0u) << "no more looks at the file";
    f.clock.advance(1min);
    EXPECT_TRUE(f.liveness->isRunning()) << "a stale file no longer counts";

    struct Step {
        VpnConnectionStatus unit;
        bool running;
    } steps[] = {{VpnConnectionStatus::disconnecting, false}, {VpnConnectionStatus::disconnected, false},
                 {VpnConnectionStatus::connecting, false},    {VpnConnectionStatus::connected, true},
                 {VpnConnectionStatus::reasserting, true},    {VpnConnectionStatus::invalid, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(vpnConnectionStatusName(step.unit).toStdString());
        unit.set(step.unit);
        f.renew();
        f.liveness->refresh();
        EXPECT_EQ(f.liveness->isRunning(), step.running);
    }
}

// A unit that answers at once decides from the start.
TEST(ProxyLivenessTest, AUnitThatAnswersAtOnceDecidesFromTheStart) {
    LivenessFixture f;
    std::filesystem::remove(f.file());
    test::FakeUnitStatusSource unit(VpnConnectionStatus::connected);
    EXPECT_TRUE(f.make(&unit).isRunning());
    EXPECT_TRUE(f.changes.empty());
}

}  // namespace
}  // namespace ferrow::app
