/*
 * Runs SharedConfig against real files in a temporary directory and checks both what it returns
 * and what it leaves on disk and in the log. A second object made over the same directory stands
 * in for another process or a restart, because it holds no record in memory and has to go by the
 * files. Readers are given missing, old, damaged, oversized or cut files. Writers are checked for
 * the sequence number, the lock, the copy beside the file and the notifications they post. The
 * repair tests follow where each setting comes from: the damaged file itself, the record in
 * memory, the daemon's record, the last good copy or the defaults.
 */
#include "shared/SharedConfig.h"
#include "shared/ParentalLockRecord.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "format/V4Manifest.h"
#include "shared/ChildProcess.h"
#include "shared/CorruptCopies.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/DaemonConfig.h"
#include "shared/Iso8601Date.h"
#include "support/FileContents.h"

using ferrow::platform::CaptureLogSink;
using ferrow::platform::LogLevel;
using ferrow::platform::Logger;
using ferrow::shared::LoggingLevel;
using ferrow::shared::SharedConfig;
using ferrow::shared::SharedConfigError;
using ferrow::test::TempDir;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so the directory, the log and the clock start
// fresh. Within one test, the SharedConfig objects from make() share all three, which is why
// table-driven tests empty the directory or clear the log between cases.
class SharedConfigTest : public ::testing::Test {
protected:
    // The clock passed in reads the fixture's now through this, so moving now ages the cache of
    // every object made here, and none of them may outlive the fixture. Without a center, the test
    // has nowhere to watch for notifications.
    SharedConfig make(ferrow::shared::DarwinNotificationCenter* center = nullptr) {
        return SharedConfig(dir.path(), Logger("test", "SharedConfig", {log}), center, [this] { return now; });
    }
    // Writes straight into config.json, without the lock, the temporary file or the copy that
    // SharedConfig uses. The stream is a temporary that closes at the end of the statement, so the
    // text is in the file before the next read. An existing config.json.bak keeps its old content,
    // which the repair tests depend on.
    void writeFile(const std::string& text) { std::ofstream(dir / "config.json") << text; }
    // A file that cannot be opened gives an empty string, the same as an empty file, so tests that
    // care about the difference check for existence separately.
    std::string readFile() {
        std::ifstream in(dir / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Sorted because a directory iterator gives no fixed order. The names are a snapshot, so
    // callers can delete entries while looping over the result. Directories and the lock file are
    // listed too.
    std::vector<std::string> filesInDir() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A test that clears the directory also takes away the copy, the lock file and the daemon's
    // record, and any of the copy or the record would change how a missing config.json is read.
    TempDir dir;
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    // This clock stands still until a test moves it. Two reads in a row therefore hit the
    // one-second cache unless the test adds time or calls reload.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(100s);
};

// What a damaged file reads as when nothing better is known: the defaults
// with filtering on (migrated).
SharedConfig::Config filteringOnDefaults() {
    SharedConfig::Config config;
    config.filteringEnabled = true;
    // A default Config has version 1, while a damaged file is expected to read as version 2, so a
    // comparison against plain defaults would fail on this field as well as on the switch.
    config.configVersion = 2;
    return config;
}

}  // namespace

// An empty directory counts as a machine without an installation: the read gives plain defaults
// with version 1 and filtering off, and logs nothing. The directory must stay empty, so a read may
// not even leave a lock file behind.
TEST_F(SharedConfigTest, MissingFileReadsAsDefaultsAndWritesNothing) {
    auto config = make().readConfig();
    EXPECT_EQ(config, SharedConfig::Config());
    EXPECT_EQ(config.configVersion, 1);
    EXPECT_EQ(config.blocklistFormatVersion, 4);
    EXPECT_EQ(config.enabledCategoryKeys,
              (std::set<std::string>{"adsTrackersPro", "threatIntelligenceMini", "malwarePhishing"}));
    EXPECT_TRUE(filesInDir().empty());
    EXPECT_TRUE(log->records().empty());
}

// The first config.json of an installation has filtering on, whoever writes
// it. The daemon's first start records its own settings first: while it then
// writes config.json, its own reads take the missing file as readers on an
// installation do, without reporting it as damage; once written, a loss is
// damage again.
TEST_F(SharedConfigTest, TheFirstConfigJsonHasFilteringOn) {
    // The change leaves filteringEnabled alone, so the true checked below comes from update itself
    // when it creates the first file.
    auto changed = make().update([](SharedConfig::Config& config) { config.trustedNetworkActive = true; });
    EXPECT_TRUE(changed.filteringEnabled);
    EXPECT_TRUE(make().reloadFromFile()->filteringEnabled);
    EXPECT_FALSE(make().writeFirst([](SharedConfig::Config&) {})) << "there is one already";
    // Removing config.json alone would not do. The copy left by the update would mark the
    // directory as an installation that lost its file, and the next read would report damage.
    for (const auto& name : filesInDir()) std::filesystem::remove_all(dir / name);
    log->clear();

    auto daemon = make();
    // This has to come before the daemon's record is written. With a record present and
    // config.json absent, a read normally logs an error about the missing file; the waiting object
    // takes the same state as a first start until its first write.
    daemon.awaitFirstWrite();
    ferrow::test::writeText(dir / "daemon-config.json", ferrow::shared::DaemonConfig().encode());
    EXPECT_TRUE(daemon.readConfig().filteringEnabled);
    EXPECT_FALSE(log->contains("config.json is missing")) << ::testing::PrintToString(log->messages());
    ASSERT_TRUE(daemon.writeFirst([](SharedConfig::Config& config) { config.loggingLevel = LoggingLevel::verbose; }));
    const auto written = make().reloadFromFile();
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->filteringEnabled);
    EXPECT_EQ(written->loggingLevel, LoggingLevel::verbose);
    EXPECT_EQ(written->configVersion, 2);
    EXPECT_EQ(written->sequenceNumber, 1);
    std::filesystem::remove(dir / "config.json");
    // Two seconds take the record from writeFirst out of the one-second cache, so the next read
    // goes to the disk and notices the loss. Filtering still reads as on, but the error is now
    // logged.
    now += 2s;
    EXPECT_TRUE(daemon.readConfig().filteringEnabled);
    EXPECT_TRUE(log->contains(LogLevel::error, "Failed to read config: config.json is missing"));
}

