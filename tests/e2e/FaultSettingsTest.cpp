// Damaged, huge and stale settings with the daemon and the DNS proxy as real
// processes: names the list, a wildcard rule or the user blocks stay blocked
// whatever happens to config.json, daemon-config.json or the artifact, the
// daemon repairs and announces, and the parental lock outlives its files.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/ChildProcess.h"
#include "shared/DaemonConfig.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExceptionCatalog.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/ParentalLockRecord.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

#include "StackFixture.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using e2e::waitUntil;
using Notification = shared::DarwinNotificationCenter::Name;

const char* const refusedWhileLocked = "Settings are locked. Unlock parental controls to make changes.";

struct FaultSettingsTest : e2e::StackFixture {
    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        // Listed exactly, under a listed suffix, blocked by the user, and free;
        // each has an address upstream, so a name that gets through shows it.
        upstream.addA("blocked.example", {192, 0, 2, 41}, 300);
        upstream.addA("host.wild.example", {192, 0, 2, 42}, 300);
        upstream.addA("user-blocked.example", {192, 0, 2, 43}, 300);
        upstream.addA("free.example", {192, 0, 2, 44}, 300);
        ASSERT_EQ(buildList(support / "blocklist-v4.bin"), 0);
    }

    // The list (and its manifest beside it) with its names under `category`.
    int buildList(const std::filesystem::path& output, const std::string& category = "adsTrackersPro") {
        std::ofstream(dir / "categories.txt") << category << " 3\n";
        std::ofstream(dir / "exact.txt") << "blocked.example " << category << "\n";
        std::ofstream(dir / "wildcard.txt") << "*.wild.example " << category << "\n";
        return test::waitForChild(test::spawnProgram({V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"),
                                                      "--exact", dir.file("exact.txt"), "--wildcard",
                                                      dir.file("wildcard.txt"), "-o", output.string()}));
    }

    void startDaemon() {
        StackFixture::startDaemon({"--first-check-delay", "86400", "--updater-base-url", "https://127.0.0.1:1",
                                   "--system-bus", "unix:path=" + dir.file("no-system-bus")});
    }

    // SIGKILL, as a crash; the socket it leaves would pass for the next one's.
    void killDaemon() {
        daemon.kill();
        std::filesystem::remove(shared::TolvaneDaemonXPC::socketPath(run));
    }

    // Anyone may announce a change; the readers re-read.
    void post(const char* name) { std::ofstream(run / "notify" / name) << ""; }

    bool succeeded(std::vector<std::string> call) { return ctl(std::move(call)).value("success", false); }

    // Every protected name blocked, the free one answered.
    void expectProtected(const std::string& after, bool userList = true) {
        SCOPED_TRACE("after " + after);
        EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
        EXPECT_EQ(ask("host.wild.example"), "0.0.0.0");
        if (userList) {
            EXPECT_EQ(ask("user-blocked.example"), "0.0.0.0");
        }
        EXPECT_EQ(ask("free.example"), "192.0.2.44");
    }

    std::vector<std::string> namesStartingWith(const std::string& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(support)) {
            if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename());
        }
        return names;
    }

    bool configReadsAs(bool filteringEnabled) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(support / "config.json", error)) return false;
        json value = json::parse(test::readText(support / "config.json"), nullptr, false);
        return value.is_object() && value.value("filteringEnabled", !filteringEnabled) == filteringEnabled;
    }

    std::string daemonLog() { return test::readText(logs / "tolvane-daemon.log"); }
    std::string proxyLog() { return test::readText(dir / "proxy.log") + test::readText(logs / "tolvane-extension.log"); }

    // config.json of a proxy started without the daemon: filtering on, the list's category.
    void writeFilteringOn() {
        test::writeText(support / "config.json",
                        R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "configVersion": 2})");
    }

    // A catalogue whose one bundle, in force by default, lets the listed name through.
    static shared::ExceptionCatalog catalogExcepting(const std::string& name) {
        shared::ExceptionBundle bundle;
        bundle.id = "fault-test";
        bundle.title = "Fault test";
        bundle.domains = {name};
        shared::ExceptionCatalog catalog;
        catalog.bundles = {bundle};
        return catalog;
    }

    // The user's lists (blocked.example allowed) set through the daemon,
    // which then stops; daemon-config.json and its copy are damaged after.
    void setListsAndDamageTheDaemonsFiles() {
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
        ASSERT_TRUE(succeeded({"setEnabledCategories", R"(["adsTrackersPro"])"}));
        ASSERT_TRUE(succeeded({"setUserBlocklist", R"(["user-blocked.example"])"}));
        ASSERT_TRUE(succeeded({"setUserAllowlist", R"(["blocked.example"])"}));
        ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
        test::writeText(support / "daemon-config.json", "{\"userBlocklist\": [\"user-bl");
        test::writeText(support / "daemon-config.json.bak", "");
    }

    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

