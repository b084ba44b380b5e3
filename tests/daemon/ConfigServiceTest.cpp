/*
 * Checks how the daemon's settings are saved and loaded, and what survives when their files are
 * damaged or lost. A save writes the config file, a backup copy and a third record with the
 * parental lock and the user's lists. A load tries them in that order, moves unreadable files
 * aside and writes back what it recovered. Most tests save a known config, damage some of these
 * files on disk and then compare the loaded result, the files and the log. The clock is set by
 * hand because the names of files moved aside contain its seconds.
 */
#include "daemon/ConfigService.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "daemon/AtomicFile.h"
#include "DaemonTestSupport.h"
#include "shared/CorruptCopies.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using ferrow::shared::DaemonConfig;
using ferrow::shared::ParentalLockRecord;
using ferrow::platform::LogLevel;

namespace {

// The order of the members matters: service is built from the folder, the log and the clock, so it
// must come after them.
struct ConfigServiceTest : ::testing::Test {
    TempDir dir;
    CapturedDaemonLog captured;
    ManualClock clock;
    std::filesystem::path support = dir / "support";
    ConfigService service{support, captured.log, clock.function()};

    // Differs from the defaults in the lists and in an opted-in bundle, so a load that fell back
    // to the defaults cannot pass for a load of this config.
    DaemonConfig sample() const {
        DaemonConfig config = DaemonConfig::defaults();
        config.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
        config.userAllowlist = {"good.example", "Other.Example"};
        config.exceptionBundlesOptedIn = std::vector<std::string>{"meta-login"};
        return config;
    }
};

TEST_F(ConfigServiceTest, MissingFileGivesTheDefaultsAndWritesNothing) {
    DaemonConfig loaded = service.loadConfig();
    EXPECT_EQ(loaded, DaemonConfig::defaults());
    EXPECT_TRUE(loaded.isParentalLocked);
    EXPECT_EQ(loaded.enabledCategories, std::vector<std::string>{"velmor-pro"});
    EXPECT_FALSE(std::filesystem::exists(service.configPath()));
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "Config file not found, using defaults"));
    // The test does not create the support folder: the service does, even though no config is
    // written.
    EXPECT_EQ(fileMode(support), 0755u);
}

TEST_F(ConfigServiceTest, SaveReplacesTheFileWithMode0640AndKeepsACopy) {
    // Written directly and then opened up to 0666, so the checks below show that a save sets the
    // mode itself and does not take over that of the old file.
    writeFile(service.configPath(), sample().encode());
    ::chmod(service.configPath().c_str(), 0666);
    DaemonConfig changed = sample();
    changed.userBlocklist = {"bad.example"};
    ASSERT_TRUE(service.saveConfig(changed));
    EXPECT_EQ(service.loadConfig(), changed);
    EXPECT_EQ(fileMode(service.configPath()), 0640u);
    EXPECT_EQ(fileMode(service.backupPath()), 0640u);
    // The backup holds the config just saved, not the one before it. Damage to the main file
    // therefore loses no accepted change.
    EXPECT_EQ(readFile(service.backupPath()), readFile(service.configPath()));
    EXPECT_FALSE(std::filesystem::exists(AtomicFile::temporaryPath(service.configPath())));
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "Config saved successfully"));
}

TEST_F(ConfigServiceTest, FailedSaveReportsFalseAndLeavesTheOldFile) {
    ASSERT_TRUE(service.saveConfig(sample()));
    std::string before = readFile(service.configPath());
    // A directory where the temporary file must go makes the write fail.
    std::filesystem::create_directory(AtomicFile::temporaryPath(service.configPath()));
    DaemonConfig changed = sample();
    changed.userAllowlist.push_back("lost.example");
    // The caller learns of the failure from the return value; the old file stays whole because the
    // new text goes to the temporary path first.
    EXPECT_FALSE(service.saveConfig(changed));
    EXPECT_EQ(readFile(service.configPath()), before);
    EXPECT_TRUE(captured.sink->contains(LogLevel::error, "ERROR: Failed to save config: "));
}

