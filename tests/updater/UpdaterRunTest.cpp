/*
 * Runs the updater inside the test process, mostly through the harness, which gives a run its own
 * folders, test server and captured output. The groups cover argument handling, the lock that
 * keeps runs apart, cleanup of leftovers, the format 3 flow, the exceptions catalogue and the size
 * limits on fetched documents. A run is judged by its exit code, its printed lines, the requests
 * the server counted and the files left behind. Tests that need a shorter wait, another clock or a
 * second thread take the harness's environment and build the updater themselves.
 */
#include <gtest/gtest.h>

#include <future>
#include <fcntl.h>
#include <sys/stat.h>

#include "shared/ExclusiveFileLock.h"
#include "updater/BlocklistMetadata.h"
#include "shared/SharedConfig.h"
#include "UpdaterTestSupport.h"
#include "support/OtherUidLockHolder.h"

using namespace ferrow::updater;
using namespace ferrow::updater::testing;
using Phase = ferrow::shared::BlocklistUpdaterStatus::Phase;
using Trigger = ferrow::shared::BlocklistUpdaterStatus::Trigger;

namespace {

constexpr const char* metadataPath = "/blocklists/blocklist.json";
constexpr const char* exceptionsPath = "/blocklists/filter/exceptions.json";

}  // namespace