// Each case writes one file, reads it with a new object and checks three things: the decoded
// record, the log line, and that the file keeps its exact text. A single bad value makes the whole
// file count as damaged, so those cases expect filteringOnDefaults() even where the file itself
// sets the switch.
TEST_F(SharedConfigTest, DecodingAndReadMigrations) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const SharedConfig::Config&)> check;
        const char* logged;  // expected log line, or null for none of the migration lines
    };
    const Case cases[] = {
        {"null and absent take defaults",
         R"({"filteringEnabled": null, "maxAllowedResponseTTL": null, "configVersion": 2, "loggingLevel": null})",
         [](const auto& c) {
             // Null reads like an absent key and gives the field's default, which for the switch
             // is off. This is a readable file, so the rule that damage reads as filtering on does
             // not apply.
             EXPECT_FALSE(c.filteringEnabled);
             EXPECT_EQ(c.maxAllowedResponseTTL, 300u);
             EXPECT_EQ(c.loggingLevel, LoggingLevel::minimal);
             EXPECT_EQ(c.enabledCategoryKeys.size(), 3u);
         },
         nullptr},
        {"empty category array stays empty", R"({"enabledCategories": [], "configVersion": 2})",
         [](const auto& c) { EXPECT_TRUE(c.enabledCategoryKeys.empty()); }, nullptr},
        {"duplicates collapse, unknown keys stay beside a known one",
         R"({"enabledCategories": ["x", "x", "gambling"], "configVersion": 2})",
         [](const auto& c) { EXPECT_EQ(c.enabledCategoryKeys, (std::set<std::string>{"gambling", "x"})); }, nullptr},
        {"logging level 3 fails the whole file", R"({"filteringEnabled": true, "loggingLevel": 3})",
         [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"logging level as text fails", R"({"filteringEnabled": true, "loggingLevel": "verbose"})",
         [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"wrong type fails", R"({"filteringEnabled": 1})",
         [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"fractional integer fails", R"({"blocklistDomainCount": 1.5})",
         [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"negative TTL fails", R"({"blockedResponseTTL": -1})",
         [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"date in another form fails", R"({"lastBlocklistUpdate": "2025-03-01 10:00:00"})",
         [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"not JSON", "{", [](const auto& c) { EXPECT_EQ(c, filteringOnDefaults()); }, "Failed to read config: "},
        {"format 3 below config version 2 migrates", R"({"blocklistFormatVersion": 3})",
         [](const auto& c) {
             // The file has no configVersion, so it reads as 1. Being below 2, format 3 becomes 4
             // and the version becomes 2. The next case has the same format 3 at version 2 and
             // keeps it, so the version decides whether the format is migrated.
             EXPECT_EQ(c.blocklistFormatVersion, 4);
             EXPECT_EQ(c.configVersion, 2);
         },
         "Migrating blocklistFormatVersion 3 -> 4 (configVersion 1 -> 2)"},
        {"format 3 at config version 2 stays", R"({"blocklistFormatVersion": 3, "configVersion": 2})",
         [](const auto& c) { EXPECT_EQ(c.blocklistFormatVersion, 3); }, nullptr},
        {"format 4 below version 2 only bumps the version", R"({"configVersion": 1})",
         [](const auto& c) { EXPECT_EQ(c.configVersion, 2); }, nullptr},
        {"removed preset cleared", R"({"basePresetId": "smartTV", "configVersion": 2})",
         [](const auto& c) { EXPECT_FALSE(c.basePresetId); }, "Migrating removed preset 'smartTV' to Custom"},
        {"preset in other case kept", R"({"basePresetId": "SmartTV", "configVersion": 2})",
         [](const auto& c) { EXPECT_EQ(c.basePresetId, "SmartTV"); }, nullptr},
        {"retired keys dropped",
         R"({"enabledCategories": ["streamingAds", "adsTrackersPro", "dnsRebindProtection"], "configVersion": 2})",
         [](const auto& c) { EXPECT_EQ(c.enabledCategoryKeys, std::set<std::string>{"adsTrackersPro"}); },
         "Dropping 2 retired category key(s): dnsRebindProtection, streamingAds"},
        {"dates and tuning values read",
         R"({"lastBlocklistUpdate": "2025-03-01T10:00:00Z", "filteringLastChanged": "2025-03-01T12:00:00+02:00",
             "logFlushInterval": 2, "maxAllowedResponseTTL": 4294967295, "blockResponseType": "NXDOMAIN",
             "loggingLevel": 2, "unknownKey": [1], "configVersion": 2})",
         [](const auto& c) {
             EXPECT_EQ(ferrow::shared::Iso8601Date::format(*c.lastBlocklistUpdate), "2025-03-01T10:00:00Z");
             // 12:00 at +02:00 is 10:00 in UTC, so the two dates in the file name the same instant
             // and must compare equal after parsing.
             EXPECT_EQ(*c.filteringLastChanged, *c.lastBlocklistUpdate);
             EXPECT_EQ(c.logFlushInterval, 2.0);
             // 4294967295 is the largest value of an unsigned 32-bit integer, so this also shows
             // that the number passes through no signed 32-bit step on the way.
             EXPECT_EQ(c.maxAllowedResponseTTL, 4294967295u);
             EXPECT_EQ(c.blockResponseType, "NXDOMAIN");
             EXPECT_EQ(c.loggingLevel, LoggingLevel::verbose);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        writeFile(c.file);
        auto config = make().readConfig();
        c.check(config);
        if (c.logged) {
            EXPECT_TRUE(log->contains(c.logged)) << (log->messages().empty() ? "" : log->messages()[0]);
        } else {
            // The message is only evaluated when the expectation fails, and then there is at least
            // one record, so indexing the first one is valid.
            EXPECT_TRUE(log->records().empty()) << log->messages()[0];
        }
        EXPECT_EQ(readFile(), c.file);  // reading never rewrites the file
    }
}

// The first read at 100 s fills the cache. At 100.999 s the new file is still not seen by
// readConfig, but reload takes it in. One second later, at 101.999 s, readConfig goes to the file
// again, so a record exactly one second old is already stale.
TEST_F(SharedConfigTest, CacheHoldsForOneSecondAndReloadBypassesIt) {
    writeFile(R"({"filteringEnabled": false, "configVersion": 2})");
    auto config = make();
    EXPECT_FALSE(config.readConfig().filteringEnabled);
    writeFile(R"({"filteringEnabled": true, "configVersion": 2})");
    now += 999ms;
    EXPECT_FALSE(config.readConfig().filteringEnabled);
    EXPECT_TRUE(config.reload().filteringEnabled);
    EXPECT_TRUE(log->contains("Config reloaded: filteringEnabled=true"));
    writeFile(R"({"filteringEnabled": false, "configVersion": 2})");
    now += 1s;
    EXPECT_FALSE(config.readConfig().filteringEnabled);
}

TEST_F(SharedConfigTest, WrittenFileIsSortedWithoutNullsAndReadBackAtOnce) {
    auto config = make();
    // The record keeps the default version 1 and sequence number. writeConfig stores it as given,
    // since both the cached record and the parsed file must equal it, unlike update, which counts
    // up the sequence.
    SharedConfig::Config record;
    record.filteringEnabled = true;
    record.enabledCategoryKeys = {"b", "a"};
    config.writeConfig(record);
    EXPECT_EQ(config.readConfig(), record);  // from the cache, at once

    std::string text = readFile();
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("basePresetId"), std::string::npos);
    EXPECT_NE(text.find("\n  \"blockResponseType\""), std::string::npos);  // pretty-printed
    auto object = json::parse(text);
    std::vector<std::string> keys;
    size_t position = 0;
    // The JSON library iterates an object in key order, so finding each key further along in the
    // text than the one before proves that the file itself is sorted. Starting at 0 works because
    // the opening brace holds that place and the first key comes after it.
    for (auto& [key, value] : object.items()) {
        size_t at = text.find("\"" + key + "\"");
        EXPECT_GT(at, position) << key;
        position = at;
        keys.push_back(key);
    }
    EXPECT_EQ(keys.size(), 22u);  // 26 fields, four optionals without a value
    EXPECT_EQ(SharedConfig::Config::fromJson(object), record);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. Exactly 0644 is needed: others
    // can read the file, only the owner can write it, and a later read reports and resets a mode
    // that lets others write.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // The last good copy beside it, the same record.
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"config.json", "config.json.bak", "config.json.lock"}));
    // The copy must match byte for byte, not just decode to the same record, because repairs at
    // start read it in place of the file.
    EXPECT_EQ(ferrow::test::readText(dir / "config.json.bak"), text);
    ASSERT_EQ(::stat((dir / "config.json.bak").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(log->contains("Config written successfully (atomic)"));
}

TEST_F(SharedConfigTest, FailedWriteIsReportedLeavesCacheAndPostsNothing) {
    // The notification center gets a directory of its own, so its files cannot turn up in
    // filesInDir().
    TempDir run;
    ferrow::shared::DarwinNotificationCenter center(run.path(), Logger("test", "Darwin", {log}));
    std::atomic<int> filteringPosts{0};
    // A promise can be set only once, so configChanged may reach this observer a single time in
    // the test. It is posted by hand below to mark the point by which any earlier filtering post
    // should have been counted; this relies on posts being delivered in order.
    std::promise<void> sentinel;
    center.observe(ferrow::shared::DarwinNotificationCenter::Name::filteringStateChanged, [&] { filteringPosts++; });
    center.observe(ferrow::shared::DarwinNotificationCenter::Name::configChanged, [&] { sentinel.set_value(); });

    auto config = make(&center);
    auto before = config.readConfig();
    // The record is first written to a temporary file and then renamed over config.json. A rename
    // cannot replace a directory with a file, which makes the last step fail after the data has
    // been written.
    std::filesystem::create_directory(dir / "config.json");  // the rename onto a directory fails
    SharedConfig::Config changed;
    changed.filteringEnabled = true;
    try {
        config.writeConfig(changed);
        FAIL() << "write reported as success";
    } catch (const SharedConfigError& error) {
        EXPECT_EQ(error.kind(), SharedConfigError::Kind::writeFailed);
    }
    EXPECT_TRUE(log->contains(LogLevel::error, "FAILED to write config: cannot replace config.json"));
    // The clock has not moved, so this read comes from the cache. It must still hold the old
    // record, or the process would act on settings that never reached the disk.
    EXPECT_EQ(config.readConfig(), before);
    for (const auto& name : filesInDir()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    std::filesystem::remove(dir / "config.json");

    // An update that cannot take the file lock writes nothing and posts nothing.
    std::filesystem::remove(dir / "config.json.lock");
    // A directory under the lock's name cannot be opened as the lock file, so the update fails
    // before it has changed anything. The lock file left by the earlier write has to go first to
    // make room for it.
    std::filesystem::create_directory(dir / "config.json.lock");
    log->clear();
    EXPECT_THROW(config.disableFiltering(true), SharedConfigError);
    EXPECT_TRUE(log->contains(LogLevel::error, "FAILED to write config: open("));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    center.post(ferrow::shared::DarwinNotificationCenter::Name::configChanged);
    ASSERT_EQ(sentinel.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(filteringPosts.load(), 0);
    std::filesystem::remove(dir / "config.json.lock");

    // With the obstacles gone, the same call works and posts once. This also proves that the
    // observer was listening, so the zero above was not just a missing registration. The loop
    // waits up to 5 seconds, 1000 turns of 5 ms.
    config.disableFiltering(true);
    for (int i = 0; i < 1000 && filteringPosts.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(filteringPosts.load(), 1);
}

TEST_F(SharedConfigTest, UpdateMovesADamagedFileAsideInsteadOfOverwritingIt) {
    // Level 7 is not a logging level, so the whole file is damaged. Its sequence number 41 is not
    // carried over: the change below is written with number 1.
    const std::string damaged = R"({"filteringEnabled": true, "loggingLevel": 7, "sequenceNumber": 41})";
    writeFile(damaged);
    auto config = make();
    EXPECT_EQ(config.readConfig(), filteringOnDefaults());
    EXPECT_EQ(readFile(), damaged);  // reading leaves it alone

    config.setTrustedNetworkActive(true);
    std::vector<std::string> names = filesInDir();
    auto aside = std::find_if(names.begin(), names.end(),
                              [](const std::string& name) { return name.rfind("config.json.corrupt-", 0) == 0; });
    ASSERT_NE(aside, names.end());
    std::ifstream kept(dir / *aside);
    // Compares the copy kept aside with the original text, since the move must not rewrite or
    // normalize what was in the damaged file.
    std::string keptText((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(keptText, damaged);
    EXPECT_TRUE(log->contains(LogLevel::error, "Moved damaged config aside to "));
    auto now = config.reload();
    EXPECT_TRUE(now.trustedNetworkActive);
    EXPECT_EQ(now.sequenceNumber, 1);
}

// Each setter writes once and adds one to the sequence. The four filtering calls give 1 to 4, the
// two category calls 5 and 6, the logging level 7, the pause flag 8, the format version 9 and the
// metadata 10. The log lines checked at the end quote these numbers, so adding or reordering a
// call here shifts them.
TEST_F(SharedConfigTest, WritersChangeTheirFieldsAndBumpTheSequence) {
    TempDir run;
    ferrow::shared::DarwinNotificationCenter center(run.path(), Logger("test", "Darwin", {log}));
    std::atomic<int> blocklistPosts{0};
    center.observe(ferrow::shared::DarwinNotificationCenter::Name::blocklistUpdated, [&] { blocklistPosts++; });
    auto config = make(&center);

    config.enableFiltering(false);
    auto c = config.reload();
    EXPECT_TRUE(c.filteringEnabled);
    // The argument tells whether the change was made by hand. Only with true does the user's own
    // wish follow the switch: enabling with false leaves it unset here, and the later disabling
    // with false leaves it true while filtering goes off.
    EXPECT_FALSE(c.userWantsFilteringEnabled);
    EXPECT_TRUE(c.filteringLastChanged);
    EXPECT_EQ(c.sequenceNumber, 1);
    config.enableFiltering(true);
    EXPECT_EQ(config.reload().userWantsFilteringEnabled, true);
    config.disableFiltering(false);
    c = config.reload();
    EXPECT_FALSE(c.filteringEnabled);
    EXPECT_EQ(c.userWantsFilteringEnabled, true);
    config.disableFiltering(true);
    EXPECT_EQ(config.reload().userWantsFilteringEnabled, false);
    config.setEnabledCategories({}, std::nullopt);
    c = config.reload();
    EXPECT_TRUE(c.enabledCategoryKeys.empty());
    EXPECT_FALSE(c.basePresetId);
    config.setEnabledCategories({"adult"}, "light");
    EXPECT_EQ(config.reload().basePresetId, "light");
    config.setLoggingLevel(LoggingLevel::normal);
    config.setWasManuallyPaused(true);
    config.setBlocklistFormatVersion(4);
    config.updateBlocklistMetadata(1234);
    c = config.reload();
    EXPECT_EQ(c.loggingLevel, LoggingLevel::normal);
    EXPECT_TRUE(c.wasManuallyPaused);
    EXPECT_EQ(c.blocklistDomainCount, 1234);
    EXPECT_TRUE(c.lastBlocklistUpdate);
    EXPECT_EQ(c.sequenceNumber, 10);
    EXPECT_TRUE(log->contains("Filtering DISABLED (seq=4, manual=true) - wrote to " + (dir / "config.json").string()));
    EXPECT_TRUE(log->contains("loggingLevel updated to 1 (seq=7)"));
    EXPECT_TRUE(log->contains(LogLevel::notice, "updateBlocklistMetadata(domainCount: 1234)"));
    EXPECT_TRUE(log->contains(LogLevel::notice, "Blocklist metadata updated (seq=10)"));
    for (int i = 0; i < 1000 && blocklistPosts.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(blocklistPosts.load(), 1);
}

// Runs in each child process of the test below.
TEST(SharedConfigChild, DISABLED_Increment) {
    // GoogleTest skips tests whose names start with DISABLED_ in a normal run, so this body only
    // runs when the parent test spawns it with the directory as an argument. The assertion makes a
    // run without that argument fail at once.
    auto supportDir = ferrow::test::childArgument("support-dir");
    ASSERT_TRUE(supportDir);
    SharedConfig config(*supportDir, Logger("test", "SharedConfig", {std::make_shared<CaptureLogSink>()}));
    // What is looked at is that no update is lost, not how long a loaded
    // machine's syncs keep the others waiting.
    config.setLockWaitLimit(std::chrono::minutes(5));
    // The change itself is empty because update counts up the sequence number by itself. Each
    // child thus adds exactly 250.
    for (int i = 0; i < 250; ++i) config.update([](SharedConfig::Config&) {});
}

// Four children with 250 updates each must end at 1000. If two processes read the same record and
// both wrote it back, one step would vanish and the total would be lower. The exit codes are
// checked first, so a failed child is not mistaken for a lost update.
TEST_F(SharedConfigTest, ConcurrentUpdatesFromFourProcessesLoseNothing) {
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(ferrow::test::spawnTest("SharedConfigChild.DISABLED_Increment",
                                                   {"--support-dir=" + dir.path().string()}));
    }
    for (pid_t child : children) EXPECT_EQ(ferrow::test::waitForChild(child), 0);
    EXPECT_EQ(make().reload().sequenceNumber, 1000);
    for (const auto& name : filesInDir()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(SharedConfigTest, ConcurrentUpdatesFromThreadsLoseNothing) {
    // The threads share one object here, so this covers exclusion within a process as well as the
    // file lock between processes.
    auto config = make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The increment reads and writes an ordinary field with no protection of its own. It
            // adds up to 4 x 25 = 100 only if update calls each change with the latest record and
            // lets no other change in between.
            for (int i = 0; i < 25; ++i) config.update([](SharedConfig::Config& c) { c.blocklistDomainCount++; });
        });
    }
    for (auto& thread : threads) thread.join();
    auto c = config.reload();
    EXPECT_EQ(c.sequenceNumber, 100);
    EXPECT_EQ(c.blocklistDomainCount, 100);
}

TEST_F(SharedConfigTest, CategoriesAndTuningAreReadThroughTheirTypes) {
    writeFile(R"({"enabledCategories": ["gambling", "noSuchCategory", "adsTrackersPro"],
                  "blockResponseType": "NXDOMAIN", "maxAllowedResponseTTL": 120})");
    auto shared = make();
    // The raw record keeps the unknown key, so saving it again does not lose it. The typed view
    // below drops it, which leaves two of the three categories.
    EXPECT_EQ(shared.readConfig().enabledCategoryKeys.count("noSuchCategory"), 1u);
    const auto categories = shared.enabledCategories();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories.count(*ferrow::shared::BlocklistCategory::fromRawValue("gambling")), 1u);

    auto config = shared.blocklistConfig();
    // The names of response types are matched with their exact letter case. "NXDOMAIN" matches
    // none and falls back to zeroIP, although the raw record keeps the text as written.
    EXPECT_EQ(config.blockResponseType, ferrow::shared::BlockResponseType::zeroIP);  // other letter cases
    EXPECT_EQ(config.maxAllowedResponseTTL, 120u);
    EXPECT_EQ(config.maxBlocklistFileSize, 100000000);

    for (auto [text, expected] : {std::pair{"nxdomain", ferrow::shared::BlockResponseType::nxdomain},
                                  std::pair{"refused", ferrow::shared::BlockResponseType::refused},
                                  std::pair{"zeroIP", ferrow::shared::BlockResponseType::zeroIP}}) {
        writeFile(std::string(R"({"blockResponseType": ")") + text + "\"}");
        // reload is needed because the clock stands still: it brings the new file in before
        // blocklistConfig is asked, which would otherwise be answering for the previous turn's
        // text.
        EXPECT_EQ(shared.reload().blockResponseType, text);
        EXPECT_EQ(shared.blocklistConfig().blockResponseType, expected) << text;
    }
}

// Format 3 is migrated to 4 in a file below version 2. The first write must therefore store
// version 2 itself, or the very next read would undo the value just set.
TEST_F(SharedConfigTest, FirstWriteOnAFreshInstallSurvivesTheNextRead) {
    auto shared = make();
    shared.setBlocklistFormatVersion(3);
    auto config = shared.reload();
    EXPECT_EQ(config.blocklistFormatVersion, 3);
    EXPECT_EQ(config.configVersion, 2);
}

// A file that exists but cannot be used never turns filtering off: a running
// process keeps its last good record, a starting one takes the daemon's
// record (or its last good copy), else the defaults with filtering on.
TEST_F(SharedConfigTest, DamagedFileNeverReadsAsFilteringOff) {
    // Each damage is tried on two kinds of process. The running one has read the good file and
    // keeps that record; the starting one has nothing in memory and goes by the daemon's record,
    // then the copy of that record, then the defaults with filtering on.
    struct Damage {
        const char* name;
        std::function<void()> apply;
        const char* logged;
    };
    const std::string good =
        R"({"filteringEnabled": true, "enabledCategories": ["gambling"], "configVersion": 2, "loggingLevel": 1})";
    const std::vector<Damage> damages = {
        {"not JSON", [&] { writeFile(R"({"filteringEnabled": tr)"); }, "isn't valid JSON"},
        {"empty", [&] { writeFile(""); }, "config.json is empty"},
        {"wrong type", [&] { writeFile(R"({"filteringEnabled": "yes"})"); }, "\"filteringEnabled\""},
        {"a directory", [&] {
             std::filesystem::remove(dir / "config.json");
             std::filesystem::create_directory(dir / "config.json");
         },
         "config.json is a directory, not a file"},
        {"over 1 MiB of valid JSON",
         [&] { writeFile(R"({"filteringEnabled": false, "pad": ")" + std::string(1024 * 1024, 'x') + "\"}"); },
         "config.json is larger than 1 MiB ("},
    };
    ferrow::shared::DaemonConfig record;
    record.filteringEnabled = true;
    // The good file lists only gambling and no preset, so the extra category and the preset
    // "strict" show that a starting process took these values from the daemon's record.
    record.enabledCategories = {"adultContent", "gambling"};
    record.activePresetId = "strict";
    auto count = [&](std::string_view text) {
        auto messages = log->messages();
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        for (const char* name : {"config.json", "daemon-config.json", "daemon-config.json.bak"}) {
            // remove_all because one of the damages leaves a directory under the name config.json,
            // possibly with content, and the next turn needs a plain file there.
            std::filesystem::remove_all(dir / name);
        }
        writeFile(good);
        auto running = make();
        const auto before = running.readConfig();
        ASSERT_TRUE(before.filteringEnabled);
        damage.apply();
        log->clear();
        EXPECT_EQ(running.reload(), before);
        // The second reload meets the same damaged file again. The record must hold, and the count
        // below must stay at one, so a process that polls the file does not fill the log.
        EXPECT_EQ(running.reload(), before);
        EXPECT_TRUE(log->contains(LogLevel::error, damage.logged)) << (log->messages().empty() ? "" : log->messages()[0]);
        EXPECT_EQ(count("Failed to read config: "), 1) << "a damaged file is reported once";
        EXPECT_TRUE(log->contains("Using the last good configuration until config.json is readable again"));

        // Started on the damaged file: the daemon's record, or its copy.
        for (const char* recordName : {"daemon-config.json", "daemon-config.json.bak"}) {
            SCOPED_TRACE(recordName);
            std::ofstream(dir / recordName) << record.encode();
            // For the turn with the copy, the main record is overwritten with broken JSON.
            // Otherwise the good record from the turn before would answer and the copy would never
            // be looked at.
            if (std::string(recordName).ends_with(".bak")) std::ofstream(dir / "daemon-config.json") << "{";
            auto started = make().readConfig();
            EXPECT_TRUE(started.filteringEnabled);
            EXPECT_EQ(started.enabledCategoryKeys, (std::set<std::string>{"adultContent", "gambling"}));
            EXPECT_EQ(started.basePresetId, "strict");
        }
        // A record that never followed a category change holds a placeholder:
        // the default categories stand.
        std::ofstream(dir / "daemon-config.json") << ferrow::shared::DaemonConfig().encode();
        // The copy from the loop above still names two categories and a preset, yet the defaults
        // are expected: a main record that can be read wins, even when its categories are only
        // placeholders.
        EXPECT_EQ(make().readConfig(), filteringOnDefaults());
        // Nothing usable at all: filtering on.
        std::filesystem::remove(dir / "daemon-config.json");
        std::filesystem::remove(dir / "daemon-config.json.bak");
        EXPECT_EQ(make().readConfig(), filteringOnDefaults());
        EXPECT_TRUE(log->contains("Using the defaults with filtering on until config.json is readable again"));
    }
    // Readable again, the file counts.
    std::filesystem::remove_all(dir / "config.json");
    writeFile(R"({"filteringEnabled": false, "configVersion": 2})");
    auto reader = make();
    // Off is honoured when it comes from a readable file. Only damage turns into filtering on.
    EXPECT_FALSE(reader.reload().filteringEnabled);
}

TEST_F(SharedConfigTest, RepairKeepsTheDamagedFileAsideAndWritesWhatItReadAs) {
    auto config = make();
    EXPECT_FALSE(config.repairIfDamaged());  // no file: nothing to repair
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    // Written by hand, so there is no config.json.bak yet. The repair below can only get the
    // categories and the sequence number from the record this object holds in memory.
    writeFile(R"({"filteringEnabled": true, "enabledCategories": ["gambling"], "configVersion": 2, "sequenceNumber": 7})");
    EXPECT_FALSE(config.repairIfDamaged());
    const auto good = config.reload();

    auto corruptCopies = [&] {
        std::vector<std::string> names;
        for (const auto& name : filesInDir()) {
            if (name.rfind("config.json.corrupt-", 0) == 0) names.push_back(name);
        }
        return names;
    };
    writeFile("{");
    EXPECT_TRUE(config.repairIfDamaged());
    ASSERT_EQ(corruptCopies().size(), 1u);
    EXPECT_EQ(ferrow::test::readText(dir / corruptCopies()[0]), "{");
    auto repaired = make().reload();
    EXPECT_TRUE(repaired.filteringEnabled);
    EXPECT_EQ(repaired.enabledCategoryKeys, good.enabledCategoryKeys);
    // The good record had number 7 and the repair counts as one write, so it is stored as 8. Other
    // processes see the number go forward and not start over.
    EXPECT_EQ(repaired.sequenceNumber, 8);
    EXPECT_TRUE(log->contains(LogLevel::error, "Repaired config.json from the last good configuration (filteringEnabled=true)"));

    // A directory in its place moves aside.
    std::filesystem::remove(dir / "config.json");
    // The inner directory makes it non-empty, so it cannot be removed as an empty directory or
    // replaced by a rename; it has to be moved aside as a whole.
    std::filesystem::create_directories(dir / "config.json" / "inside");
    EXPECT_TRUE(config.repairIfDamaged());
    EXPECT_EQ(corruptCopies().size(), 2u);
    EXPECT_TRUE(make().reload().filteringEnabled);
    // The repair has left a readable file, so a second call finds nothing to do and makes no
    // further copy.
    EXPECT_FALSE(config.repairIfDamaged());
}

// A repair (or a change) over a file with one bad value keeps every other key
// the file still holds; the switch and the categories come from what a damaged
// file reads as, never from the file.
TEST_F(SharedConfigTest, RepairKeepsEveryKeyTheDamagedFileStillHolds) {
    // The file holds one case of each kind: a switch set to off and a category list with a number
    // in it, four settings with good values, an unknown key, a value of the wrong type and a
    // sequence number. Only the four good settings are expected to survive.
    const std::string damaged =
        R"({"filteringEnabled": false, "enabledCategories": ["gambling", 3], "configVersion": 2,)"
        R"( "logFlushInterval": 2.0, "loggingLevel": 2, "blockResponseType": "nxdomain", "futureKey": [1],)"
        R"( "maxDatabaseSizeMB": "lots", "lastBlocklistUpdate": "2024-05-01T10:00:00Z", "sequenceNumber": 41})";
    struct Case {
        const char* name;
        // Does one kind of write over the damaged file and returns the record that resulted, so
        // the same checks cover an explicit repair and an ordinary change.
        std::function<SharedConfig::Config(SharedConfig&)> repair;
    };
    const std::vector<Case> cases = {
        {"the repair",
         [](SharedConfig& config) {
             EXPECT_TRUE(config.repairIfDamaged());
             return config.reload();
         }},
        {"a change", [](SharedConfig& config) { return config.update([](auto& c) { c.logBufferSize = 9; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's write left a config.json.bak. Left in place, it could supply the
        // settings that this case expects to come from the damaged file.
        for (const auto& name : filesInDir()) std::filesystem::remove_all(dir / name);
        writeFile(damaged);
        log->clear();
        auto config = make();
        const auto written = c.repair(config);
        const auto reread = make().reload();
        EXPECT_EQ(reread, written);
        EXPECT_TRUE(written.filteringEnabled);
        EXPECT_EQ(written.enabledCategoryKeys, filteringOnDefaults().enabledCategoryKeys);
        EXPECT_EQ(written.logFlushInterval, 2.0);
        EXPECT_EQ(written.loggingLevel, LoggingLevel::verbose);
        EXPECT_EQ(written.blockResponseType, "nxdomain");
        EXPECT_EQ(written.lastBlocklistUpdate, ferrow::shared::Iso8601Date::parse("2024-05-01T10:00:00Z"));
        EXPECT_EQ(written.maxDatabaseSizeMB, SharedConfig::Config().maxDatabaseSizeMB);
        // Number 41 in the damaged file is not used even though it is readable; with no record in
        // memory and no copy, counting starts again at 1.
        EXPECT_EQ(written.sequenceNumber, 1);
        EXPECT_TRUE(log->contains(LogLevel::error,
                                  "Kept from the damaged config.json: blockResponseType, lastBlocklistUpdate, "
                                  "logFlushInterval, loggingLevel (unreadable: maxDatabaseSizeMB)"));
    }
}

TEST_F(SharedConfigTest, FileWritableByOthersIsReportedAndItsModeReset) {
    writeFile(R"({"filteringEnabled": true, "configVersion": 2})");
    ASSERT_EQ(::chmod((dir / "config.json").c_str(), 0666), 0);
    EXPECT_TRUE(make().readConfig().filteringEnabled);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &info), 0);
    // The wider mask also covers the setuid, setgid and sticky bits, so the reset must leave
    // exactly 0644. The content is still used: a loose mode alone does not make the file count as
    // damaged.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_TRUE(log->contains(LogLevel::error, "config.json could be written by group or others (mode 0666); mode reset to 0644"));
}

TEST_F(SharedConfigTest, TemporariesAKilledWriterLeftGoAtStart) {
    const auto stale = dir / "config.json.tmp-Ab12Cd";
    const auto fresh = dir / "config.json.tmp-Ef34Gh";
    std::ofstream(stale) << "{";
    std::ofstream(fresh) << "{";
    // Older than a minute: no writer is still at it.
    struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    // Sets the access and modification times two minutes back, well past the one-minute limit.
    // File times follow the wall clock, so the fixture's clock cannot be used to age this file.
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
    // The object is thrown away at once: the constructor does the cleaning. The younger file stays
    // because no lock file exists yet, so only its age can tell whether a writer is still busy.
    make();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(log->contains("Removed stale temporary file config.json.tmp-Ab12Cd"));

    // Once writers take the lock, a temporary while nobody holds it was left
    // by a killed one, however young: it goes at the next start. While a
    // writer holds the lock, it stays.
    make().update([](SharedConfig::Config& config) { config.loggingLevel = LoggingLevel::verbose; });
    {
        // The lock lasts until the end of this block, which plays a writer at work. Had the lock
        // been kept any longer, the next make() would leave the temporary file alone too.
        ferrow::shared::ExclusiveFileLock writer(dir / "config.json.lock");
        ASSERT_TRUE(writer.tryLockExclusive());
        make();
        EXPECT_TRUE(std::filesystem::exists(fresh));
    }
    make();
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(log->contains("Removed stale temporary file config.json.tmp-Ef34Gh"));
    EXPECT_EQ(make().reload().loggingLevel, LoggingLevel::verbose);
}

// A file removed under a running process: its last record stands, for
// reading and as the base of the next change.
TEST_F(SharedConfigTest, AFileGoneSinceItWasReadKeepsItsLastRecord) {
    writeFile(R"({"filteringEnabled": true, "enabledCategories": ["gambling"], "configVersion": 2})");
    auto config = make();
    // This read puts the record in memory. The directory holds neither a copy nor a daemon's
    // record, so memory is the only place where the categories can come from once the file is
    // gone.
    const auto before = config.readConfig();
    std::filesystem::remove(dir / "config.json");
    EXPECT_EQ(config.reload(), before);
    EXPECT_TRUE(log->contains(LogLevel::error, "Failed to read config: config.json is missing"));
    config.setTrustedNetworkActive(true);
    // A new object reads the disk, which proves that the change wrote the full old record with the
    // one new field and not defaults.
    auto written = make().reload();
    EXPECT_TRUE(written.filteringEnabled);
    EXPECT_EQ(written.enabledCategoryKeys, std::set<std::string>{"gambling"});
    EXPECT_TRUE(written.trustedNetworkActive);
}

// A file deleted on an installation (its copy is there, or any record of the
// daemon's: one that followed it, one that never followed a change and holds
// the placeholder categories, a damaged one, or only the parental lock's third
// copy) is damage for a process that starts on it too: it reads as the
// daemon's record of the switch (else filtering on) with the default
// categories where the record has placeholders and the copy's other
// settings, a change starts from that, and the repair writes it back, each
// saying so. Only a machine with none of them reads as the defaults, silently.
TEST_F(SharedConfigTest, AFileDeletedOnAnInstallationIsDamage) {
    ferrow::shared::DaemonConfig followed;
    followed.filteringEnabled = true;
    followed.enabledCategories = {"gambling"};
    ferrow::shared::DaemonConfig placeholderOff;
    // Only the switch is set, so the categories remain placeholders. The case using it expects the
    // recorded off to be followed, while the category list comes from the defaults.
    placeholderOff.filteringEnabled = false;
    const std::set<std::string> defaults = filteringOnDefaults().enabledCategoryKeys;
    struct Case {
        const char* name;
        bool withCopy;
        // The text of daemon-config.json, and of parental-lock.json; none when empty.
        std::string record;
        std::string lockRecord;
        // Whether the missing file counts as damage. It is false only for the last case, where
        // filtering and the categories are not checked because the whole record is compared with
        // the defaults.
        bool lost;
        bool filtering;
        std::set<std::string> categories;
        const char* details;
    };
    const std::vector<Case> cases = {
        {"the copy and the daemon's record", true, followed.encode(), "", true, true, {"gambling"},
         "basePresetId, enabledCategories, filteringEnabled from the daemon's record"},
        {"only the copy", true, "", "", true, true, defaults,
         "filteringEnabled on (no record of the daemon's holds the switch)"},
        {"only the daemon's record", false, followed.encode(), "", true, true, {"gambling"},
         "basePresetId, enabledCategories, filteringEnabled from the daemon's record"},
        {"a record that never followed a change", false, ferrow::shared::DaemonConfig().encode(), "", true, true,
         defaults, "basePresetId, filteringEnabled from the daemon's record"},
        {"a record that never followed a change, filtering off", false, placeholderOff.encode(), "", true, false,
         defaults, "basePresetId, filteringEnabled from the daemon's record"},
        {"a damaged record", false, "{\"filteringEnabled\": tr", "", true, true, defaults,
         "filteringEnabled on (no record of the daemon's holds the switch)"},
        {"only the parental lock's third copy", false, "",
         ferrow::shared::ParentalLockRecord::State::of(followed).encode(), true, true, defaults,
         "filteringEnabled on (no record of the daemon's holds the switch)"},
        {"nothing at all", false, "", "", false, false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : filesInDir()) std::filesystem::remove_all(dir / name);
        {
            // Sets up an installation by a real write, which makes config.json, its copy and the
            // lock file. The cases then take parts away. The lock file stays in all of them, even
            // in the last, so it does not count as a sign of an installation.
            auto writer = make();
            writer.update([](SharedConfig::Config& config) {
                config.filteringEnabled = true;
                // The copy therefore lists gambling, yet the case with only the copy expects the
                // default categories: the switch and the categories are not taken from it. Its
                // logging level is, which is checked below.
                config.enabledCategoryKeys = {"gambling"};
                config.loggingLevel = LoggingLevel::verbose;
            });
        }
        if (!c.withCopy) std::filesystem::remove(dir / SharedConfig::copyName);
        if (!c.record.empty()) ferrow::test::writeText(dir / "daemon-config.json", c.record);
        if (!c.lockRecord.empty()) {
            ferrow::test::writeText(dir / ferrow::shared::ParentalLockRecord::fileName, c.lockRecord);
        }
        std::filesystem::remove(dir / "config.json");
        log->clear();

        EXPECT_EQ(make().isFreshInstallation(), !c.lost);
        const auto read = make().readConfig();
        if (!c.lost) {
            EXPECT_EQ(read, SharedConfig::Config());
            EXPECT_TRUE(log->records().empty()) << log->messages()[0];
            EXPECT_FALSE(make().repairIfDamaged());
            EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
            continue;
        }
        EXPECT_EQ(read.filteringEnabled, c.filtering);
        EXPECT_EQ(read.enabledCategoryKeys, c.categories);
        if (c.withCopy) {
            EXPECT_EQ(read.loggingLevel, LoggingLevel::verbose);
        }
        EXPECT_TRUE(log->contains(LogLevel::error, "Failed to read config: config.json is missing"));
        EXPECT_TRUE(log->contains(LogLevel::error, c.details)) << ::testing::PrintToString(log->messages());

        // A change starts from what it reads as, and says so.
        auto changed = make().update([](SharedConfig::Config& config) { config.trustedNetworkActive = true; });
        EXPECT_EQ(changed.filteringEnabled, c.filtering);
        EXPECT_TRUE(changed.trustedNetworkActive);
        EXPECT_TRUE(log->contains(LogLevel::error, "config.json is missing; changing "));

        // The change above wrote config.json again, and a repair needs it missing. That write also
        // left a copy, so from here on the cases without one have it too.
        std::filesystem::remove(dir / "config.json");
        auto repairer = make();
        EXPECT_TRUE(repairer.repairIfDamaged());
        EXPECT_TRUE(log->contains(LogLevel::error, "Wrote the missing config.json again from "));
        const auto repaired = make().reloadFromFile();
        ASSERT_TRUE(repaired.has_value());
        EXPECT_EQ(repaired->filteringEnabled, c.filtering);
        EXPECT_EQ(repaired->enabledCategoryKeys, c.categories);
        // The same object that repaired the file must now find it in order.
        EXPECT_FALSE(repairer.repairIfDamaged());
    }
}

// A list of categories none of which is known leaves filtering "on" with
// nothing blocked: it is damage, repaired like the other keys that decide
// filtering. An empty list is a choice, and a key the installed manifest
// names, or a retired one, is known.
TEST_F(SharedConfigTest, CategoriesNoneOfWhichIsKnownAreDamage) {
    struct Case {
        const char* keys;
        // Decides two results at once: whether reloadFromFile comes back empty and whether
        // repairIfDamaged does something. reload gives a usable record in either case, so it
        // cannot tell them apart.
        bool damaged;
        std::set<std::string> read;
    };
    const std::set<std::string> defaults = filteringOnDefaults().enabledCategoryKeys;
    const std::vector<Case> cases = {
        {R"(["no-such-category"])", true, defaults},
        {R"(["no-such-category", "other-unknown"])", true, defaults},
        {R"([])", false, {}},
        {R"(["no-such-category", "gambling"])", false, {"no-such-category", "gambling"}},
        {R"(["streamingAds"])", false, {}},
        {R"(["listOnly"])", false, {"listOnly"}},
    };
    ferrow::format::V4Manifest manifest;
    // Makes "listOnly" a known key for the table below, though it is not a built-in category. The
    // last part of the test takes the manifest away again.
    manifest.categories = {"listOnly"};
    ferrow::test::writeText(dir / ferrow::format::V4Manifest::fileName, manifest.encode());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // A repaired case leaves a copy behind, so both files are removed to keep one case from
        // feeding the next.
        for (const char* name : {"config.json", "config.json.bak"}) std::filesystem::remove(dir / name);
        const std::string text = std::string(R"({"filteringEnabled": true, "configVersion": 2, "enabledCategories": )") +
                                 c.keys + "}";
        writeFile(text);
        auto config = make();
        EXPECT_EQ(config.reloadFromFile().has_value(), !c.damaged);
        EXPECT_EQ(config.reload().enabledCategoryKeys, c.read);
        EXPECT_TRUE(config.reload().filteringEnabled);
        EXPECT_EQ(config.repairIfDamaged(), c.damaged);
        // The retired key "streamingAds" is dropped and leaves an empty list, but the file is not
        // damaged. The check for known keys must therefore count retired ones, or such a file
        // would be repaired back to the default categories.
        EXPECT_EQ(make().reload().enabledCategoryKeys, c.read);
    }
    EXPECT_TRUE(log->contains(LogLevel::error, "enabledCategories names no known category"));

    // Nor does the daemon's record of such a list stand in for a damaged file.
    ferrow::shared::DaemonConfig record;
    record.enabledCategories = {"no-such-category"};
    ferrow::test::writeText(dir / "daemon-config.json", record.encode());
    writeFile("{");
    EXPECT_EQ(make().readConfig().enabledCategoryKeys, defaults);

    // Without a manifest that reads (an uninstall that kept the settings took
    // it, or it is damaged), nothing tells which keys the list names: the
    // user's list of the list's own categories stands, in the file and in the
    // daemon's record.
    std::filesystem::remove(dir / "daemon-config.json");
    for (const char* manifestText : {"", "{\"formatVersion\": "}) {
        SCOPED_TRACE(manifestText);
        // The empty text stands for no manifest at all; the other one is a manifest cut in the
        // middle. Both must give the same result.
        if (*manifestText) {
            ferrow::test::writeText(dir / ferrow::format::V4Manifest::fileName, manifestText);
        } else {
            std::filesystem::remove(dir / ferrow::format::V4Manifest::fileName);
        }
        for (const char* name : {"config.json", "config.json.bak"}) std::filesystem::remove(dir / name);
        writeFile(R"({"filteringEnabled": true, "configVersion": 2, "enabledCategories": ["listOnly"]})");
        auto config = make();
        EXPECT_EQ(config.reloadFromFile().has_value(), true);
        EXPECT_FALSE(config.repairIfDamaged());
        EXPECT_EQ(make().reload().enabledCategoryKeys, std::set<std::string>{"listOnly"});
        record.enabledCategories = {"listOnly"};
        ferrow::test::writeText(dir / "daemon-config.json", record.encode());
        // config.json is now broken and has no copy, so the list can only come from the daemon's
        // record.
        writeFile("{");
        EXPECT_EQ(make().readConfig().enabledCategoryKeys, std::set<std::string>{"listOnly"});
        std::filesystem::remove(dir / "daemon-config.json");
    }
}

// A file that does not parse, met by a process that has read nothing before
// (the daemon at its start), keeps the settings the daemon does not record:
// they come from the last good copy every write leaves. The switch and the
// categories still come from the daemon's record.
TEST_F(SharedConfigTest, ARepairAtStartKeepsTheSettingsOfTheLastGoodCopy) {
    {
        // The block ends the writer before the damage, so only the files carry its settings
        // forward.
        auto writer = make();
        writer.update([](SharedConfig::Config& c) {
            c.filteringEnabled = false;
            c.loggingLevel = LoggingLevel::verbose;
            c.blockedResponseTTL = 30;
            c.blocklistDomainCount = 1234;
            // The switch and the category differ from the daemon's record below on purpose: the
            // repaired file must show the record's filtering on and gambling, next to the copy's
            // logging level, TTL and domain count.
            c.enabledCategoryKeys = {"adultContent"};
        });
    }
    EXPECT_EQ(ferrow::test::readText(dir / "config.json.bak"), readFile());
    ferrow::shared::DaemonConfig record;
    record.filteringEnabled = true;
    record.enabledCategories = {"gambling"};
    ferrow::test::writeText(dir / "daemon-config.json", record.encode());
    writeFile(R"({"filteringEnabled": fal)");

    auto started = make();
    EXPECT_TRUE(started.repairIfDamaged());
    const auto repaired = make().reload();
    EXPECT_TRUE(repaired.filteringEnabled);
    EXPECT_EQ(repaired.enabledCategoryKeys, std::set<std::string>{"gambling"});
    EXPECT_EQ(repaired.loggingLevel, LoggingLevel::verbose);
    EXPECT_EQ(repaired.blockedResponseTTL, 30u);
    EXPECT_EQ(repaired.blocklistDomainCount, 1234);
    EXPECT_TRUE(log->contains(LogLevel::error, "and the other settings of config.json.bak"));

    // Without the copy, they are the defaults, as before.
    std::filesystem::remove(dir / "config.json.bak");
    writeFile("{");
    EXPECT_TRUE(make().repairIfDamaged());
    // The daemon's record is still there but does not hold the logging level, so without the copy
    // there is no source left for it.
    EXPECT_EQ(make().reload().loggingLevel, SharedConfig::Config().loggingLevel);
}

// A repair at start says where each setting came from: the daemon's record,
// the last good copy (with its sequence number and date, so an older copy is
// seen as such) or the defaults. The copy is checked as the file is: a value
// of the wrong type or out of range stays at its default. A damaged copy is
// kept aside before the repair writes a new one; one that cannot be read is
// left as it is.
TEST_F(SharedConfigTest, ARepairSaysWhereEachSettingCameFrom) {
    const std::string copy = dir / SharedConfig::copyName;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // What the repaired file must hold. Verbose means that the copy was used, because its
        // level 2 is the only place it can come from; minimal is the default.
        LoggingLevel logging;
        std::vector<std::string> logged;
        // keptAside says that the old copy is moved to its own corrupt- name before a new one is
        // written. copyLeft says that it stays in place untouched. Both are false when the copy
        // was good or there was none.
        bool keptAside;
        bool copyLeft;
    };
    const std::string good =
        R"({"configVersion": 2, "sequenceNumber": 41, "loggingLevel": 2, "blocklistFormatVersion": 3,)"
        R"( "blockedResponseTTL": 30})";
    const std::vector<Case> cases = {
        {"an older good copy", [&] { ferrow::test::writeText(copy, good); }, LoggingLevel::verbose,
         {"blockedResponseTTL, blocklistFormatVersion, loggingLevel from config.json.bak (sequence 41, written 20",
          "basePresetId, enabledCategories, filteringEnabled from the daemon's record in daemon-config.json"},
         false, false},
        {"out-of-range values",
         [&] {
             // Values are judged one by one: the two out of range go back to their defaults, while
             // the logging level beside them is still used. The copy counts as damaged all the
             // same and is kept aside.
             ferrow::test::writeText(copy, R"({"configVersion": 2, "loggingLevel": 2, "maxBlocklistFileSize": 1,)"
                                           R"( "minUpdateInterval": 31536000})");
         },
         LoggingLevel::verbose,
         {"config.json.bak has values out of range: maxBlocklistFileSize, minUpdateInterval",
          "loggingLevel from config.json.bak", "; back at their defaults: blockResponseType, blockedResponseTTL, "},
         true, false},
        {"a cut copy", [&] { ferrow::test::writeText(copy, R"({"configVersion": 2, "loggingLevel": 2, "bloc)"); },
         LoggingLevel::minimal, {"config.json.bak is not valid JSON", "back at their defaults: ", ", loggingLevel, "},
         true, false},
        {"a copy over the size limit",
         [&] {
             // 2 << 20 is 2 MiB, twice the limit. Its logging level is readable JSON but must not
             // be used, so the default level is expected.
             ferrow::test::writeText(copy, R"({"loggingLevel": 2, "pad": ")" + std::string(2 << 20, 'x') + "\"}");
         },
         LoggingLevel::minimal, {"config.json.bak is larger than 1 MiB", ", loggingLevel, "}, true, false},
        {"no copy", [&] {}, LoggingLevel::minimal, {"config.json.bak is missing", ", loggingLevel, "}, false, false},
        {"a copy that cannot be read",
         [&] { std::filesystem::create_symlink(SharedConfig::copyName, copy); },
         LoggingLevel::minimal, {"config.json.bak cannot be read: ", "Left config.json.bak as it is"}, false, true},
    };
    ferrow::shared::DaemonConfig record;
    record.enabledCategories = {"gambling"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : filesInDir()) std::filesystem::remove_all(dir / name);
        ferrow::test::writeText(dir / "daemon-config.json", record.encode());
        c.arrange();
        // Taken before the repair replaces the copy. It is compared only in the cases that keep
        // the old copy aside.
        const std::string before = ferrow::test::readText(copy);
        // A single brace holds no settings, so nothing can be rescued from config.json itself and
        // each value has to come from the record, the copy or the defaults.
        writeFile("{");
        log->clear();
        ASSERT_TRUE(make().repairIfDamaged());
        const auto repaired = make().reload();
        EXPECT_TRUE(repaired.filteringEnabled);
        EXPECT_EQ(repaired.enabledCategoryKeys, std::set<std::string>{"gambling"});
        EXPECT_EQ(repaired.loggingLevel, c.logging);
        EXPECT_EQ(repaired.maxBlocklistFileSize, SharedConfig::Config().maxBlocklistFileSize);
        EXPECT_EQ(repaired.minUpdateInterval, SharedConfig::Config().minUpdateInterval);
        for (const auto& line : c.logged) {
            EXPECT_TRUE(log->contains(LogLevel::error, line)) << line << "\n" << ::testing::PrintToString(log->messages());
        }
        std::vector<std::string> aside;
        for (const auto& name : filesInDir()) {
            if (name.starts_with("config.json.bak.corrupt-")) aside.push_back(name);
        }
        EXPECT_EQ(aside.size(), c.keptAside ? 1u : 0u);
        if (c.keptAside && !aside.empty()) {
            EXPECT_EQ(ferrow::test::readText(dir / aside[0]), before);
        }
        if (c.copyLeft) {
            // The copy in this case is a link to itself, which exists but cannot be opened. It
            // must still be a link afterwards, so the repair's own write did not replace it.
            EXPECT_TRUE(std::filesystem::is_symlink(copy));
        } else {
            EXPECT_EQ(ferrow::test::readText(copy), readFile()) << "the repair leaves a good copy";
        }
    }
    // The count of writes goes on from the copy's.
    for (const auto& name : filesInDir()) std::filesystem::remove_all(dir / name);
    ferrow::test::writeText(copy, good);
    writeFile("{");
    ASSERT_TRUE(make().repairIfDamaged());
    // The copy has number 41 and the repair is one more write, so 42. Starting at 1 again would
    // make the repaired file look older than the one it replaces.
    EXPECT_EQ(make().reload().sequenceNumber, 42);
}

// Every repair keeps the damaged file aside, but only the newest few copies
// stay, however large each is.
TEST_F(SharedConfigTest, OnlyTheNewestDamagedCopiesAreKept) {
    auto config = make();
    std::vector<std::string> contents;
    for (int repair = 0; repair < 6; ++repair) {
        // Each damage has its own text, so the copies can be told apart by content without relying
        // on their names.
        contents.push_back("{damage " + std::to_string(repair));
        writeFile(contents.back());
        ASSERT_TRUE(config.repairIfDamaged());
    }
    std::vector<std::string> kept;
    for (const auto& name : filesInDir()) {
        if (name.starts_with("config.json.corrupt-")) kept.push_back(ferrow::test::readText(dir / name));
    }
    std::sort(kept.begin(), kept.end());
    // Six repairs make six damaged files and three copies are kept, so those of repairs 3, 4 and 5
    // remain. Both lists are in text order.
    EXPECT_EQ(kept, (std::vector<std::string>{contents[3], contents[4], contents[5]}));
    EXPECT_TRUE(log->contains("Removed an older damaged copy config.json.corrupt-"));
}

// A huge damaged file keeps only its head aside, and copies named in the
// future (the clock was set back since) give way before the copy just made.
TEST_F(SharedConfigTest, DamagedCopiesAreBoundedAndTheNewestStays) {
    // Three MiB more than is kept of a damaged file, so the copy has to be cut. The spaces after
    // the head only fill it up to this size.
    const uint64_t size = ferrow::shared::CorruptCopies::keptBytes + 3 * 1024 * 1024;
    const std::string head = "{\"filteringEnabled\": ";
    writeFile(head + std::string(size - head.size(), ' '));
    ASSERT_EQ(std::filesystem::file_size(dir / "config.json"), size);
    const auto future = std::chrono::duration_cast<std::chrono::seconds>(
                            (std::chrono::system_clock::now() + std::chrono::hours(24 * 365 * 10)).time_since_epoch())
                            .count();
    for (int n = 0; n < 3; ++n) {
        // These names carry seconds ten years ahead, so the copy made by the repair has the
        // smallest number of all. Removing the smallest first without an exception would delete
        // the very file just saved.
        ferrow::test::writeText(dir / ("config.json.corrupt-" + std::to_string(future + n)), "old");
    }
    auto config = make();
    ASSERT_TRUE(config.repairIfDamaged());
    std::vector<std::string> copies;
    for (const auto& name : filesInDir()) {
        if (name.starts_with("config.json.corrupt-")) copies.push_back(name);
    }
    ASSERT_EQ(copies.size(), 3u);
    // Three old copies and the new one make four, one too many. The earliest of the future names
    // goes, and the other two stay beside the new copy.
    EXPECT_FALSE(std::filesystem::exists(dir / ("config.json.corrupt-" + std::to_string(future))));
    std::string newest;
    for (const auto& name : copies) {
        if (name != "config.json.corrupt-" + std::to_string(future + 1) &&
            name != "config.json.corrupt-" + std::to_string(future + 2)) {
            // The new copy's name depends on the time of the repair, so it is found by ruling out
            // the two known names that are left.
            newest = name;
        }
    }
    ASSERT_FALSE(newest.empty()) << "the copy just made was removed";
    EXPECT_EQ(std::filesystem::file_size(dir / newest), ferrow::shared::CorruptCopies::keptBytes);
    EXPECT_EQ(ferrow::test::readText(dir / newest).substr(0, head.size()), head);
    EXPECT_TRUE(log->contains(LogLevel::error, "(its first " + std::to_string(ferrow::shared::CorruptCopies::keptBytes) +
                                                   " of " + std::to_string(size) + " bytes)"));
    EXPECT_TRUE(make().reload().filteringEnabled);
}

// A full disk never costs config.json: with room for the file but not for its
// last good copy, the write stands and only the copy is missing; with no room
// at all, the write fails and the record before it stays. Nothing is left
// behind either way.
TEST_F(SharedConfigTest, AFullDiskNeverCostsConfigJson) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::filesystem::path support = dir / "support";
    std::filesystem::create_directory(support);
    // A file system of 64 KiB can be filled quickly without touching the machine's real disk. The
    // mount hides the directory below it until it is taken off again.
    if (::mount("tmpfs", support.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::filesystem::path path;
        // Runs on every way out of the test, including a failed assertion, and before the fixture
        // removes its directory. MNT_DETACH takes the mount out of the tree even if something
        // still has a file open on it.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{support};
    const std::filesystem::path filler = support / "filler";
    auto fill = [&] {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> chunk(4096, 'f');
        // Writes whole pages until the write fails for lack of space, which is the state wanted
        // here. The assertion above only leaves this lambda, so the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    };
    auto freePages = [&] {
        struct statvfs volume {};
        EXPECT_EQ(::statvfs(support.c_str(), &volume), 0);
        // Counts free blocks, which on this tmpfs are expected to be pages of 4096 bytes. The
        // assertion that shrinking the filler by 4096 gives exactly one block checks this before
        // the test relies on it.
        return volume.f_bavail;
    };
    auto leftBehind = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(support)) {
            const std::string name = entry.path().filename();
            if (name.find(".tmp") != std::string::npos) names.push_back(name);
        }
        return names;
    };
    // Gives a new object on each call, so the checks see what is on the disk and not the record
    // cached in config.
    auto reader = [&] { return SharedConfig(support, Logger("test", "SharedConfig", {log})); };
    SharedConfig config(support, Logger("test", "SharedConfig", {log}));

    // Room for one page: config.json takes it, its copy finds none.
    ASSERT_NO_FATAL_FAILURE(fill());
    ASSERT_EQ(freePages(), 0u);
    // Cutting 4096 bytes off the filler frees a single page, enough for config.json but not for a
    // second file.
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 4096);
    ASSERT_EQ(freePages(), 1u);
    SharedConfig::Config first = filteringOnDefaults();
    first.enabledCategoryKeys = {"gambling"};
    ASSERT_NO_THROW(config.writeConfig(first));
    EXPECT_EQ(reader().readConfig(), first);
    EXPECT_FALSE(std::filesystem::exists(support / SharedConfig::copyName));
    EXPECT_TRUE(log->contains(LogLevel::error, "Failed to write config.json.bak: cannot write temporary file: "));
    EXPECT_EQ(leftBehind(), std::vector<std::string>{});

    // No room at all: the change fails, the record before it stands.
    ASSERT_EQ(freePages(), 0u);
    // Differs from the first record only in the switch, so the read after the failed write shows
    // clearly which of the two is on disk.
    SharedConfig::Config second = first;
    second.filteringEnabled = false;
    EXPECT_THROW(config.writeConfig(second), SharedConfigError);
    // The old record survives because new content goes to a temporary file first. That step fails
    // without space, before config.json is touched.
    EXPECT_EQ(reader().readConfig(), first);
    EXPECT_EQ(leftBehind(), std::vector<std::string>{});

    // Room again: the file and its copy.
    std::filesystem::remove(filler);
    // The object that failed before must be able to write again without being made anew, and this
    // time the copy is written as well.
    config.writeConfig(second);
    EXPECT_EQ(reader().readConfig(), second);
    EXPECT_EQ(ferrow::test::readText(support / SharedConfig::copyName), ferrow::test::readText(support / "config.json"));
}