// Each form of damage: the file is moved aside, the last good copy is loaded
// and written back, and the move is logged at error level.
TEST_F(ConfigServiceTest, UndecodableFileIsMovedAsideAndTheLastGoodCopyLoaded) {
    // The third entry is valid JSON that lacks the other keys, which counts as damage too. The
    // fourth needs its explicit length of 10, since it starts with a zero byte that would
    // otherwise end the string at once. The last has 40,000 names of 43 characters, about 1.7 MB.
    const std::vector<std::string> damages = {
        "",
        "{ not json",
        R"({"filteringEnabled": true})",
        std::string("\x00\xff\x10garbage", 10),
        // Valid, but over the settings size limit: refused before it is read.
        [] {
            DaemonConfig huge = DaemonConfig::defaults();
            huge.userBlocklist.assign(40000, "a-rather-long-name-to-fill-the-file.example");
            return huge.encode();
        }(),
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage);
        // One second further per round gives each moved file its own name; otherwise rounds would
        // meet on the same path.
        clock.now += std::chrono::seconds(1);
        ASSERT_TRUE(service.saveConfig(sample()));
        writeFile(service.configPath(), damage);  // damaged in place
        captured.sink->clear();

        EXPECT_EQ(service.loadConfig(), sample());
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now.time_since_epoch()).count();
        auto aside = support / ("daemon-config.json.corrupt-" + std::to_string(seconds));
        EXPECT_EQ(readFile(aside), damage);
        // Reads the file itself and not the service's answer, to show that the load repaired it on
        // disk.
        EXPECT_EQ(DaemonConfig::decode(readFile(service.configPath())), sample());
        EXPECT_TRUE(captured.sink->contains(LogLevel::error, "ERROR: Failed to load config: "));
        EXPECT_TRUE(captured.sink->contains(LogLevel::error, "Moved unreadable config aside"));
    }
}

// A huge damaged file keeps only its head aside (and is gone from its
// place), and copies named in the future (the clock was set back since) give
// way before the copy just made.
TEST_F(ConfigServiceTest, DamagedCopiesAreBoundedAndTheNewestStays) {
    ASSERT_TRUE(service.saveConfig(sample()));
    // One MiB more than is kept of a damaged file, so the cut is certain to happen.
    const uint64_t size = ferrow::shared::CorruptCopies::keptBytes + 1024 * 1024;
    writeFile(service.configPath(), std::string(size, '{'));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.now.time_since_epoch()).count();
    auto copy = [&](int64_t at) { return support / ("daemon-config.json.corrupt-" + std::to_string(at)); };
    // Three copies named 1,000,000 to 1,000,002 seconds ahead of the clock. If the highest numbers
    // were simply taken as the newest, the copy made by this load would be the first to go.
    for (int n = 0; n < 3; ++n) writeFile(copy(seconds + 1'000'000 + n), "older, from before the clock went back");

    EXPECT_EQ(service.loadConfig(), sample());
    ASSERT_TRUE(std::filesystem::exists(copy(seconds))) << "the copy just made was removed";
    EXPECT_EQ(std::filesystem::file_size(copy(seconds)), ferrow::shared::CorruptCopies::keptBytes);
    EXPECT_EQ(readFile(copy(seconds)), std::string(ferrow::shared::CorruptCopies::keptBytes, '{'));
    // The lowest of the future names gives way and the highest stays, while the copy just made
    // stays although its number is the smallest of all.
    EXPECT_FALSE(std::filesystem::exists(copy(seconds + 1'000'000)));
    EXPECT_TRUE(std::filesystem::exists(copy(seconds + 1'000'002)));
    EXPECT_TRUE(captured.sink->contains(LogLevel::error, "(its first " +
                                                             std::to_string(ferrow::shared::CorruptCopies::keptBytes) +
                                                             " of " + std::to_string(size) + " bytes)"));
    EXPECT_EQ(DaemonConfig::decode(readFile(service.configPath())), sample());
}

TEST_F(ConfigServiceTest, UndecodableFileWithoutACopyGivesTheDefaultsAndIsKeptAside) {
    // Readable JSON, but with a number where the rules belong, so it fails in decoding and not in
    // parsing.
    writeFile(service.configPath(), "{\"appRules\": 3}");
    // Nothing tells whether a parental lock was on: it stays on, without a PIN.
    DaemonConfig expected = DaemonConfig::defaults();
    expected.parentalControlEnabled = true;
    EXPECT_EQ(service.loadConfig(), expected);
    // With no copy to restore from, the load leaves the config's place empty and does not write
    // the fallback there.
    EXPECT_FALSE(std::filesystem::exists(service.configPath()));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(support)) {
        if (entry.path().filename().string().starts_with("daemon-config.json.corrupt-")) ++aside;
    }
    EXPECT_EQ(aside, 1);
}