TEST(UpdaterCommandLineTest, InvalidArgumentsPrintUsageAndTouchNothing) {
    // Besides a missing command and a missing value, the list holds a number out of range, a word,
    // an empty value and a leading space: the value is parsed strictly, with no trimming.
    std::vector<std::vector<std::string>> cases = {
        {},
        {"--force"},
        {"--update-blocklist", "--format"},
        {"--update-blocklist", "--format", "5"},
        {"--update-blocklist", "--format", "four"},
        {"--update-blocklist", "--format", ""},
        {"--update-blocklist", "--format", " 4"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        UpdaterHarness h;
        EXPECT_EQ(h.run(arguments), ExitCode::invalidArguments);
        EXPECT_NE(h.output().find(TolvaneUpdater::usageText() + "\n"), std::string::npos);
        bool formatError = arguments.size() > 1 && arguments[1] == "--format";
        // The --format line is expected exactly when that option is at fault; the first two cases
        // must not mention it.
        EXPECT_EQ(h.output().find("[FerrowUpdater] --format requires a value of 3 or 4") != std::string::npos,
                  formatError);
        EXPECT_TRUE(std::filesystem::is_empty(h.support()));
        EXPECT_EQ(h.distribution.count(manifestPath), 0u);
    }
}

TEST(UpdaterCommandLineTest, FormatSelectsTheFlow) {
    // configured is the format stored in the shared configuration, fetched the document the run
    // must request, recorded the format its status must show.
    struct Case {
        std::vector<std::string> arguments;
        int64_t configured;
        const char* fetched;
        int64_t recorded;
    };
    // A value on the command line beats the configuration, and the first --format beats a later
    // one: 3 then 4 fetches the legacy metadata. "+4" and "04" both read as 4. A configured 5 is
    // not rejected as it is on the command line; it takes the metadata path and is recorded as 5.
    std::vector<Case> cases = {
        {{"--update-blocklist", "--format", "+4"}, 3, manifestPath, 4},
        {{"--update-blocklist", "--format", "04"}, 3, manifestPath, 4},
        {{"--update-blocklist", "--format", "3", "--format", "4"}, 4, metadataPath, 3},
        {{"--update-blocklist"}, 5, metadataPath, 5},
        {{"--update-blocklist"}, 4, manifestPath, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        UpdaterHarness h;
        ferrow::platform::Logger quiet("test", "config", {h.logs});
        ferrow::shared::SharedConfig(h.support(), quiet).update([&](auto& config) {
            config.configVersion = 2;
            config.blocklistFormatVersion = c.configured;
        });
        h.run(c.arguments);
        EXPECT_EQ(h.distribution.count(c.fetched), 1u);
        EXPECT_EQ(h.status().formatVersion, c.recorded);
    }
}

TEST(UpdaterCommandLineTest, TriggerIsRecordedOnlyForKnownValues) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<Trigger> trigger;
    };
    // An unknown or missing trigger value does not stop the run, unlike a bad --format.
    std::vector<Case> cases = {
        {{"--update-blocklist", "--trigger", "launchd"}, Trigger::launchd},
        {{"--update-blocklist", "--trigger", "daemon"}, Trigger::daemon},
        {{"--update-blocklist", "--trigger", "cron"}, std::nullopt},
        {{"--update-blocklist", "--trigger"}, std::nullopt},
        {{"--update-blocklist"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        UpdaterHarness h;
        h.run(c.arguments);
        EXPECT_EQ(h.status().trigger, c.trigger);
        // The raw text is searched as well, to show that the key is left out when there is no
        // trigger.
        EXPECT_EQ(readFile(h.file("updater-status.json")).find("trigger") != std::string::npos, c.trigger.has_value());
    }
}

TEST(UpdaterCommandLineTest, CleanupWinsOverUpdateAndTakesNoStatus) {
    UpdaterHarness h;
    writeFile(h.file("blocklist-v4.bin.new"), "stale");
    EXPECT_EQ(h.run({"--update-blocklist", "--cleanup", "--verbose"}), ExitCode::success);
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
    EXPECT_FALSE(std::filesystem::exists(h.file("updater-status.json")));
    EXPECT_EQ(h.distribution.count(manifestPath), 0u);
    // rfind with position 0 can match only at the start, so this checks that the line is the first
    // output. The printed list includes the program name, although the test does not pass it to
    // h.run.
    EXPECT_EQ(h.output().rfind(
                  "[FerrowUpdater] Starting with arguments: [\"FerrowUpdater\", \"--update-blocklist\", \"--cleanup\", "
                  "\"--verbose\"]\n",
                  0),
              0u);
}

TEST(UpdaterLockTest, UnopenableLockFileGivesExitFiveAndNoStatus) {
    UpdaterHarness h;
    // The support "directory" is a plain file: nothing can be created inside it.
    std::filesystem::remove_all(h.support());
    writeFile(h.support(), "not a directory");
    // Lock trouble shares the code writeFailed, both here and when the wait for the lock runs out.
    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::writeFailed);
    EXPECT_NE(h.output().find("[FerrowUpdater] Cannot open lock file " + h.file("updater.lock").string() + ": open("),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(h.support()));
    EXPECT_EQ(h.distribution.count(manifestPath), 0u);
}

TEST(UpdaterLockTest, WaitIsBoundedAndTouchesNothing) {
    UpdaterHarness h;
    // The holder lives in the same process as the updater, so the test depends on the lock keeping
    // apart two opens of one file, not just two processes.
    ferrow::shared::ExclusiveFileLock holder(h.file("updater.lock"));
    ASSERT_TRUE(holder.tryLockExclusive());
    auto env = h.environment();
    env.lockWaitLimit = std::chrono::milliseconds(200);
    TolvaneUpdater updater(env, h.out);
    EXPECT_EQ(updater.run({"FerrowUpdater", "--update-blocklist"}), ExitCode::writeFailed);
    EXPECT_NE(h.output().find("[FerrowUpdater] Another updater is running; waiting for it to finish..."),
              std::string::npos);
    // A run that never got the lock must not write the status, which may be the record of the run
    // that holds it.
    EXPECT_FALSE(std::filesystem::exists(h.file("updater-status.json")));
    EXPECT_EQ(h.distribution.count(manifestPath), 0u);
    EXPECT_EQ(h.distribution.count(exceptionsPath), 0u);
}

// updater.lock as an earlier version left it (0644), held by another account
// through a descriptor it opened then: the run does not wait for it, and no
// other account can open the lock afterwards.
TEST(UpdaterLockTest, ALockFileAnotherAccountHoldsDoesNotHoldUpTheRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's process needs root to start";
    UpdaterHarness h;
    // The other account must be able to walk down to the lock file, so both folders are opened to
    // 0755 first.
    ASSERT_EQ(::chmod(h.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(h.support().c_str(), 0755), 0);
    writeFile(h.file("updater.lock"), "");
    ASSERT_EQ(::chmod(h.file("updater.lock").c_str(), 0644), 0);
    ferrow::test::OtherUidLockHolder other({h.file("updater.lock")});
    ASSERT_EQ(other.held(), std::vector<bool>{true});
    h.distribution.publish(makeRelease(h.distribution.baseUrl(), {"a.example"}, "1"));
    auto env = h.environment();
    // If the run did wait for the foreign lock, it would give up after 2 seconds with writeFailed
    // instead of success.
    env.lockWaitLimit = std::chrono::seconds(2);
    TolvaneUpdater updater(env, h.out);
    EXPECT_EQ(updater.run({"FerrowUpdater", "--update-blocklist"}), ExitCode::success) << h.output();
    EXPECT_EQ(h.output().find("Another updater is running"), std::string::npos) << h.output();
    struct stat info {};
    ASSERT_EQ(::stat(h.file("updater.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(ferrow::test::OtherUidLockHolder::canOpen(h.file("updater.lock")), 0);
}

TEST(UpdaterLockTest, SecondRunWaitsForTheLockThenChecksAgain) {
    UpdaterHarness h;
    Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1");
    h.distribution.publish(release);
    // Installs the release first, so the later run has something current to find, and leaves the
    // manifest count at 1.
    ASSERT_EQ(h.run({"--update-blocklist"}), ExitCode::success);

    auto holder = std::make_unique<ferrow::shared::ExclusiveFileLock>(h.file("updater.lock"));
    ASSERT_TRUE(holder->tryLockExclusive());
    auto env = h.environment();
    // The run on the other thread writes to its own stream, so the two threads do not share the
    // harness's output buffer.
    std::ostringstream out;
    auto run = std::async(std::launch::async, [&] {
        TolvaneUpdater updater(env, out);
        return updater.run({"FerrowUpdater", "--update-blocklist"});
    });
    // A timeout is the wanted result: after 300 ms the run is still waiting, and the unchanged
    // manifest count shows it asked the server for nothing before it had the lock.
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(h.distribution.count(manifestPath), 1u);
    // Destroying the holder frees the lock and lets the other thread go on; it must happen before
    // get(), which blocks until the run ends.
    holder.reset();
    EXPECT_EQ(run.get(), ExitCode::success);
    EXPECT_NE(out.str().find("[FerrowUpdater] Lock acquired; re-checking whether an update is still needed"),
              std::string::npos);
    EXPECT_EQ(h.status().phase, Phase::upToDate);
    EXPECT_EQ(h.distribution.count(artifactPath), 1u);
}

TEST(CleanupTest, RemovesOldBackupsAndStagingOnly) {
    UpdaterHarness h;
    auto now = std::chrono::system_clock::now();
    auto backdate = [&](const std::string& name, std::chrono::seconds age) {
        writeFile(h.file(name), name);
        auto when = now - age;
        auto sinceEpoch = when.time_since_epoch();
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, h.file(name).c_str(), times, 0), 0);
    };
    using std::chrono::hours;
    // The limit for backups lies between these two: 8 days goes, 6 days stays. Staging files go at
    // both 30 seconds and 30 days, so their age plays no part.
    backdate("blocklist.bin.old", std::chrono::duration_cast<std::chrono::seconds>(hours(24 * 8)));
    backdate("blocklist-v4.bin.old", std::chrono::duration_cast<std::chrono::seconds>(hours(24 * 6)));
    backdate("blocklist-v4.bin.new", std::chrono::seconds(30));
    backdate("blocklist.bin.new", std::chrono::duration_cast<std::chrono::seconds>(hours(24 * 30)));
    // Installed files are given 60 days, far past the backup limit, to show that age alone does
    // not get a file removed.
    for (const char* kept : {"blocklist.bin", "blocklist-v4.bin", "blocklist-v4-manifest.json",
                             "blocklist-metadata.json", "exceptions.json"}) {
        backdate(kept, std::chrono::duration_cast<std::chrono::seconds>(hours(24 * 60)));
    }

    EXPECT_EQ(h.run({"--cleanup", "--verbose"}), ExitCode::success);

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(h.support())) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"blocklist-v4.bin.old", "blocklist.bin", "blocklist-v4.bin",
                                           "blocklist-v4-manifest.json", "blocklist-metadata.json", "exceptions.json",
                                           "updater.lock"}));
    std::string expected =
        "[FerrowUpdater] Running cleanup...\n"
        "[FerrowUpdater] Removed old blocklist.bin.old\n"
        "[FerrowUpdater] Removed stale blocklist.bin.new\n"
        "[FerrowUpdater] Removed stale blocklist-v4.bin.new\n"
        "[FerrowUpdater] Cleanup complete\n";
    EXPECT_NE(h.output().find(expected), std::string::npos) << h.output();
}

