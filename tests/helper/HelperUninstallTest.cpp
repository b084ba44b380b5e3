/*
 * Runs the helper's uninstall command against a temporary root and checks what is left on disk,
 * which systemctl calls were made and which notification went out. The first test builds an
 * installed system anew for each retention level, with the DNS configuration on, so that uninstall
 * has something to undo. The second listens on the run folder while uninstall runs. Both judge the
 * helper from outside, by its exit status and its traces.
 */
#include "HelperFixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>

#include "platform/Notify.h"
#include "shared/DarwinNotificationCenter.h"

using namespace ferrow::test;

namespace {

class HelperUninstallTest : public HelperFixture {
protected:
    // Lists names only, without descending into subfolders. A folder that cannot be opened gives
    // an empty set instead of an exception, so the result cannot tell a missing folder from an
    // empty one.
    std::set<std::string> supportFiles() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(support(), error)) names.insert(entry.path().filename().string());
        return names;
    }
};

}  // namespace

// Each retention level keeps exactly the daemon's keep list of the support
// folder; every level removes the units (resolver put back first), the logs,
// the daemon's and updater's files and the application.
TEST_F(HelperUninstallTest, EachLevelKeepsTheDaemonsKeepList) {
    struct Case {
        int retention;
        std::set<std::string> kept;
    };
    // Each level's set contains the one before it. A new support file belongs here if a level
    // keeps it, and in the list written below in either case.
    const std::vector<Case> cases = {
        {0, {}},
        {1, {"config.json", "daemon-config.json"}},
        {2, {"config.json", "daemon-config.json", "stats.db", "stats.db-wal", "blocklist-v4.bin",
             "blocklist-v4-manifest.json", "exceptions.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("retention " + std::to_string(c.retention));
        // All levels run inside one test, so the root is cleared and set up again by hand;
        // otherwise level 1 would start from what level 0 had left.
        fs::remove_all(root);
        SetUp();
        ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
        ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
        // Must come before the configuration is saved: this is the owner's text that uninstall has
        // to put back.
        writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
        ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
        // Nine files: level 2 keeps the first seven, level 1 the first two, and the last two must
        // go at every level.
        for (const char* name : {"config.json", "daemon-config.json", "stats.db", "stats.db-wal", "blocklist-v4.bin",
                                 "blocklist-v4-manifest.json", "exceptions.json", "query-logs.mmap", "proxy-status.json"}) {
            writeAll(support() / name, "x");
        }
        for (const char* unit : {"ferrow-daemon.service", "ferrow-updater.service", "ferrow-updater.timer"}) {
            writeAll(root / "etc/systemd/system" / unit, "[Unit]\n");
        }
        for (const char* file : {"FerrowDaemon", "FerrowUpdater"}) writeAll(root / "usr/lib/ferrow" / file, "binary");
        writeAll(root / "var/log/tolvane-daemon.log", "log");
        writeAll(root / "var/log/tolvane-extension.log.1", "log");
        // Forgets the calls made while setting up, so those found below come from uninstall.
        clearCalls();

        auto ran = helper("uninstall", json{{"retention", c.retention}, {"appPath", "/usr/lib/ferrow/Ferrow"}}.dump());
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::set<std::string> expected = c.kept;
        // Level 0 removes the folder itself, which an empty listing would not prove.
        if (c.retention == 0) {
            EXPECT_FALSE(fs::exists(support()));
        } else {
            EXPECT_EQ(supportFiles(), expected);
        }
        EXPECT_EQ(readAll(root / "etc/resolv.conf"), "nameserver 192.0.2.1\n");
        for (const char* gone : {"usr/lib/ferrow/Ferrow", "usr/lib/ferrow/FerrowDaemon", "usr/lib/ferrow/FerrowUpdater",
                                 "etc/systemd/system/quenmark.Tolvane2.extension.service",
                                 "etc/systemd/system/quenmark.Tolvane2.contentfilter.service",
                                 "etc/systemd/system/ferrow-daemon.service", "etc/systemd/system/ferrow-updater.timer",
                                 "etc/systemd/system/ferrow-updater.service", "var/log/tolvane-daemon.log",
                                 "var/log/tolvane-extension.log.1"}) {
            EXPECT_FALSE(fs::exists(root / gone)) << gone;
        }
        // The helper and the extensions' executables belong to the package.
        EXPECT_TRUE(fs::exists(root / "usr/lib/ferrow" / dnsId));
        // Each call must match as a whole string; their order and any further calls are not
        // checked.
        const auto calls = changingCalls();
        for (const char* call : {"disable --now quenmark.Tolvane2.extension.service",
                                 "disable --now quenmark.Tolvane2.contentfilter.service", "stop ferrow-daemon.service",
                                 "disable --now ferrow-updater.timer", "disable ferrow-daemon.service"}) {
            EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
        }
        EXPECT_FALSE(flushes().empty());
    }
}

// The clean-up the application falls back to tells the other processes that
// filtering changed: the application itself cannot write in the run folder's
// notifications (root's when installed).
TEST_F(HelperUninstallTest, UninstallPostsTheFilteringChange) {
    std::promise<void> posted;
    // A promise can be set only once and a second set_value throws, so exchange lets just the
    // first matching notification through.
    std::atomic<bool> seen{false};
    ferrow::platform::Notify observer(root / "run/ferrow", ferrow::platform::Logger("test", "Observer"));
    // Watching starts before the helper runs, so that its notification cannot be missed.
    observer.startWatching([&](const std::string& name) {
        if (name == ferrow::shared::DarwinNotificationCenter::Name::filteringStateChanged && !seen.exchange(true)) {
            posted.set_value();
        }
    });
    auto ran = helper("uninstall", json{{"retention", 1}, {"appPath", "/usr/lib/ferrow/Ferrow"}}.dump());
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Returns as soon as the notification arrives; ten seconds is only the upper limit.
    EXPECT_EQ(posted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    observer.stopWatching();
}