// Each damage of config.json, made while everything runs and followed by an
// announcement: nothing gets through, the daemon puts the file right, keeps
// the damaged one aside and still reports filtering on.
TEST_F(FaultSettingsTest, DamagedConfigJsonNeverTurnsFilteringOff) {
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
    ASSERT_TRUE(succeeded({"setUserBlocklist", R"(["user-blocked.example"])"}));
    ASSERT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
    ASSERT_TRUE(answersBlocked("blocked.example", pickUpLimit));
    expectProtected("setting up");

    struct Damage {
        std::string name;
        std::function<void()> apply;
    };
    const auto config = support / "config.json";
    // Each damage lands whole: a late announcement of the one before sees the
    // repaired file or this damage, never half of it.
    const auto staged = dir / "damage";
    auto damageWith = [&](const std::string& text) {
        test::writeText(staged, text);
        std::filesystem::rename(staged, config);
    };
    const std::vector<Damage> damages = {
        {"not JSON", [&] { damageWith(R"({"filteringEnabled": tr)"); }},
        {"empty", [&] { damageWith(""); }},
        {"wrong type", [&] { damageWith(R"({"filteringEnabled": false, "enabledCategories": "none"})"); }},
        {"a directory", [&] {
             std::filesystem::create_directory(staged);
             ASSERT_EQ(::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, config.c_str(), RENAME_EXCHANGE), 0);
             std::filesystem::remove(staged);
         }},
        {"2 MiB of valid JSON saying off",
         [&] { damageWith(R"({"filteringEnabled": false, "pad": ")" + std::string(2 << 20, 'x') + "\"}"); }},
    };
    size_t keptAside = 0;
    size_t repairs = 0;
    auto repairsLogged = [&] {
        const std::string log = daemonLog();
        const std::string line = "config.json was damaged and has been repaired";
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
        return count;
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.apply();
        post(Notification::filteringStateChanged);
        post(Notification::categoriesChanged);
        expectProtected("the damage");
        // The repair ends with its log line: by then the damaged file is
        // aside and the older copies pruned.
        ++repairs;
        EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return configReadsAs(true) && repairsLogged() >= repairs; }))
            << "config.json was not repaired";
        // Each repair keeps the damaged file aside; the newest three stay.
        keptAside = std::min<size_t>(keptAside + 1, 3);
        EXPECT_EQ(namesStartingWith("config.json.corrupt-").size(), keptAside);
        EXPECT_EQ(ctl({"getStatus"}).value("filteringEnabled", false), true);
        expectProtected("the repair");
    }
    EXPECT_EQ(repairsLogged(), damages.size()) << "each damage repaired once";
}

