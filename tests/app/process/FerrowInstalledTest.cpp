#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <unistd.h>

#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestDaemon.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
namespace fs = std::filesystem;

#if defined(FERROW_DAEMON_PATH) && defined(FERROW_HELPER_EXECUTABLE)

namespace {

constexpr const char* dnsId = "quenmark.Tolvane2.extension";
constexpr const char* filterId = "quenmark.Tolvane2.contentfilter";

// Runs a program to its end, `input` on its standard input; its exit
// status (-1 when it did not end within a minute), its output in `log`.
int runToEnd(const std::vector<std::string>& arguments, const fs::path& log, const std::string& input = {}) {
    ferrow::test::TestProcess process({arguments, {}, {}, input, log});
    if (!process.waitForExit(60s)) return -1;
    return process.exitCode().value_or(-1);
}

// Stops the demo service manager's units when the test ends, however it ends.
struct UnitsStopper {
    std::string systemctl;
    fs::path log;
    std::vector<std::string> units;
    ~UnitsStopper() {
        for (const auto& unit : units) runToEnd({systemctl, "stop", unit}, log);
    }
};

}  // namespace

// Ferrow installed on a temporary root as `make run` installs the demo:
// the application in the install folder, ferrow-helper in its test mode on
// that root with the demo's service manager, whose units run; the set-up
// done through the helper. The application reads the same installed state
// everywhere: the extension running, the health check passed, no set-up
// window and no error line.
TEST(FerrowInstalledTest, ReadsTheUnitsTheHelperInstalledAsRunning) {
    if (::geteuid() != 0) GTEST_SKIP() << "ferrow-helper accepts its test options from root only";
    ferrow::test::TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path root = base / "root";
    const fs::path install = root / "usr/lib/ferrow";
    const fs::path services = base / "service-manager";
    for (const fs::path& folder : {install, root / "etc/systemd/system", root / "run/ferrow", root / "var/lib",
                                   services / "units", base / "runtime", base / "state", base / "logs"}) {
        fs::create_directories(folder);
    }
    fs::permissions(base / "runtime", fs::perms::owner_all);
    ferrow::test::TestDaemon daemon(base / "daemon");
    fs::create_directory_symlink(daemon.supportDir(), root / "var/lib/ferrow");
    ferrow::test::writeText(daemon.supportDir() / "config.json", "{\"filteringEnabled\": true}\n");
    ferrow::test::writeText(root / "etc/resolv.conf", "nameserver 192.0.2.53\n");
    ferrow::test::writeText(base / "state/preferences.json", "{\"hasCompletedSetup\": true}\n");

    // The installed programs: the application itself, extensions that report
    // this build; the proxy's stand-in renews its status file as the proxy does.
    std::error_code linkError;
    fs::create_hard_link(FERROW_APP_EXECUTABLE, install / "Ferrow", linkError);
    if (linkError) fs::copy_file(FERROW_APP_EXECUTABLE, install / "Ferrow");
    const std::string renewing =
        "while :; do touch '" + (daemon.supportDir() / "proxy-status.json").string() + "'; sleep 1; done\n";
    for (const char* id : {dnsId, filterId}) {
        ferrow::test::writeText(install / id, std::string("#!/bin/sh\nif [ \"$1\" = --version ]; then echo ") +
                                                  FERROW_EXTENSION_VERSION + "; exit 0; fi\n" +
                                                  (id == std::string(dnsId) ? renewing : "exec sleep 600\n"));
        fs::permissions(install / id, fs::perms(0755));
    }
    fs::copy_file(FERROW_DEMO_SYSTEMCTL, services / "systemctl");
    fs::permissions(services / "systemctl", fs::perms(0755));
    ferrow::test::writeText(install / "ferrow-helper", "#!/bin/sh\nexec '" + std::string(FERROW_HELPER_EXECUTABLE) +
                                                           "' --root '" + root.string() + "' --systemctl '" +
                                                           (services / "systemctl").string() + "' \"$@\"\n");
    fs::permissions(install / "ferrow-helper", fs::perms(0755));

    daemon.allowClient(install / "Ferrow");
    ASSERT_TRUE(daemon.start()) << daemon.output();
    const std::string systemctl = (services / "systemctl").string();
    UnitsStopper stopper{systemctl, base / "logs/stop.out", {}};
    for (const char* id : {dnsId, filterId}) {
        const std::string unit = std::string(id) + ".service";
        stopper.units.push_back(unit);
        ferrow::test::writeText(services / "units" / (unit + ".command"), (install / id).string() + "\n");
        ASSERT_EQ(runToEnd({systemctl, "start", unit}, base / "logs/start.out"), 0) << ferrow::test::readText(base / "logs/start.out");
    }
    const std::string helper = (install / "ferrow-helper").string();
    const std::pair<const char*, std::string> setUp[] = {
        {"activate-extension", R"({"id":"quenmark.Tolvane2.extension"})"},
        {"activate-extension", R"({"id":"quenmark.Tolvane2.contentfilter"})"},
        {"save-configuration",
         R"({"record":{"kind":"dnsProxy","providerBundleIdentifier":"quenmark.Tolvane2.extension","serverAddress":"Local Blocklist","providerConfiguration":{"providerName":"Local Blocklist","protocol":"system"},"enabled":true}})"},
        {"save-configuration",
         R"({"record":{"kind":"transparentProxy","providerBundleIdentifier":"quenmark.Tolvane2.contentfilter","serverAddress":"Ferrow Transparent Proxy","providerConfiguration":{"providerName":"Ferrow Transparent Proxy"},"localizedDescription":"Ferrow Transparent Proxy","enabled":true}})"},
    };
    for (const auto& [verb, input] : setUp) {
        ASSERT_EQ(runToEnd({helper, verb}, base / "logs/helper.out", input), 0)
            << verb << ": " << ferrow::test::readText(base / "logs/helper.out");
    }

    ferrow::test::TestProcess app(
        {{(install / "Ferrow").string(), "--state-dir", (base / "state").string(), "--support-dir",
          daemon.supportDir().string(), "--run-dir", daemon.runDir().string(), "--install-dir", install.string()},
         {{"XDG_RUNTIME_DIR", (base / "runtime").string()},
          {"HOME", (base / "home").string()},
          {"XDG_CONFIG_HOME", (base / "config").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"QT_QUICK_BACKEND", "software"}},
         {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"},
         {},
         base / "ferrow.log"});
    ASSERT_TRUE(app.waitForOutput("Extension health check passed - startup complete", 90s))
        << app.output() << daemon.output();
    ASSERT_TRUE(app.waitForOutput("Extension status: running (activated + proxy enabled)", changeLimit)) << app.output();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
    EXPECT_EQ(app.exitCode(), 0) << app.output();
    const std::string out = app.output();
    // No error line, but for the parts this test leaves out (no blocklist,
    // a failing updater, no request signing key).
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("] ERROR: ") == std::string::npos) continue;
        const bool leftOut = line.rfind("[BlocklistManager]", 0) == 0 || line.rfind("[BlocklistUpdateService]", 0) == 0 ||
                             line.rfind("[RequestSigner]", 0) == 0;
        EXPECT_TRUE(leftOut) << line;
    }
    EXPECT_EQ(out.find("Startup window opened"), std::string::npos) << out;
    // The application's own build matches the extensions': nothing to re-activate.
    EXPECT_EQ(out.find("Auto-replacing"), std::string::npos) << out;
}

#endif
