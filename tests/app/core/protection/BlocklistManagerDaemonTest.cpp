// The blocklist manager against the real FerrowDaemon on temporary folders:
// the switch records the manual pause in config.json, a blocked domain
// reaches daemon-config.json, and a PIN lock turns the switch back.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/protection/DaemonBlocklistManager.h"
#include "support/BlocklistWorld.h"
#include "support/EventLoop.h"
#include "support/TestDaemon.h"

using namespace ferrow;
using app::DaemonBlocklistManager;

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(BlocklistManagerDaemonTest, SwitchListsAndLockAgainstTheRealDaemon) {
    test::BlocklistWorld world;
    test::TestDaemon daemon(world.dir.path() / "daemon");
    ASSERT_TRUE(daemon.start()) << daemon.output();
    app::TimerScheduler timers;
    app::DaemonClient client(daemon.socketPath(), timers, world.log.logger);
    shared::SharedConfig config(daemon.supportDir(), world.log.logger);
    DaemonBlocklistManager manager(DaemonBlocklistManager::daemonServices(client), config, daemon.supportDir(),
                                   *world.notifications, *world.localizer, nullptr, world.log.logger);
    auto settled = [&] { return test::spinUntil([&] { return !manager.isFilteringOperationInFlight(); }); };

    // Off, then on: the daemon writes the switch and the manual pause.
    manager.disableFiltering(std::nullopt);
    ASSERT_TRUE(settled());
    auto record = config.reload();
    EXPECT_FALSE(record.filteringEnabled);
    EXPECT_TRUE(record.wasManuallyPaused);
    manager.enableFiltering(std::nullopt, false);
    ASSERT_TRUE(settled());
    record = config.reload();
    EXPECT_TRUE(record.filteringEnabled);
    EXPECT_FALSE(record.wasManuallyPaused);
    EXPECT_TRUE(manager.filteringEnabled());

    // A blocked domain, normalised, reaches the daemon's own record.
    EXPECT_EQ(manager.addToBlocklist("  Ads.Example.COM. "), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] {
        return readAll(daemon.supportDir() / "daemon-config.json").find("\"ads.example.com\"") != std::string::npos;
    })) << readAll(daemon.supportDir() / "daemon-config.json");

    // Under a PIN lock the switch goes back and says why.
    bool locked = false;
    client.enableParentalControl("2468", [&](app::DaemonAck ack) { locked = ack.ok(); });
    ASSERT_TRUE(test::spinUntil([&] { return locked; }));
    world.sink.shown.clear();
    manager.disableFiltering(std::nullopt);
    EXPECT_FALSE(manager.filteringEnabled());  // shown at once
    ASSERT_TRUE(settled());
    EXPECT_TRUE(manager.filteringEnabled());
    EXPECT_TRUE(config.reload().filteringEnabled);
    ASSERT_EQ(world.sink.shown.size(), 1u);
    EXPECT_EQ(world.sink.shown[0],
              "Protection Not Changed|Settings are locked. Unlock parental controls to make changes.");
    EXPECT_EQ(manager.switchRefusal().toStdString(), "Settings are locked. Unlock parental controls to make changes.");
}
