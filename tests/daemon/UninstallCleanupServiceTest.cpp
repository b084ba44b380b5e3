/*
 * Runs the uninstall cleanup on a temporary directory tree and checks what each retention level
 * leaves, how failures are reported and which application path is accepted. The cleanup answers in
 * two stages: the callback of performCleanup gives the outcome, and the callback given to the
 * constructor fulfils selfRemoved after the application folder and the daemon's own unit file are
 * gone. Tests wait for the first before they look at the support directory and for the second
 * before they expect the application to be gone. Calls to systemctl go to a small script that
 * records them. The last suite sends the request through DaemonService, which checks the path
 * before any cleanup starts.
 */
#include "daemon/UninstallCleanupService.h"

#include <future>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "daemon/DaemonService.h"
#include "format/V4Manifest.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::shared::UninstallRetention;
using Outcome = std::pair<bool, std::optional<std::string>>;

namespace {

// Holds names that some level keeps together with names that no level keeps, such as FerrowDaemon,
// updater.lock and .hidden. A file left behind by mistake therefore shows up in remaining().
const std::vector<std::string> supportItems = {
    "config.json",      "daemon-config.json",         "stats.db",        "stats.db-shm",
    "stats.db-wal",     "blocklist.bin",              "blocklist-metadata.json", "blocklist-v4.bin",
    "blocklist-v4-manifest.json", "exceptions.json",  "FerrowDaemon",    "query-logs.mmap",
    "dns-ip-map.bin",   "proxy-status.json",          "updater.lock",    ".hidden",
    "daemon-config.json.bak", "parental-lock.json", "config.json.bak", "stats-held.json", "stats-held-ledger"};

// The order of the members matters: the paths are built from dir, and service comes last so that
// it is destroyed first, while the log, the flusher and the promise it uses still exist.
struct UninstallCleanupServiceTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path app = dir / "opt" / "Ferrow";
    std::filesystem::path units = dir / "units";
    std::filesystem::path calls = dir / "systemctl-calls";
    std::filesystem::path outside = dir / "outside";
    CapturedDaemonLog captured;
    DnsCacheFlusher flusher{captured.log, {}};
    std::promise<void> selfRemoved;
    UninstallCleanupService::Options options;
    std::unique_ptr<UninstallCleanupService> service;

    void SetUp() override {
        std::filesystem::create_directories(support / "folder");
        std::filesystem::create_directories(app / "lib");
        std::filesystem::create_directories(units);
        std::filesystem::create_directories(outside);
        for (const auto& name : supportItems) writeFile(support / name, name);
        // Overwrites the plain text the loop has just written, so that a ConfigService opened on
        // this directory finds a real configuration.
        writeFile(support / "daemon-config.json", ferrow::shared::DaemonConfig::defaults().encode());
        writeFile(support / "folder" / "inner", "x");
        writeFile(outside / "precious", "keep me");
        // The link points to a folder outside the support directory. A removal that followed it
        // would delete the file "precious", which the tests read again afterwards.
        std::filesystem::create_symlink(outside, support / "link");
        writeFile(app / "lib" / "Ferrow", "app");
        for (const char* unit : {"ferrow-updater.timer", "ferrow-updater.service", "ferrow-daemon.service"}) {
            writeFile(units / unit, "[Unit]\n");
        }
        writeFile(dir / "daemon.log", "log");
        auto systemctl = dir / "systemctl";
        // Appends its arguments as one line per call, so the file shows both the calls and their
        // order. If the file does not exist, systemctl was not called.
        writeFile(systemctl, "#!/bin/sh\necho \"$*\" >> " + calls.string() + "\n");
        ::chmod(systemctl.c_str(), 0755);

        options = {};
        options.supportDir = support;
        options.appInstallPath = app;
        options.updaterJobFile = units / "ferrow-updater.timer";
        options.updaterJobFiles = {units / "ferrow-updater.timer", units / "ferrow-updater.service"};
        options.serviceManager = systemctl;
        // The files missing.log and no-such-binary are never created, so every successful run also
        // shows that an absent file is not an error. The two busy paths are filled only by the
        // failure test.
        options.logFiles = {dir / "daemon.log", dir / "missing.log", dir / "busy-1.log", dir / "busy-2.log"};
        options.selfFiles = {units / "ferrow-daemon.service", dir / "no-such-binary"};
        options.selfRemovalDelay = 0ms;
        // A promise can be fulfilled only once, so a test that runs the cleanup again needs a new
        // selfRemoved first.
        service = std::make_unique<UninstallCleanupService>(options, captured.log, flusher,
                                                            [this] { selfRemoved.set_value(); });
    }

    Outcome cleanUp(UninstallRetention level) {
        std::promise<Outcome> done;
        service->performCleanup(level, app, [&](bool success, std::optional<std::string> message) {
            done.set_value({success, std::move(message)});
        });
        auto future = done.get_future();
        // A callback that never comes turns into an ordinary failed outcome after 30 seconds, so
        // the test fails with a message and does not hang.
        if (future.wait_for(30s) != std::future_status::ready) return {false, "no completion"};
        return future.get();
    }
    // Uses the error_code forms so that a support directory that no longer exists gives an empty
    // set and not an exception.
    std::set<std::string> remaining() {
        std::set<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(support, error), end; !error && it != end; it.increment(error)) {
            names.insert(it->path().filename().string());
        }
        return names;
    }
};

