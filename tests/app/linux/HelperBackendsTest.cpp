// The extension backend and the configuration store through a pass-through
// pkexec to the real ferrow-helper on a temporary root with a fake systemctl.

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/core/foundation/CancellationToken.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionManager.h"
#include "app/linux/HelperExtensionBackend.h"
#include "app/linux/HelperNetworkConfigurationStore.h"
#include "app/linux/HelperRunner.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestLogger.h"

using ferrow::app::ControlError;
using ferrow::app::HelperRunner;
using ferrow::test::spinUntil;
using ferrow::test::writeText;
using Record = ferrow::shared::NetworkConfigurationRecord;
namespace fs = std::filesystem;

namespace {

void script(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    writeText(path, text);
    fs::permissions(path, fs::perms(0755));
}

// A temporary root for the helper: units enabled by the fake systemctl stay
// enabled, the extensions report 1.0.0/5, and pkexec passes straight on.
struct HelperRoot {
    HelperRoot() {
        root = fs::canonical(dir.path()) / "root";
        const auto state = fs::canonical(dir.path()) / "state";
        for (const char* folder : {"etc/systemd/system", "var/lib/ferrow", "run/ferrow", "usr/lib/ferrow", "usr/bin"}) {
            fs::create_directories(root / folder);
        }
        fs::create_directories(state);
        const std::string st = state.string();
        script(dir.path() / "systemctl",
               "#!/bin/sh\nlast=''\nfor a in \"$@\"; do last=\"$a\"; done\ncase \"$1\" in\n"
               "  is-enabled) [ -e '" + st + "/enabled-'\"$last\" ] && exit 0; exit 1 ;;\n"
               "  enable) touch '" + st + "/enabled-'\"$last\" ;;\n"
               "  show) echo inactive ;;\nesac\nexit 0\n");
        for (const char* id : {"quenmark.Tolvane2.extension", "quenmark.Tolvane2.contentfilter"}) {
            script(root / "usr/lib/ferrow" / id, "#!/bin/sh\necho 1.0.0/5\n");
        }
        script(root / "usr/bin/resolvectl", "#!/bin/sh\nexit 0\n");
        writeText(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
        script(dir.path() / "pkexec", "#!/bin/sh\nexec \"$@\"\n");
    }

    HelperRunner::Options options() const {
        HelperRunner::Options o;
        o.pkexec = dir.path() / "pkexec";
        o.helper = FERROW_HELPER_PATH;
        o.helperArguments = {"--root", root.string(), "--systemctl", (dir.path() / "systemctl").string()};
        return o;
    }

    ferrow::test::TempDir dir;
    fs::path root;
};

class HelperBackendsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the helper's privileged verbs run as root";
    }
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
};

}  // namespace

// Activation through the helper, then the real listing read back by the
// manager: the version and build the unit records, both flags.
TEST_F(HelperBackendsTest, ActivationAndTheRealListing) {
    HelperRoot helperRoot;
    HelperRunner runner(helperRoot.options(), timers, log.logger);
    ferrow::app::HelperExtensionBackend backend(runner, log.logger);
    ferrow::app::HelperNetworkConfigurationStore store(runner, log.logger);
    ferrow::test::TempPreferences prefs;
    ferrow::app::DNSProxyManager dns(store, timers, log.logger);
    ferrow::app::ExtensionManager manager({"/usr/lib/ferrow/Ferrow", "/usr/lib/ferrow"}, backend, dns,
                                          *prefs.preferences, timers, log.logger);

    int done = 0;
    std::vector<std::optional<ControlError>> results;
    manager.installExtension({}, [&](std::optional<ControlError> e) { results.push_back(e), ++done; });
    manager.installContentFilterExtension({}, [&](std::optional<ControlError> e) { results.push_back(e), ++done; });
    ASSERT_TRUE(spinUntil([&] { return done == 2; }));
    for (const auto& result : results) EXPECT_FALSE(result) << result->description().toStdString();

    bool refreshed = false;
    manager.checkStatus([&] { refreshed = true; });
    ASSERT_TRUE(spinUntil([&] { return refreshed; }));
    EXPECT_TRUE(manager.isExtensionActivatedAndEnabled());
    EXPECT_TRUE(manager.isContentFilterActivatedAndEnabled());
    EXPECT_EQ(manager.installedExtensionVersion(), QString("1.0.0"));
    EXPECT_EQ(manager.installedContentFilterBuild(), QString("5"));
    EXPECT_EQ(manager.status(), ferrow::app::ExtensionStatus(ferrow::app::ExtensionStatus::Kind::installed));
}