TEST(CleanupTest, RunsRemoveTheStaleTemporariesOfTheFilesTheyReplace) {
    for (const char* mode : {"--cleanup", "--update-blocklist"}) {
        SCOPED_TRACE(mode);
        UpdaterHarness h;
        auto age = [&](const std::string& name, std::chrono::seconds by) {
            auto when = std::chrono::system_clock::now() - by;
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec =
                std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
            times[0].tv_nsec = times[1].tv_nsec = 0;
            // Sets the time on a link itself, not on the file it points to; otherwise aging the
            // link would only change victim.
            ASSERT_EQ(::utimensat(AT_FDCWD, h.file(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
        };
        // These names are a replaced file's name plus .tmp- and six letters or digits. Two minutes
        // is old enough for removal and 10 seconds is not, so the limit lies between.
        const std::vector<std::string> stale = {"blocklist-v4-manifest.json.tmp-a1B2c3", "blocklist-metadata.json.tmp-x9Y8z7",
                                                "exceptions.json.tmp-Q1w2E3", "blocklist-v4.bin.old.tmp-000aaa",
                                                "blocklist.bin.old.tmp-ZZZZZZ"};
        // What keeps each one: fresh1 is only 10 seconds old, toolong1 has eight characters after
        // the dash instead of six, blocklist-v4.bin and daemon-config.json are not among the names
        // whose temporaries are cleared, and victim is no temporary at all.
        const std::vector<std::string> kept = {"exceptions.json.tmp-fresh1", "exceptions.json.tmp-toolong1",
                                               "blocklist-v4.bin.tmp-a1B2c3", "daemon-config.json.tmp-a1B2c3", "victim"};
        for (const auto& name : stale) {
            writeFile(h.file(name), "half written");
            age(name, std::chrono::seconds(120));
        }
        for (const auto& name : kept) {
            writeFile(h.file(name), "keep");
            age(name, name == "exceptions.json.tmp-fresh1" ? std::chrono::seconds(10) : std::chrono::seconds(3600));
        }
        // The link has a matching name and is made an hour old, so being a link is what spares it.
        std::filesystem::create_symlink(h.file("victim"), h.file("exceptions.json.tmp-link01"));
        age("exceptions.json.tmp-link01", std::chrono::seconds(3600));

        h.run({mode});

        for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(h.file(name))) << name;
        for (const auto& name : kept) EXPECT_EQ(readFile(h.file(name)), "keep") << name;
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(h.file("exceptions.json.tmp-link01"))));
    }
}