// config.json deleted while everything is stopped (the daemon's record and the
// copy say filtering is on): a proxy started before the daemon reads them and
// blocks the list's and the user's names, the daemon writes the file back and
// reports filtering on, and both say what happened.
TEST_F(FaultSettingsTest, ADeletedConfigJsonNeverTurnsFilteringOff) {
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
    ASSERT_TRUE(succeeded({"setEnabledCategories", R"(["adsTrackersPro"])"}));
    ASSERT_TRUE(succeeded({"setUserBlocklist", R"(["user-blocked.example"])"}));
    ASSERT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
    expectProtected("setting up");
    stopProcesses({&proxy, &daemon});

    std::filesystem::remove(support / "config.json");
    ASSERT_NO_FATAL_FAILURE(startProxy());
    expectProtected("a proxy start without config.json");
    EXPECT_NE(proxyLog().find("Failed to read config: config.json is missing"), std::string::npos) << proxyLog();
    EXPECT_NE(proxyLog().find("Using the daemon's record in daemon-config.json"), std::string::npos) << proxyLog();

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return configReadsAs(true); })) << "config.json was not written back";
    EXPECT_EQ(readJson(support / "config.json").value("enabledCategories", json()), json::array({"adsTrackersPro"}));
    EXPECT_EQ(ctl({"getStatus"}).value("filteringEnabled", false), true);
    EXPECT_NE(daemonLog().find("Wrote the missing config.json again from the daemon's record"), std::string::npos)
        << daemonLog();
    expectProtected("the daemon's repair");
}

// config.json and its copy lost beside any record of the daemon's: a record
// that never followed a change (its placeholder categories), or only the
// parental lock's third copy with the user's lists, all four settings files
// gone. A proxy started on that blocks the list's names with the default
// categories and the user's names, and says what it reads; the daemon writes
// config.json back with filtering on and says so.
TEST_F(FaultSettingsTest, AMissingConfigJsonBesideAnyDaemonRecordNeverTurnsFilteringOff) {
    struct Case {
        const char* name;
        std::function<void()> leave;
        const char* proxySays;
    };
    const std::vector<Case> cases = {
        {"a record that never followed a change",
         [&] {
             shared::DaemonConfig record;  // the placeholder categories
             record.userBlocklist = {"user-blocked.example"};
             test::writeText(support / "daemon-config.json", record.encode());
         },
         "basePresetId, filteringEnabled from the daemon's record in daemon-config.json"},
        {"only the parental lock's third copy",
         [&] {
             ASSERT_NO_FATAL_FAILURE(startDaemon());
             ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
             ASSERT_TRUE(succeeded({"setUserBlocklist", R"(["user-blocked.example"])"}));
             ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
             for (const char* name : {"config.json", "config.json.bak", "daemon-config.json", "daemon-config.json.bak"}) {
                 std::filesystem::remove(support / name);
             }
             ASSERT_TRUE(std::filesystem::exists(support / shared::ParentalLockRecord::fileName));
         },
         "Using the user lists of the daemon's third copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"config.json", "config.json.bak", "daemon-config.json", "daemon-config.json.bak",
                                 shared::ParentalLockRecord::fileName}) {
            std::filesystem::remove(support / name);
        }
        std::filesystem::remove(dir / "proxy.log");
        std::filesystem::remove(logs / "tolvane-daemon.log");
        ASSERT_NO_FATAL_FAILURE(c.leave());
        ASSERT_FALSE(std::filesystem::exists(support / "config.json"));

        ASSERT_NO_FATAL_FAILURE(startProxy());
        EXPECT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
        expectProtected("a proxy start without config.json");
        EXPECT_NE(proxyLog().find("Failed to read config: config.json is missing"), std::string::npos) << proxyLog();
        EXPECT_NE(proxyLog().find(c.proxySays), std::string::npos) << proxyLog();

        ASSERT_NO_FATAL_FAILURE(startDaemon());
        EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return configReadsAs(true); })) << "config.json was not written back";
        EXPECT_EQ(readJson(support / "config.json").value("enabledCategories", json()),
                  json::array({"adsTrackersPro", "malwarePhishing", "threatIntelligenceMini"}));
        EXPECT_EQ(ctl({"getStatus"}).value("filteringEnabled", false), true);
        EXPECT_NE(daemonLog().find("Wrote the missing config.json again from "), std::string::npos) << daemonLog();
        expectProtected("the daemon's repair");
        stopProcesses({&proxy, &daemon});
    }
}