// With the file and its copy both lost, the parental lock survives in its
// third copy; with that lost too (damaged, or removed once written), it stays
// on and locked without a PIN until an administrator resets it.
TEST_F(ConfigServiceTest, LosingTheFileAndItsCopyKeepsTheParentalLock) {
    DaemonConfig locked = sample();
    locked.parentalControlEnabled = true;
    locked.isParentalLocked = true;
    locked.parentalControlPinHash = "hash";
    locked.parentalControlSalt = "salt";
    const auto third = support / ParentalLockRecord::fileName;
    // JSON cut off after a key, as a broken write could leave it.
    auto damage = [&](const std::filesystem::path& path) { writeFile(path, "{\"parentalControlEnabled\": "); };
    // A directory at the file's path exists but cannot be read as a file, which is a different
    // failure from missing or damaged text.
    auto directory = [&](const std::filesystem::path& path) {
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
    };
    auto remove = [&](const std::filesystem::path& path) { std::filesystem::remove(path); };
    struct Case {
        std::string name;
        std::function<void()> apply;
        bool enabled;
        // Empty where the third copy is gone as well: the lock then stays on without any PIN that
        // could open it.
        std::optional<std::string> hash;
        std::string logged;
    };
    const std::string restored = "Parental control restored from parental-lock.json (locked)";
    // The message must tell the administrator the way out, because in this state no PIN can match.
    const std::string keptOn = "parental control stays on and locked, and every guarded change is refused until an "
                               "administrator resets it (ferrow-helper reset-parental-control)";
    // In the first three cases the third copy is intact, so the PIN hash returns. In the others it
    // is lost too, and the load must choose locked over open. The last case leaves none of the
    // three files, yet must not look like a first start, which gives plain defaults.
    const std::vector<Case> cases = {
        {"file and copy damaged", [&] { damage(service.configPath()); damage(service.backupPath()); }, true, "hash",
         restored},
        {"file a directory, copy damaged", [&] { directory(service.configPath()); damage(service.backupPath()); },
         true, "hash", restored},
        {"file and copy removed", [&] { remove(service.configPath()); remove(service.backupPath()); }, true, "hash",
         restored},
        {"all three damaged",
         [&] {
             damage(service.configPath());
             damage(service.backupPath());
             damage(third);
         },
         true, std::nullopt, keptOn},
        {"file and copy damaged, third removed",
         [&] {
             damage(service.configPath());
             damage(service.backupPath());
             remove(third);
         },
         true, std::nullopt, keptOn},
        {"all three removed",
         [&] {
             remove(service.configPath());
             remove(service.backupPath());
             remove(third);
         },
         true, std::nullopt, keptOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, such as moved files or a directory in the config's
        // place, so that the save below starts from an empty folder.
        for (const auto& entry : std::filesystem::directory_iterator(support)) std::filesystem::remove_all(entry.path());
        ASSERT_TRUE(service.saveConfig(locked));
        // The third copy is for its owner alone, stricter than the 0640 of the config and its
        // backup.
        ASSERT_EQ(fileMode(third), 0600u);
        c.apply();
        captured.sink->clear();
        DaemonConfig loaded = service.loadConfig();
        EXPECT_EQ(loaded.parentalControlEnabled, c.enabled);
        EXPECT_TRUE(loaded.isParentalLocked);
        EXPECT_EQ(loaded.parentalControlPinHash, c.hash);
        // Hash and salt come back together or not at all; one without the other could never verify
        // a PIN.
        EXPECT_EQ(loaded.parentalControlSalt, c.hash ? std::optional<std::string>("salt") : std::nullopt);
        EXPECT_TRUE(captured.sink->contains(c.logged)) << c.logged;
    }
}

// With the file and its copy both lost, the user's allow and block lists come
// back from the lock's third copy and are written back, the damaged copy kept
// aside; a third copy from before the lists were kept restores none, and the
// log names every key that went back to the defaults.
TEST_F(ConfigServiceTest, LosingTheFileAndItsCopyKeepsTheUserLists) {
    DaemonConfig listed = sample();
    listed.userBlocklist = {"bad.example", "worse.example"};
    const auto third = support / ParentalLockRecord::fileName;
    // Both rounds log this same beginning. The endings differ: with the lists restored the line
    // closes with bandwidthPollIntervalSeconds, without them it goes on to name the two lists.
    const std::string defaults =
        "daemon-config.json and its copy could not be used; back at their defaults: filteringEnabled, "
        "enabledCategories, activePresetId, trustedNetworks, exceptionBundlesOptedIn, exceptionBundlesOptedOut, "
        "appRules";
    for (bool withLists : {true, false}) {
        SCOPED_TRACE(withLists ? "a third copy with the lists" : "a third copy without them");
        for (const auto& entry : std::filesystem::directory_iterator(support)) std::filesystem::remove_all(entry.path());
        ASSERT_TRUE(service.saveConfig(listed));
        // Still a valid record, with the two lock keys only, so the lists must come back empty
        // without the record counting as damaged.
        if (!withLists) writeFile(third, R"({"isParentalLocked": true, "parentalControlEnabled": false})");
        writeFile(service.configPath(), "{\"userAllowlist\": [");
        // Valid JSON of the wrong kind, an array instead of an object. Its short text is looked
        // for again in the copy moved aside.
        writeFile(service.backupPath(), "[]");
        captured.sink->clear();

        DaemonConfig loaded = service.loadConfig();
        EXPECT_EQ(loaded.userAllowlist, withLists ? listed.userAllowlist : std::vector<std::string>{});
        EXPECT_EQ(loaded.userBlocklist, withLists ? listed.userBlocklist : std::vector<std::string>{});
        // The sample had opted in to one bundle. The third copy does not carry that setting, so it
        // returns to its default.
        EXPECT_EQ(loaded.exceptionBundlesOptedIn, std::nullopt);
        DaemonConfig written = DaemonConfig::decode(readFile(service.configPath()));
        EXPECT_EQ(written.userAllowlist, loaded.userAllowlist);
        EXPECT_EQ(written.userBlocklist, loaded.userBlocklist);
        int asideCopies = 0;
        for (const auto& entry : std::filesystem::directory_iterator(support)) {
            // The damaged backup is kept under a name of its own with ".bak" in it, apart from the
            // damaged config.
            if (entry.path().filename().string().starts_with("daemon-config.json.bak.corrupt-")) {
                EXPECT_EQ(readFile(entry.path()), "[]");
                ++asideCopies;
            }
        }
        EXPECT_EQ(asideCopies, 1);
        if (withLists) {
            EXPECT_TRUE(captured.sink->contains("userAllowlist restored from parental-lock.json (2 names)"));
            EXPECT_TRUE(captured.sink->contains("userBlocklist restored from parental-lock.json (2 names)"));
            EXPECT_TRUE(captured.sink->contains(defaults + " and bandwidthPollIntervalSeconds"));
        } else {
            EXPECT_TRUE(captured.sink->contains(defaults + ", bandwidthPollIntervalSeconds, userAllowlist and "
                                                           "userBlocklist"));
        }
    }
}

// A start with nothing saved yet records the defaults' lock in the third
// copy, so that its loss later reads as damage; a start that finds only
// damaged files writes no third copy over the lock's last record.
TEST_F(ConfigServiceTest, AStartRecordsTheLockSoThatLosingItLaterKeepsItOn) {
    // Called before any save, so the third copy is the only one of the three files written here.
    service.refreshLockRecord();
    const ParentalLockRecord record(support);
    std::string problem;
    // Compared with the state taken from the defaults, which shows that the record holds what a
    // first start really uses.
    EXPECT_EQ(record.load(problem), ParentalLockRecord::State::of(DaemonConfig::defaults()));
    EXPECT_EQ(fileMode(record.path()), 0600u);
    EXPECT_EQ(service.loadConfig(), DaemonConfig::defaults());
    // Nothing was lost: nothing is reported restored.
    EXPECT_FALSE(captured.sink->contains("restored from"));
    EXPECT_FALSE(captured.sink->contains(LogLevel::error, "ERROR: "));

    // Removing a path that does not exist is no error, so the loop also covers the config and the
    // backup that were not written here.
    for (const auto& copy : {service.configPath(), service.backupPath(), record.path()}) {
        std::filesystem::remove(copy);
    }
    DaemonConfig loaded = service.loadConfig();
    // The same load returned the plain defaults a moment ago, while the record was there. With the
    // record gone, the lock is on.
    EXPECT_TRUE(loaded.parentalControlEnabled);
    EXPECT_TRUE(loaded.isParentalLocked);
    EXPECT_FALSE(loaded.parentalControlPinHash);

    const auto damaged = dir / "damaged";
    // A second service on its own folder, where no record was ever written. A record made from the
    // fallback of a damaged config would replace unknown lock settings with guessed ones.
    ConfigService other(damaged, captured.log, clock.function());
    writeFile(other.configPath(), "{\"parentalControlEnabled\": ");
    other.refreshLockRecord();
    EXPECT_FALSE(std::filesystem::exists(damaged / ParentalLockRecord::fileName));
}

TEST_F(ConfigServiceTest, FileWritableByOthersIsReportedAndItsModeReset) {
    // The file's content is good and is still used. Only the mode is wrong, so the load reports it
    // and sets it back without going to the backup.
    ASSERT_TRUE(service.saveConfig(sample()));
    ::chmod(service.configPath().c_str(), 0666);
    EXPECT_EQ(service.loadConfig(), sample());
    EXPECT_EQ(fileMode(service.configPath()), 0640u);
    EXPECT_TRUE(captured.sink->contains(LogLevel::error,
                                        "daemon-config.json could be written by group or others (mode 0666); mode "
                                        "reset to 0640"));
}

TEST_F(ConfigServiceTest, MissingFileWithACopyLoadsTheCopy) {
    ASSERT_TRUE(service.saveConfig(sample()));
    std::filesystem::remove(service.configPath());
    EXPECT_EQ(service.loadConfig(), sample());
    // The load puts the file back from its backup, so the next start finds it again.
    EXPECT_TRUE(std::filesystem::exists(service.configPath()));
}

TEST_F(ConfigServiceTest, UnknownKeysAreReadAndNotWrittenBack) {
    auto json = sample().toJson();
    // A key this version does not know must not make the file count as damaged, but the next save
    // drops it.
    json["futureKey"] = 1;
    writeFile(service.configPath(), json.dump());
    DaemonConfig loaded = service.loadConfig();
    EXPECT_EQ(loaded, sample());
    ASSERT_TRUE(service.saveConfig(loaded));
    EXPECT_EQ(readFile(service.configPath()).find("futureKey"), std::string::npos);
}

TEST_F(ConfigServiceTest, KillDuringSavesNeverLeavesAnUnreadableFile) {
    // A first save puts both files in place, so they can be read even if a child is killed before
    // it has saved anything.
    ASSERT_TRUE(service.saveConfig(sample()));
    // A fixed seed repeats the same delays on each run; the moment a kill lands still depends on
    // the machine.
    std::mt19937 random(42);
    constexpr int kills = 200;
    for (int round = 0; round < kills; ++round) {
        // A forked writer (no other threads run here) saves until it is killed.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The loop below has no exit, so the child never goes on into the parent's checks.
        if (child == 0) {
            CapturedDaemonLog childLog;
            ConfigService writer(support, childLog.log);
            DaemonConfig config = sample();
            for (int n = 0;; ++n) {
                // The list has 50 to 249 entries, so the file's size changes from save to save.
                // Text of one save mixed with the rest of another would then fail to decode.
                config.userAllowlist.assign(static_cast<size_t>(50 + n % 200), "entry-" + std::to_string(n));
                writer.saveConfig(config);
            }
        }
        ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(200, 3000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Confirms that the child was ended by a signal and did not leave the loop by itself,
        // which would make the round test nothing.
        ASSERT_TRUE(WIFSIGNALED(status));
        // A kill can land while either file is being replaced, so both must decode after each
        // round, with no load in between that could repair them.
        for (const auto& path : {service.configPath(), service.backupPath()}) {
            std::string bytes = readFile(path);
            ASSERT_NO_THROW(DaemonConfig::decode(bytes)) << "round " << round << ": " << path;
        }
    }
}

}  // namespace