TEST(CleanupTest, BackupAgeBoundaryAndFutureDates) {
    struct Case {
        // Distance from the file's modification time to the run's clock; a negative value puts the
        // file's date in the future.
        std::chrono::seconds age;
        bool removed;
    };
    // Seven days are 7 * 86400 = 604800 seconds. A backup of exactly that age stays, and one
    // second more removes it. A file dated an hour ahead has a negative age and stays.
    std::vector<Case> cases = {{std::chrono::seconds(604800), false},
                               {std::chrono::seconds(604801), true},
                               {std::chrono::seconds(-3600), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age.count());
        UpdaterHarness h;
        writeFile(h.file("blocklist-v4.bin.old"), "old");
        struct stat info {};
        ASSERT_EQ(::stat(h.file("blocklist-v4.bin.old").c_str(), &info), 0);
        // Reading the file's own modification time and moving the updater's clock, rather than the
        // file's date, keeps the one-second boundary exact however long the test takes.
        auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        auto env = h.environment();
        env.now = [&] { return modified + c.age; };
        TolvaneUpdater updater(env, h.out);
        EXPECT_EQ(updater.run({"FerrowUpdater", "--cleanup"}), ExitCode::success);
        EXPECT_EQ(!std::filesystem::exists(h.file("blocklist-v4.bin.old")), c.removed);
        EXPECT_EQ(h.output(), "");  // quiet without --verbose
    }
}