// The configuration store: save applies (the managed resolv.conf here), the
// state reads back the record with its live effect; a dismissed approval is
// the cancelled code.
TEST_F(HelperBackendsTest, TheStoreSavesAndReadsTheLiveState) {
    HelperRoot helperRoot;
    HelperRunner runner(helperRoot.options(), timers, log.logger);
    ferrow::app::HelperExtensionBackend backend(runner, log.logger);
    ferrow::app::HelperNetworkConfigurationStore store(runner, log.logger);
    ferrow::test::TempPreferences prefs;
    ferrow::app::DNSProxyManager dns(store, timers, log.logger);
    ferrow::app::ExtensionManager manager({"/usr/lib/ferrow/Ferrow", "/usr/lib/ferrow"}, backend, dns,
                                          *prefs.preferences, timers, log.logger);
    bool activated = false;
    manager.installExtension({}, [&](std::optional<ControlError>) { activated = true; });
    ASSERT_TRUE(spinUntil([&] { return activated; }));

    std::optional<ControlError> enabled = ControlError::failed("not called");
    bool enableDone = false;
    dns.enableProxy({}, [&](std::optional<ControlError> e) {
        enabled = e;
        enableDone = true;
    });
    ASSERT_TRUE(spinUntil([&] { return enableDone; }));
    EXPECT_FALSE(enabled) << enabled->description().toStdString();
    EXPECT_TRUE(dns.isEnabled());
    EXPECT_TRUE(dns.isConfigured());
    EXPECT_EQ(ferrow::test::readText(helperRoot.root / "etc/resolv.conf").rfind("# Managed by ferrow-helper", 0), 0u);

    bool loaded = false;
    std::vector<ferrow::app::NetworkConfiguration> configurations;
    store.loadAll([&](ferrow::app::ControlResult<std::vector<ferrow::app::NetworkConfiguration>> r) {
        ASSERT_TRUE(r.ok());
        configurations = r.value();
        loaded = true;
    });
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations[0].identifier, "dnsProxy.json");
    EXPECT_EQ(configurations[0].record, Record::dnsProxyDefault());
    EXPECT_TRUE(configurations[0].isEnabled);

    // The administrator dismissed the request.
    script(helperRoot.dir.path() / "pkexec", "#!/bin/sh\nexit 126\n");
    std::optional<ControlError> saved;
    bool saveDone = false;
    store.save(Record::transparentProxyDefault(), [&](std::optional<ControlError> e) {
        saved = e;
        saveDone = true;
    });
    ASSERT_TRUE(spinUntil([&] { return saveDone; }));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->code(), 4);
}

// The listing is ended after its time limit on the application's clock.
TEST_F(HelperBackendsTest, TheListingEndsAfterTenSeconds) {
    ferrow::test::TempDir dir;
    script(dir.path() / "helper", "#!/bin/sh\nexec sleep 60\n");
    ferrow::app::ManualClock clock;
    HelperRunner::Options options;
    options.helper = dir.path() / "helper";
    HelperRunner runner(options, clock, log.logger);
    ferrow::app::HelperExtensionBackend backend(runner, log.logger);
    bool done = false;
    std::optional<QByteArray> listing = QByteArray("not called");
    backend.list([&](std::optional<QByteArray> output) {
        listing = output;
        done = true;
    });
    ferrow::test::spinFor(std::chrono::milliseconds(50));
    clock.advance(std::chrono::milliseconds(9999));
    ferrow::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(listing);
    EXPECT_TRUE(log.contains("the helper did not finish in time"));
}