// The daemon's first start waits to write config.json (another writer holds
// its lock) and is killed meanwhile: its own record is written before, so a
// proxy started afterwards blocks the list's names; the next start writes
// config.json back with filtering on.
TEST_F(FaultSettingsTest, AKillBeforeTheFirstConfigJsonLeavesReadersFiltering) {
    auto holder = std::make_unique<shared::ExclusiveFileLock>(support / "config.json.lock");
    ASSERT_TRUE(holder->tryLockExclusive());
    launchDaemon({"--first-check-delay", "86400", "--updater-base-url", "https://127.0.0.1:1", "--system-bus",
                  "unix:path=" + dir.file("no-system-bus"), "--lock-wait-limit", "60000"});
    ASSERT_TRUE(waitUntil(30s, [&] { return std::filesystem::exists(support / "daemon-config.json"); }))
        << "no record of the daemon's while it waits for the lock";
    killDaemon();
    ASSERT_FALSE(std::filesystem::exists(support / "config.json"));

    ASSERT_NO_FATAL_FAILURE(startProxy());
    expectProtected("a proxy started after the kill", false);
    EXPECT_NE(proxyLog().find("Using the daemon's record in daemon-config.json"), std::string::npos) << proxyLog();

    holder.reset();
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return configReadsAs(true); })) << "config.json was not written back";
    EXPECT_EQ(ctl({"getStatus"}).value("filteringEnabled", false), true);
    expectProtected("the next start", false);
}

// An uninstall that keeps the settings takes the list and its manifest: a
// category list of the list's own categories is no damage then, and once the
// list is back its names are blocked again.
TEST_F(FaultSettingsTest, ListOnlyCategoriesOutliveTheirManifest) {
    ASSERT_EQ(buildList(support / "blocklist-v4.bin", "listOnly"), 0);
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
    ASSERT_TRUE(succeeded({"setEnabledCategories", R"(["listOnly"])"}));
    ASSERT_TRUE(answersBlocked("blocked.example", pickUpLimit));
    stopProcesses({&proxy, &daemon});

    for (const char* name : {"blocklist-v4.bin", "blocklist-v4-manifest.json"}) std::filesystem::remove(support / name);
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    EXPECT_EQ(ask("blocked.example"), "192.0.2.41");  // no list: nothing to block
    EXPECT_EQ(readJson(support / "config.json").value("enabledCategories", json()), json::array({"listOnly"}));
    EXPECT_TRUE(namesStartingWith("config.json.corrupt-").empty());

    ASSERT_EQ(buildList(support / "blocklist-v4.bin", "listOnly"), 0);
    post(Notification::blocklistUpdated);
    EXPECT_TRUE(answersBlocked("blocked.example", pickUpLimit));
    EXPECT_TRUE(answersBlocked("host.wild.example", pickUpLimit));
    EXPECT_EQ(readJson(support / "config.json").value("enabledCategories", json()), json::array({"listOnly"}));
    EXPECT_TRUE(namesStartingWith("config.json.corrupt-").empty());
}