TEST_F(UninstallCleanupServiceTest, LevelsKeepExactlyTheirLists) {
    // The first level keeps 5 of the 21 listed files and the second keeps 10 more. The folder and
    // the link, which are not in the list, go in both cases.
    const std::vector<std::pair<UninstallRetention, std::set<std::string>>> levels = {
        {UninstallRetention::keepSettings,
         {"config.json", "config.json.bak", "daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}},
        {UninstallRetention::keepAllData,
         {"config.json", "config.json.bak", "daemon-config.json", "daemon-config.json.bak", "parental-lock.json",
          "stats.db", "stats.db-shm", "stats.db-wal", "stats-held.json", "stats-held-ledger", "blocklist.bin",
          "blocklist-metadata.json",
          "blocklist-v4.bin",
          "blocklist-v4-manifest.json", "exceptions.json"}},
    };
    for (const auto& [level, kept] : levels) {
        SCOPED_TRACE(static_cast<int>(level));
        // Each level needs an untouched tree, so everything is deleted and built again within one
        // test. The call record goes too, which lets the comparison at the end expect exactly one
        // run.
        TearDown();
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        selfRemoved = std::promise<void>();
        SetUp();
        EXPECT_EQ(cleanUp(level), Outcome(true, std::nullopt));
        EXPECT_EQ(remaining(), kept);
        EXPECT_EQ(readFile(outside / "precious"), "keep me");  // a link is removed, not what it names
        EXPECT_FALSE(std::filesystem::exists(dir / "daemon.log"));
        EXPECT_FALSE(std::filesystem::exists(units / "ferrow-updater.timer"));
        EXPECT_FALSE(std::filesystem::exists(units / "ferrow-updater.service"));
        EXPECT_TRUE(captured.sink->contains("Preserving file: config.json"));
        EXPECT_TRUE(captured.sink->contains("Removed file: FerrowDaemon"));

        ASSERT_EQ(selfRemoved.get_future().wait_for(30s), std::future_status::ready);
        EXPECT_FALSE(std::filesystem::exists(app));
        EXPECT_FALSE(std::filesystem::exists(units / "ferrow-daemon.service"));
        EXPECT_TRUE(std::filesystem::exists(support));  // still holds the kept files
        // The updater timer is stopped as well as disabled, through --now. The daemon's unit is
        // only disabled, which leaves the running process alone, and daemon-reload comes last.
        EXPECT_EQ(readFile(calls), "disable --now ferrow-updater.timer\ndisable ferrow-daemon.service\ndaemon-reload\n");
    }
}

TEST_F(UninstallCleanupServiceTest, CompleteRemovalAndMissingPieces) {
    // Only the timer is missing, as after a partly removed installation. The cleanup logs that it
    // skips the unload and still reports success.
    std::filesystem::remove(units / "ferrow-updater.timer");
    EXPECT_EQ(cleanUp(UninstallRetention::completeRemoval), Outcome(true, std::nullopt));
    // With nothing to keep, the support directory itself goes too, while the other levels leave it
    // in place.
    EXPECT_FALSE(std::filesystem::exists(support));
    EXPECT_EQ(readFile(outside / "precious"), "keep me");
    EXPECT_TRUE(captured.sink->contains("Daemon plist not found, skipping unload: " +
                                        (units / "ferrow-updater.timer").string()));
    ASSERT_EQ(selfRemoved.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(std::filesystem::exists(app));
}

TEST_F(UninstallCleanupServiceTest, FailuresAreJoinedAndTheRestStillRuns) {
    // Log paths that are folders with content cannot be removed as files.
    for (const char* name : {"busy-1.log", "busy-2.log"}) {
        std::filesystem::create_directories(dir / name);
        writeFile(dir / name / "inside", "x");
    }
    Outcome outcome = cleanUp(UninstallRetention::keepSettings);
    EXPECT_FALSE(outcome.first);
    ASSERT_TRUE(outcome.second);
    const std::string first = "Failed to remove " + (dir / "busy-1.log").string() + ": ";
    const std::string second = "; Failed to remove " + (dir / "busy-2.log").string() + ": ";
    // A result of 0 from rfind means the message begins with this text. The system's own error
    // text follows and is not compared. The second failure is searched for with its leading "; ",
    // which proves that the two are joined in one message.
    EXPECT_EQ(outcome.second->rfind(first, 0), 0u) << *outcome.second;
    EXPECT_NE(outcome.second->find(second), std::string::npos) << *outcome.second;
    // Every other step ran.
    EXPECT_EQ(remaining(),
              (std::set<std::string>{"config.json", "config.json.bak", "daemon-config.json", "daemon-config.json.bak",
                                     "parental-lock.json"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "daemon.log"));
    EXPECT_FALSE(std::filesystem::exists(units / "ferrow-updater.service"));
    EXPECT_TRUE(captured.sink->contains("Uninstall cleanup completed with errors: " + *outcome.second));
}

TEST_F(UninstallCleanupServiceTest, RemovesEveryLogInTheLogDirectoryAndNothingInTmp) {
    const auto logs = dir / "log";
    const auto files = UninstallCleanupService::defaultLogFiles(logs);
    std::set<std::string> expected;
    expected.insert((logs / "tolvane-updater.log").string());
    for (const char* suffix : {"", ".1", ".2", ".3"}) expected.insert((logs / "tolvane-daemon.log").string() + suffix);
    for (const char* name : {"tolvane-extension.log", "ferrow-contentfilter.log"}) {
        for (const char* suffix : {"", ".1", ".2", ".3", ".old"}) expected.insert((logs / name).string() + suffix);
    }
    std::set<std::string> listed;
    for (const auto& file : files) listed.insert(file.string());
    // The expected set has 15 paths: one for the updater, four for the daemon and five for each of
    // the other two logs. Comparing sets leaves the order open but catches a missing or an extra
    // path.
    EXPECT_EQ(listed, expected);  // nothing at a fixed name elsewhere, such as /tmp

    std::filesystem::create_directories(logs);
    for (const auto& file : expected) writeFile(file, "line\n");
    // Lies in the same directory but is not in the list. It must survive, which shows that files
    // are removed by name and the directory is not emptied.
    writeFile(logs / "syslog", "not ours");
    options.logFiles = files;
    // The service made in SetUp was built with the earlier log list, so a new one is created after
    // the change.
    service = std::make_unique<UninstallCleanupService>(options, captured.log, flusher,
                                                        [this] { selfRemoved.set_value(); });
    EXPECT_EQ(cleanUp(UninstallRetention::keepAllData), Outcome(true, std::nullopt));
    for (const auto& file : expected) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(readFile(logs / "syslog"), "not ours");
    EXPECT_TRUE(captured.sink->contains("Removed file: " + (logs / "tolvane-extension.log.3").string()));
    // Waits even though nothing is checked afterwards, because the callback uses a member of this
    // fixture and must have run before the fixture is destroyed.
    ASSERT_EQ(selfRemoved.get_future().wait_for(30s), std::future_status::ready);
}

struct UninstallThroughTheServiceTest : UninstallCleanupServiceTest {
    ferrow::shared::SharedConfig sharedConfig{support, captured.logger, nullptr};
    ConfigService configService{support, captured.log};
    AuthService auth{1000};
    PinAttemptLimiter attempts{support, captured.log};
    std::unique_ptr<DaemonService> daemonService;

    void SetUp() override {
        // Must come first: it creates the cleanup service whose pointer is handed to DaemonService
        // below.
        UninstallCleanupServiceTest::SetUp();
        daemonService = std::make_unique<DaemonService>(
            configService, auth, attempts, sharedConfig, nullptr, flusher, captured.log,
            support / ferrow::format::V4Manifest::fileName, std::chrono::system_clock::now,
            DaemonService::Services{nullptr, nullptr, service.get()});
    }
    Outcome request(const std::string& appPath) {
        std::promise<Outcome> done;
        daemonService->performUninstallCleanup(1, appPath, [&](bool success, std::optional<std::string> message) {
            done.set_value({success, std::move(message)});
        });
        auto future = done.get_future();
        if (future.wait_for(30s) != std::future_status::ready) return {false, "no completion"};
        return future.get();
    }
};

TEST_F(UninstallThroughTheServiceTest, OnlyTheInstalledApplicationPathIsAccepted) {
    auto pwned = dir / "pwned";
    std::filesystem::create_symlink(app, dir / "app-link");
    std::filesystem::create_directories(dir / "other");
    // Two of these, the link and the spelling with "..", lead to the installed folder and are
    // refused all the same, as is the right path with a slash at the end. So the text of the path
    // has to match, not just the place it leads to. The entries with touch would create the file
    // "pwned" if a shell ever ran them.
    const std::vector<std::string> refused = {
        "\"; touch " + dir.path().string() + "/pwned; \"",
        "; touch " + pwned.string(),
        "/",
        "",
        "opt/Ferrow",
        (dir / "app-link").string(),
        (dir / "opt" / ".." / "opt" / "Ferrow").string(),
        app.string() + "/",
        (dir / "other").string(),
        (app / "lib").string(),
        dir.path().string(),
    };
    auto before = remaining();
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(request(path), Outcome(false, "Invalid input provided"));
    }
    // Gives work that a refused request might have started in the background time to show before
    // the checks below.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(pwned));
    EXPECT_EQ(remaining(), before);
    EXPECT_TRUE(std::filesystem::exists(app / "lib" / "Ferrow"));
    EXPECT_FALSE(std::filesystem::exists(calls));

    // The exact path succeeds on the same setup, so the refusals above came from the paths and not
    // from a service that refuses everything.
    EXPECT_EQ(request(app.string()), Outcome(true, std::nullopt));
    ASSERT_EQ(selfRemoved.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(std::filesystem::exists(app));
    EXPECT_FALSE(std::filesystem::exists(pwned));
}

}  // namespace