TEST(CleanupTest, LeavesStagingAloneWhileAnotherRunHoldsTheLock) {
    UpdaterHarness h;
    writeFile(h.file("blocklist-v4.bin.new"), "in progress");
    ferrow::shared::ExclusiveFileLock holder(h.file("updater.lock"));
    ASSERT_TRUE(holder.tryLockExclusive());
    // Cleanup that cannot get the lock still reports success; the .new file may be another run's
    // download in progress, so it has to stay.
    EXPECT_EQ(h.run({"--cleanup"}), ExitCode::success);
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin.new")), "in progress");
}

TEST(LegacyUpdateTest, InstallsBlocklistAndMetadataThenIsUpToDate) {
    UpdaterHarness h;
    std::string bytes = "legacy blocklist bytes";
    std::string compressed = gzip(bytes);
    // The metadata gives size 999 for 22 bytes of content and the run still succeeds, so a wrong
    // size does not block the install.
    std::string metadata = R"({"version":"3.1","sha256":")" + sha256(bytes) + R"(","size":999,"domainCount":7,)"
                           R"("categoryCount":2,"published":"2026-01-01","url":")" +
                           h.distribution.baseUrl() + R"(/files/blocklist.bin.gz?sig=1"})";
    h.distribution.route(metadataPath, Server::text(200, metadata));
    h.distribution.route("/files/blocklist.bin.gz", Server::text(200, compressed));

    EXPECT_EQ(h.run({"--update-blocklist", "--format", "3"}), ExitCode::success) << h.output();
    EXPECT_EQ(readFile(h.file("blocklist.bin")), bytes);
    auto saved = BlocklistMetadata::decode(readFile(h.file("blocklist-metadata.json")));
    EXPECT_EQ(saved.domainCount, 7);
    // The server sent no filename, and the saved copy must leave the key out rather than write
    // null.
    EXPECT_FALSE(saved.filename.has_value());
    EXPECT_EQ(readFile(h.file("blocklist-metadata.json")).find("filename"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin")));
    auto requests = h.distribution.requests("/files/blocklist.bin.gz");
    ASSERT_EQ(requests.size(), 1u);
    // The URL already has a query, so the run keeps sig and joins its own t parameter with an
    // ampersand. The value after t= is left open here.
    EXPECT_EQ(requests[0].target.rfind("/files/blocklist.bin.gz?sig=1&t=", 0), 0u) << requests[0].target;

    EXPECT_EQ(h.run({"--update-blocklist", "--format", "3"}), ExitCode::success);
    EXPECT_EQ(h.status().phase, Phase::upToDate);
    EXPECT_EQ(h.distribution.count("/files/blocklist.bin.gz"), 1u);
}

TEST(LegacyUpdateTest, MetadataWithoutCategoryCountFailsWithExitOne) {
    UpdaterHarness h;
    h.distribution.route(metadataPath, Server::text(200, R"({"version":"1","sha256":"00","size":1,"domainCount":1,)"
                                                         R"("published":"x","url":"https://127.0.0.1/x"})"));
    EXPECT_EQ(h.run({"--update-blocklist", "--format", "3"}), ExitCode::fetchMetadataFailed);
    EXPECT_EQ(h.status().failureKind, ferrow::shared::BlocklistUpdaterStatus::FailureKind::other);
}

TEST(ExceptionCatalogRefreshTest, InstallsValidCatalogueOnceAndRejectsInvalidOnes) {
    UpdaterHarness h;
    const std::string valid =
        R"({"version":1,"bundles":[{"id":"video-calls","title":"Video calls","defaultEnabled":true,)"
        R"("domains":["zoom.us"]}]})";
    h.distribution.route(exceptionsPath, Server::text(200, valid));
    // No release is published, yet the catalogue must still be installed: its refresh does not
    // depend on a successful blocklist update. The exit code is therefore not looked at.
    h.run({"--update-blocklist", "--verbose"});
    EXPECT_EQ(readFile(h.file("exceptions.json")), valid);
    EXPECT_NE(h.output().find("[FerrowUpdater] Exception catalog installed (" + std::to_string(valid.size()) +
                              " bytes)"),
              std::string::npos);

    h.out.str("");
    h.run({"--update-blocklist", "--verbose"});
    EXPECT_NE(h.output().find("[FerrowUpdater] Exception catalog is up-to-date"), std::string::npos);

    // An unsupported version, text that is not JSON, and a bundle id with capitals and a space.
    // Each has to leave the installed catalogue as it was, byte for byte.
    for (const std::string& bad : {std::string(R"({"version":2,"bundles":[]})"), std::string("not json"),
                                  std::string(R"({"version":1,"bundles":[{"id":"Bad ID","title":"x",)"
                                              R"("defaultEnabled":true,"domains":["a.com"]}]})")}) {
        SCOPED_TRACE(bad);
        h.out.str("");
        h.distribution.route(exceptionsPath, Server::text(200, bad));
        h.run({"--update-blocklist"});
        EXPECT_EQ(readFile(h.file("exceptions.json")), valid);
        EXPECT_NE(h.output().find("[FerrowUpdater] Exception catalog rejected, keeping the installed one: "),
                  std::string::npos);
    }

    // Over the 1 MiB limit, however valid: the download stops there.
    h.out.str("");
    // 2 << 20 adds 2097152 spaces, twice the 1048576-byte limit, so size alone decides.
    h.distribution.route(exceptionsPath, Server::text(200, R"({"version":1,"bundles":[]})" + std::string(2 << 20, ' ')));
    h.run({"--update-blocklist"});
    EXPECT_EQ(readFile(h.file("exceptions.json")), valid);
    EXPECT_NE(h.output().find("[FerrowUpdater] Exception catalog fetch failed, keeping the installed one: exception catalog of "),
              std::string::npos);
    EXPECT_NE(h.output().find("exceeds the 1048576-byte limit"), std::string::npos) << h.output();

    h.out.str("");
    h.distribution.route(exceptionsPath, Server::text(404, "gone"));
    h.run({"--update-blocklist"});
    EXPECT_EQ(readFile(h.file("exceptions.json")), valid);
    EXPECT_NE(h.output().find("[FerrowUpdater] Exception catalog fetch failed, keeping the installed one: HTTP 404"),
              std::string::npos);
}

// The documents fetched whole stop at their limits, whether the server
// announces the length or streams without one: the run fails with a line
// naming the document and the limit, and the installed files stay as they were.
TEST(UpdaterDocumentLimitTest, OversizedDocumentsFailClearlyAndLeaveTheInstalledFiles) {
    struct Case {
        std::string name;
        std::string path;
        int64_t limit;
        std::vector<std::string> arguments;
        // The catalogue case expects success: a failed catalogue refresh does not fail the run,
        // while an oversized manifest or metadata document does.
        ExitCode code;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"V4 manifest", manifestPath, TolvaneUpdater::manifestSizeLimit, {"--update-blocklist"},
         ExitCode::fetchMetadataFailed, "[FerrowUpdater] Failed to fetch V4 manifest: V4 manifest of "},
        {"legacy metadata", metadataPath, TolvaneUpdater::metadataSizeLimit, {"--update-blocklist", "--format", "3"},
         ExitCode::fetchMetadataFailed, "[FerrowUpdater] Failed to fetch metadata: metadata of "},
        {"exceptions catalogue", exceptionsPath, TolvaneUpdater::catalogSizeLimit, {"--update-blocklist"},
         ExitCode::success,
         "[FerrowUpdater] Exception catalog fetch failed, keeping the installed one: exception catalog of "},
    };
    const std::string catalogue =
        R"({"version":1,"bundles":[{"id":"video-calls","title":"Video calls","defaultEnabled":true,)"
        R"("domains":["zoom.us"]}]})";
    for (const auto& c : cases) {
        for (const bool announced : {true, false}) {
            SCOPED_TRACE(c.name + (announced ? ", length announced" : ", streamed"));
            UpdaterHarness h;
            h.distribution.publish(makeRelease(h.distribution.baseUrl(), {"a.example"}, "1"));
            h.distribution.route(exceptionsPath, Server::text(200, catalogue));
            ASSERT_EQ(h.run({"--update-blocklist"}), ExitCode::success) << h.output();
            std::map<std::string, std::string> installed;
            for (const char* name : {"blocklist-v4.bin", "blocklist-v4-manifest.json", "exceptions.json"}) {
                installed[name] = readFile(h.file(name));
            }

            Response oversized = Server::text(200, std::string(64 * 1024, ' '));
            if (announced) {
                // One byte over the limit in the announced length and no body at all, so the run
                // can only be judging the announcement.
                oversized.announcedLength = c.limit + 1;
                oversized.truncateAfter = 0;
            } else {
                oversized.chunked = true;
                // Without a length the limit has to be noticed while reading. For a limit of
                // 1048576 this gives 1048576 / 65536 + 2 = 18 blocks, 1179648 bytes in total. The
                // + 2 makes up for the division rounding down and leaves a full block to spare.
                oversized.repetitions = static_cast<uint64_t>(c.limit / (64 * 1024) + 2);
            }
            h.distribution.route(c.path, oversized);
            h.out.str("");
            EXPECT_EQ(h.run(c.arguments), c.code) << h.output();
            const std::string output = h.output();
            const size_t line = output.find(c.line);
            ASSERT_NE(line, std::string::npos) << output;
            // The byte count before this text is not fixed for a stream; the announced case below
            // checks it exactly.
            EXPECT_NE(output.find(" bytes exceeds the " + std::to_string(c.limit) + "-byte limit\n", line),
                      std::string::npos)
                << output;
            if (announced) {
                EXPECT_NE(output.find(c.line + std::to_string(c.limit + 1) + " bytes"), std::string::npos) << output;
            }
            for (const auto& [name, bytes] : installed) EXPECT_EQ(readFile(h.file(name)), bytes) << name;
            // The first run does not use the legacy flow, so this file could come only from the
            // oversized metadata.
            EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-metadata.json")));
        }
    }
}