// A proxy started while its settings are damaged (and no daemon runs) takes
// the daemon's last good copy, the previous artifact and filtering on.
TEST_F(FaultSettingsTest, AProxyStartedOnDamagedSettingsKeepsProtection) {
    shared::DaemonConfig record;
    record.filteringEnabled = true;
    record.enabledCategories = {"adsTrackersPro"};
    record.userBlocklist = {"user-blocked.example"};
    test::writeText(support / "daemon-config.json.bak", record.encode());
    test::writeText(support / "daemon-config.json", "{\"userBlocklist\": [");
    // Over the size limit, valid, and saying off: never read.
    test::writeText(support / "config.json",
                    R"({"filteringEnabled": false, "pad": ")" + std::string(2 << 20, 'x') + "\"}");
    // The updater's previous copy stands in for a damaged artifact.
    std::filesystem::rename(support / "blocklist-v4.bin", support / "blocklist-v4.bin.old");
    test::writeText(support / "blocklist-v4.bin", "V4 but not really");
    ASSERT_NO_FATAL_FAILURE(startProxy());
    expectProtected("a start on damaged files");
    const std::string log = test::readText(dir / "proxy.log") + test::readText(logs / "tolvane-extension.log");
    EXPECT_NE(log.find("larger than 1 MiB"), std::string::npos) << log;
    EXPECT_NE(log.find("blocklist-v4.bin.old"), std::string::npos) << log;

    // Nothing of the daemon's either: the defaults with filtering on.
    ASSERT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "config.json"}) {
        std::filesystem::remove(support / name);
    }
    std::filesystem::create_directory(support / "config.json");
    ASSERT_NO_FATAL_FAILURE(startProxy());
    expectProtected("a start without any settings", false);
}

// A category change made through ferrowctl is enforced: the daemon announces it.
TEST_F(FaultSettingsTest, CategoryChangesThroughTheDaemonAreEnforced) {
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
    ASSERT_TRUE(answersBlocked("blocked.example", pickUpLimit));
    ASSERT_TRUE(succeeded({"setEnabledCategories", "[]"}));
    EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return ask("blocked.example") == "192.0.2.41"; }));
    ASSERT_TRUE(succeeded({"setEnabledCategories", R"(["adsTrackersPro"])"}));
    EXPECT_TRUE(answersBlocked("blocked.example", pickUpLimit));
    EXPECT_TRUE(answersBlocked("host.wild.example", pickUpLimit));
}

// A daemon killed after writing and before announcing leaves the proxy on
// the old user list only until it starts again.
TEST_F(FaultSettingsTest, ARestartedDaemonAnnouncesWhatItWrote) {
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
    ASSERT_TRUE(answersBlocked("blocked.example", pickUpLimit));
    killDaemon();
    // What the killed daemon had saved but not announced.
    auto record = shared::DaemonConfig::decode(test::readText(support / "daemon-config.json"));
    record.userBlocklist = {"user-blocked.example"};
    test::writeText(support / "daemon-config.json", record.encode());
    EXPECT_EQ(ask("user-blocked.example"), "192.0.2.43");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
}

// Losing daemon-config.json and its copy does not lift the parental lock:
// its third copy keeps it, the PIN with it.
TEST_F(FaultSettingsTest, LosingTheDaemonsFileAndItsCopyKeepsTheLock) {
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setUserBlocklist", R"(["user-blocked.example"])"}));
    ASSERT_TRUE(succeeded({"enableParentalControl", "4321"}));
    ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
    test::writeText(support / "daemon-config.json", "{\"parentalControlEnabled\": fal");
    test::writeText(support / "daemon-config.json.bak", "");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_EQ(ctl({"isParentalControlEnabled"}).value("value", false), true);
    EXPECT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
    json refused = ctl({"setUserBlocklist", "[]"});
    EXPECT_EQ(refused.value("success", true), false);
    EXPECT_EQ(refused.value("message", ""), refusedWhileLocked);
    EXPECT_EQ(ctl({"validatePin", "4321"}).value("value", false), true);
    EXPECT_NE(daemonLog().find("Parental control restored from parental-lock.json (locked)"), std::string::npos)
        << daemonLog();
}

// All three copies of the lock damaged while the daemon is stopped: it
// starts on and locked without a PIN, and no client takes the lock over with
// a PIN of its own; the refusal says an administrator must reset it.
TEST_F(FaultSettingsTest, DamagingEveryCopyOfTheLockLeavesItToTheAdministrator) {
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"enableParentalControl", "4321"}));
    ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
    for (const char* name : {"daemon-config.json", "daemon-config.json.bak", "parental-lock.json"}) {
        test::writeText(support / name, "{\"parentalControlEnabled\": fal");
    }
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
    json refused = ctl({"enableParentalControl", "1111"});
    EXPECT_EQ(refused.value("success", true), false);
    EXPECT_EQ(refused.value("message", ""),
              "Parental control is on, but its PIN could not be read. An administrator must reset parental control "
              "before a new PIN can be set.");
    EXPECT_EQ(ctl({"validatePin", "1111"}).value("value", true), false);
    EXPECT_EQ(ctl({"setUserBlocklist", "[]", "1111"}).value("message", ""), refusedWhileLocked);
}

// What a killed daemon left behind goes at its next start: temporaries of
// its own files, and files anyone could write get their mode back.
TEST_F(FaultSettingsTest, TheDaemonTidiesItsFilesAtStart) {
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(succeeded({"setUserBlocklist", R"(["user-blocked.example"])"}));
    ASSERT_TRUE(succeeded({"setFilteringEnabled", "true", "false"}));
    killDaemon();
    const auto leftover = support / ".daemon-config.json.tmp";
    test::writeText(leftover, "{\"half");
    ASSERT_EQ(::chmod((support / "daemon-config.json").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((support / "config.json").c_str(), 0666), 0);
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(ctl({"getUserBlocklist"}).value("values", json()), json::array({"user-blocked.example"}));
    struct stat info {};
    ASSERT_EQ(::stat((support / "daemon-config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((support / "config.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_NE(daemonLog().find("Removed leftover temporary file"), std::string::npos) << daemonLog();
    EXPECT_NE(daemonLog().find("could be written by group or others (mode 0666)"), std::string::npos) << daemonLog();
}

// A daemon record with a value of the wrong type is as damaged as one that is
// not JSON: a proxy started on it takes the daemon's last good copy, and says
// why, rather than reading the file without its lists.
TEST_F(FaultSettingsTest, AWrongTypedDaemonRecordGivesWayToItsCopy) {
    writeFilteringOn();
    shared::DaemonConfig record;
    record.enabledCategories = {"adsTrackersPro"};
    record.userBlocklist = {"user-blocked.example"};
    test::writeText(support / "daemon-config.json.bak", record.encode());
    struct Case {
        std::string key;
        json value;
    };
    const std::vector<Case> cases = {
        {"userBlocklist", "user-blocked.example"},
        {"userBlocklist", {{"user-blocked.example", true}}},
        {"userAllowlist", json::array({"free.example", 7})},
        {"filteringEnabled", "yes"},
        {"appRules", json::object()},
        {"exceptionBundlesOptedOut", json::array({json::array()})},
        {"lastModified", "yesterday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value.dump());
        // Without its copy, the file would leave the user's block list empty.
        json damaged = json::parse(record.encode());
        damaged["userBlocklist"] = json::array();
        damaged[c.key] = c.value;
        test::writeText(support / "daemon-config.json", damaged.dump());
        std::filesystem::remove(dir / "proxy.log");
        ASSERT_NO_FATAL_FAILURE(startProxy());
        EXPECT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
        expectProtected("a start on a wrong-typed record");
        const std::string log = proxyLog();
        EXPECT_NE(log.find("Daemon config has a value of the wrong type: daemon-config.json: " + c.key),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Using the daemon's last good copy"), std::string::npos) << log;
        ASSERT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    }
}

// With daemon-config.json and its copy both damaged, the user's allow and
// block lists come back from the third copy the parental lock keeps, reach
// the proxy, and the log names what went back to the defaults.
TEST_F(FaultSettingsTest, LosingTheDaemonsFileAndItsCopyKeepsTheUserLists) {
    ASSERT_NO_FATAL_FAILURE(setListsAndDamageTheDaemonsFiles());

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    EXPECT_EQ(ctl({"getUserBlocklist"}).value("values", json()), json::array({"user-blocked.example"}));
    EXPECT_EQ(ctl({"getUserAllowlist"}).value("values", json()), json::array({"blocked.example"}));
    ASSERT_NO_FATAL_FAILURE(startProxy());
    EXPECT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
    EXPECT_EQ(ask("blocked.example"), "192.0.2.41");
    EXPECT_EQ(ask("host.wild.example"), "0.0.0.0");
    // Both damaged files are kept aside.
    EXPECT_EQ(namesStartingWith("daemon-config.json.corrupt-").size(), 1u);
    EXPECT_EQ(namesStartingWith("daemon-config.json.bak.corrupt-").size(), 1u);
    const std::string log = daemonLog();
    EXPECT_NE(log.find("userBlocklist restored from parental-lock.json (1 name)"), std::string::npos) << log;
    EXPECT_NE(log.find("userAllowlist restored from parental-lock.json (1 name)"), std::string::npos) << log;
    EXPECT_NE(log.find("daemon-config.json and its copy could not be used; back at their defaults: filteringEnabled, "
                       "enabledCategories, activePresetId, trustedNetworks, exceptionBundlesOptedIn, "
                       "exceptionBundlesOptedOut, appRules and bandwidthPollIntervalSeconds"),
              std::string::npos)
        << log;
}

// With daemon-config.json and its copy both unusable and no daemon running,
// the proxy reads the user lists from the third copy the parental lock keeps,
// as the daemon does: the user-blocked name stays blocked, the allowed one
// is answered, also after an announced change.
TEST_F(FaultSettingsTest, AProxyWithoutTheDaemonReadsTheUserListsThirdCopy) {
    ASSERT_NO_FATAL_FAILURE(setListsAndDamageTheDaemonsFiles());

    ASSERT_NO_FATAL_FAILURE(startProxy());
    EXPECT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
    EXPECT_EQ(ask("blocked.example"), "192.0.2.41");
    EXPECT_EQ(ask("host.wild.example"), "0.0.0.0");
    EXPECT_NE(proxyLog().find("Using the user lists of the daemon's third copy"), std::string::npos) << proxyLog();

    // Both gone, and a change of the third copy announced: its lists again.
    std::filesystem::remove(support / "daemon-config.json");
    std::filesystem::remove(support / "daemon-config.json.bak");
    shared::ParentalLockRecord::State third;
    third.userAllowlist = std::vector<std::string>{"blocked.example"};
    third.userBlocklist = std::vector<std::string>{"user-blocked.example", "free.example"};
    test::writeText(support / shared::ParentalLockRecord::fileName, third.encode());
    post(Notification::userListsChanged);
    EXPECT_TRUE(answersBlocked("free.example", pickUpLimit));
    EXPECT_EQ(ask("user-blocked.example"), "0.0.0.0");
    EXPECT_EQ(ask("blocked.example"), "192.0.2.41");
}

// Settings and lists that group or others may write are still used, but each
// is named in the log, and the proxy gives its own back their mode (a file of
// another user, when the test runs as root, keeps its mode and is named so).
TEST_F(FaultSettingsTest, FilesOthersMayWriteAreReportedAndTheirModeReset) {
    writeFilteringOn();
    shared::DaemonConfig record;
    record.userBlocklist = {"user-blocked.example"};
    test::writeText(support / "daemon-config.json", record.encode());
    test::writeText(support / "exceptions.json", catalogExcepting("blocked.example").encode());
    const bool asRoot = ::geteuid() == 0;
    struct Expected {
        std::filesystem::path path;
        mode_t mode;
    };
    const std::vector<Expected> files = {{support / "daemon-config.json", 0640},
                                         {support / "exceptions.json", 0644},
                                         {support / "blocklist-v4.bin", 0644},
                                         {dir / "provider.json", 0644}};
    for (const auto& file : files) ASSERT_EQ(::chmod(file.path.c_str(), 0666), 0) << file.path;
    const auto foreign = support / "blocklist-v4.bin";
    if (asRoot) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    ASSERT_NO_FATAL_FAILURE(startProxy());
    EXPECT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
    EXPECT_EQ(ask("blocked.example"), "192.0.2.41");  // excepted
    EXPECT_EQ(ask("host.wild.example"), "0.0.0.0");
    EXPECT_EQ(ask("free.example"), "192.0.2.44");  // through the provider's upstream
    const std::string log = proxyLog();
    for (const auto& file : files) {
        const std::string name = file.path.filename().string();
        SCOPED_TRACE(name);
        if (asRoot && file.path == foreign) {
            EXPECT_EQ(modeOf(file.path), 0666u);
            EXPECT_NE(log.find(name + " can be written by group or others (mode 0666) and is not this process's to "
                                      "change"),
                      std::string::npos)
                << log;
            continue;
        }
        EXPECT_EQ(modeOf(file.path), file.mode);
        EXPECT_NE(log.find(name + " could be written by group or others (mode 0666); mode reset to " +
                           (file.mode == 0640 ? "0640" : "0644")),
                  std::string::npos)
            << log;
    }
}

// An exception catalogue over the 1 MiB limit is refused unread with a clear
// error: a running proxy keeps the catalogue in force, a starting one the
// compiled-in seed.
TEST_F(FaultSettingsTest, AHugeExceptionCatalogIsRefusedAndTheOneInForceKept) {
    writeFilteringOn();
    test::writeText(support / "exceptions.json", catalogExcepting("blocked.example").encode());
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_EQ(ask("blocked.example"), "192.0.2.41");

    // Valid JSON saying there are no exceptions, padded past the limit.
    const std::string huge = shared::ExceptionCatalog().encode() + std::string(100 << 20, ' ');
    test::writeText(support / "exceptions.json", huge);
    post(Notification::exceptionsChanged);
    const std::string refused = "exceptions.json is larger than 1 MiB (" + std::to_string(huge.size()) + " bytes)";
    EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return proxyLog().find(refused) != std::string::npos; })) << proxyLog();
    EXPECT_NE(proxyLog().find("keeping the catalog in force"), std::string::npos) << proxyLog();
    EXPECT_EQ(ask("blocked.example"), "192.0.2.41");
    EXPECT_EQ(ask("host.wild.example"), "0.0.0.0");

    ASSERT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    ASSERT_NO_FATAL_FAILURE(startProxy());
    EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
    EXPECT_NE(proxyLog().find(refused + ") — using the compiled-in seed"), std::string::npos) << proxyLog();
}

// The daemon's repair of a config.json with one bad value keeps every other
// setting the file still holds; what decides filtering comes from the record.
TEST_F(FaultSettingsTest, TheDaemonsRepairKeepsTheSettingsItCanRead) {
    test::writeText(support / "config.json",
                    R"({"filteringEnabled": false, "enabledCategories": "none", "configVersion": 2,)"
                    R"( "logFlushInterval": 2.0, "logBufferSize": 50, "blockedResponseTTL": 30,)"
                    R"( "hourlyStatsRetentionDays": "a week"})");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(waitUntil(pickUpLimit, [&] { return !namesStartingWith("config.json.corrupt-").empty(); }));
    json repaired = readJson(support / "config.json");
    EXPECT_EQ(repaired.value("logFlushInterval", 0.0), 2.0);
    EXPECT_EQ(repaired.value("logBufferSize", 0), 50);
    EXPECT_EQ(repaired.value("blockedResponseTTL", 0), 30);
    EXPECT_EQ(repaired.value("hourlyStatsRetentionDays", 0), 7);
    EXPECT_EQ(repaired.value("filteringEnabled", false), true);
    EXPECT_NE(daemonLog().find("Kept from the damaged config.json: blockedResponseTTL, logBufferSize, logFlushInterval "
                               "(unreadable: hourlyStatsRetentionDays)"),
              std::string::npos)
        << daemonLog();
}

}  // namespace
}  // namespace ferrow
