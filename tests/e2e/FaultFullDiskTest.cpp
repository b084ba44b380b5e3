// The DNS proxy on a full support folder (a small tmpfs filled to its last
// byte): every query is answered, recording gives way with one log line, and
// the query log comes back once there is room again. On a read-only support
// folder the same holds, and the log stays short. The daemon on a full
// support folder: its first config.json follows the room's return, and the
// PIN pauses it cannot write outlive its restarts.

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

#include "StackFixture.h"
#include "TestBlocklist.h"
#include "shared/HeldQueriesFile.h"
#include "shared/HeldQueriesLedger.h"
#include "shared/QueryLogRing.h"
#include "shared/SqliteDatabase.h"
#include "shared/StatsDatabase.h"

namespace ferrow::e2e {
namespace {

struct FaultFullDiskTest : StackFixture {
    bool mounted = false;
    std::filesystem::path filler = support / "filler";

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as the support folder needs root";
        if (::mount("tmpfs", support.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted = true;
    }

    void TearDown() override {
        StackFixture::TearDown();
        if (mounted) ::umount2(support.c_str(), MNT_DETACH);
    }

    // Writes until the file system has no byte left.
    void fill() {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> chunk(65536, 'f');
        for (size_t size : {size_t{65536}, size_t{4096}, size_t{1}}) {
            while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        ::close(fd);
        struct statvfs volume {};
        ASSERT_EQ(::statvfs(support.c_str(), &volume), 0);
        ASSERT_EQ(volume.f_bavail, 0u);
    }

    std::string daemonLog() { return test::readText(logs / "tolvane-daemon.log"); }

    // The test list, filtering on, the counter flushed every 0.2 s.
    void prepareProxy() {
        ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
        std::ofstream(support / "config.json")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
            << R"( "blockResponseType": "zeroIP", "logBufferSize": 10, "logFlushInterval": 0.2})";
        for (int i = 1; i <= 4; ++i) upstream.addA("site" + std::to_string(i) + ".example", {192, 0, 2, uint8_t(i)}, 300);
    }
    // The queries counted in stats.db, as the application reads them.
    int64_t recorded() {
        shared::StatsDatabase reader(support, platform::Logger("test", "StatsDatabase", {}),
                                     std::chrono::system_clock::now, shared::StatsDatabase::defaultQueryLogRowLimit,
                                     shared::StatsDatabase::Role::reader);
        int64_t total = 0;
        for (const auto& hour : reader.getHourlyStats(48)) total += hour.stats.totalQueries;
        return total;
    }
    // The queries the proxy's ledger says wait in memory alone; -1 without a record.
    int64_t inMemoryAlone() {
        const auto record = shared::HeldQueriesLedger::read(support / shared::HeldQueriesLedger::fileName);
        return record ? record->queries : int64_t{-1};
    }
    // The queries the held-queries file beside stats.db holds.
    int64_t inHeldFile() {
        shared::HeldQueriesFile::Reader reader(support / shared::HeldQueriesFile::fileName);
        int64_t queries = 0;
        if (reader.state() == shared::HeldQueriesFile::State::ok) {
            for (const auto& part : reader.parts()) queries += part.queries;
        }
        return queries;
    }
    void askSome(int count) {
        for (int i = 0; i < count; ++i) {
            EXPECT_NE(ask(i % 3 == 0 ? "blocked.example" : "site" + std::to_string(1 + i % 4) + ".example"), "timeout");
        }
    }

    // The proxy (prepared, not started) killed while the disk is full, with
    // queries in memory alone: the next start says exactly how many were
    // lost, once, and counts every other one.
    void killWhileFullAndStartAgain() {
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        askSome(30);
        ASSERT_TRUE(waitUntil(30s, [&] { return recorded() == queriesSent && inMemoryAlone() == 0; }, 50ms))
            << recorded() << " of " << queriesSent << " counted, the ledger " << inMemoryAlone();

        fill();
        ASSERT_FALSE(HasFatalFailure());
        // Queries until some wait in memory alone (stats.db gives way once its
        // log cannot grow), then until every query is counted or waits so.
        ASSERT_TRUE(waitUntil(60s, [&] {
            askSome(20);
            return inMemoryAlone() > 0;
        }, 10ms)) << test::readText(dir / "proxy.log");
        askSome(100);
        int64_t lost = 0, counted = 0;
        ASSERT_TRUE(waitUntil(30s, [&] {
            counted = recorded();
            lost = inMemoryAlone();
            return counted + lost == queriesSent;
        }, 50ms)) << counted << " counted and " << lost << " in memory of " << queriesSent;
        const int64_t sentBeforeTheKill = queriesSent;
        proxy.kill();

        std::filesystem::remove(filler);
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        const std::regex said(R"((\d+) queries answered before this start are not counted)");
        std::smatch match;
        std::string log;
        ASSERT_TRUE(waitUntil(30s, [&] {
            log = test::readText(dir / "proxy.log");
            return std::regex_search(log, match, said);
        })) << log;
        EXPECT_EQ(std::stoll(match[1]), lost);
        std::cout << "[ figures  ] killed on a full disk: " << sentBeforeTheKill << " answered, " << counted
                  << " counted, " << lost << " in memory alone, said lost at the next start: " << match[1] << "\n";
        // Every query counted or said lost; said once, a stop and a start more say nothing.
        askSome(10);
        EXPECT_TRUE(waitUntil(30s, [&] { return recorded() + lost == queriesSent; }, 50ms))
            << recorded() << " counted, " << lost << " said lost, " << queriesSent << " answered";
        EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
        EXPECT_EQ(proxyLogLinesWith("queries answered before this start are not counted"), 1u);
        EXPECT_EQ(recorded() + lost, queriesSent);
    }

    size_t proxyLogLinesWith(const std::string& text) {
        const std::string log = test::readText(dir / "proxy.log");
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
};

TEST_F(FaultFullDiskTest, AFullSupportFolderNeverTakesDnsDown) {
    ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
    std::ofstream(support / "config.json")
        << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
        << R"( "blockResponseType": "zeroIP", "logBufferSize": 10, "logFlushInterval": 0.2})";
    for (int i = 1; i <= 4; ++i) upstream.addA("site" + std::to_string(i) + ".example", {192, 0, 2, uint8_t(i)}, 300);
    // The ring as an older daemon left it: its header written, the rest a hole
    // that a full disk cannot fill.
    {
        const auto header = shared::QueryLogRing::encodeHeader(shared::QueryLogRing::Header{});
        std::ofstream(support / shared::QueryLogRing::fileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        ASSERT_EQ(::truncate((support / shared::QueryLogRing::fileName).c_str(),
                             static_cast<off_t>(shared::QueryLogRing::fileSize)), 0);
    }
    fill();

    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    int answered = 0;
    int blocked = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string answer =
            ask(i % 3 == 0 ? "blocked.example" : "site" + std::to_string(1 + i % 4) + ".example");
        answered += answer != "timeout";
        blocked += answer == "0.0.0.0";
    }
    EXPECT_EQ(answered, 300);
    EXPECT_EQ(blocked, 100) << "protection changed";
    // Recording runs on: the counter flushes every 0.2 s. Later queries find the proxy still up.
    EXPECT_TRUE(waitUntil(20s, [&] { return proxyLogLinesWith("The query log is off") >= 1 || !proxy.running(); }));
    EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
    EXPECT_TRUE(proxy.running()) << "the proxy ended";
    EXPECT_EQ(proxyLogLinesWith("The query log is off"), 1u);

    // Room again: within their retry intervals the query log and the statistics are back.
    std::filesystem::remove(filler);
    EXPECT_TRUE(waitUntil(60s, [&] {
        ask("site1.example");
        return proxyLogLinesWith("The query log is on again") == 1;
    }, 200ms));
    shared::StatsDatabase statistics(support, platform::Logger("test", "StatsDatabase", {}),
                                     std::chrono::system_clock::now, shared::StatsDatabase::defaultQueryLogRowLimit,
                                     shared::StatsDatabase::Role::reader);
    EXPECT_TRUE(waitUntil(60s, [&] {
        ask("site1.example");
        return statistics.getTodayStats().totalQueries > 0;
    }, 200ms));
    EXPECT_TRUE(proxy.running());
}

// A kill while the disk is full: the queries that waited in memory alone
// (neither stats.db nor the held-queries file could take them) are lost, and
// the next start says exactly how many, from the ledger that the proxy made
// while there was room and kept up in place. Every query is then either
// counted or said lost, and it is said once.
TEST_F(FaultFullDiskTest, AKillWhileTheDiskIsFullIsSaidAtTheNextStartWithTheQueriesItLost) {
    ASSERT_NO_FATAL_FAILURE(prepareProxy());
    killWhileFullAndStartAgain();
}

// Something else at the ledger's name before the start (a folder, a link, a
// FIFO, another account's file with a record of its own): it is moved aside,
// said once, and the ledger made in its place, so that a kill on a full disk
// later is still said exactly; the other account's record is not.
TEST_F(FaultFullDiskTest, AnythingElseAtTheLedgersNameIsMovedAsideAndAKillIsStillSaid) {
    const auto ledger = support / shared::HeldQueriesLedger::fileName;
    const auto victim = dir / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* said;
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(ledger); }, "a folder"},
        {"a link to another file", [&] { std::filesystem::create_symlink(victim, ledger); }, "a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ledger.c_str(), 0600), 0); }, "a FIFO"},
        {"another account's file",
         [&] {
             shared::HeldQueriesLedger planted(support);
             ASSERT_EQ(planted.write(shared::HeldQueriesLedger::Record{"planted", 999, {}, ""}), "");
             ASSERT_EQ(::chown(ledger.c_str(), 65534, 65534), 0);
         },
         "a file of uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A support folder of its own, and a log.
        for (const auto& entry : std::filesystem::directory_iterator(support)) std::filesystem::remove_all(entry.path());
        std::filesystem::remove(dir / "proxy.log");
        queriesSent = 0;
        test::writeText(victim, "victim");
        ASSERT_NO_FATAL_FAILURE(prepareProxy());
        ASSERT_NO_FATAL_FAILURE(c.plant());
        ASSERT_NO_FATAL_FAILURE(killWhileFullAndStartAgain());
        EXPECT_EQ(proxyLogLinesWith(ledger.string() + " was " + c.said + ", not a ledger of this process: kept aside as"),
                  1u) << test::readText(dir / "proxy.log");
        EXPECT_EQ(proxyLogLinesWith("cannot be made"), 0u);
        EXPECT_EQ(proxyLogLinesWith("999 queries"), 0u) << "another account's record was said";
        EXPECT_EQ(test::readText(victim), "victim");
        struct stat info {};
        ASSERT_EQ(::lstat(ledger.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        size_t aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(support)) {
            aside += entry.path().filename().string().starts_with(ledger.filename().string() + ".corrupt-");
        }
        EXPECT_EQ(aside, 1u);
    }
}

// A stop on a full disk while another process holds stats.db: the queries
// the held-queries file took before the disk filled stay there for the next
// start, which counts them; only those that waited in memory alone are said
// lost, by the stop, once, and the next start says nothing more.
TEST_F(FaultFullDiskTest, AStopOnAFullDiskUnderAnotherProcesssLockSaysLostOnlyWhatWaitedInMemoryAlone) {
    ASSERT_NO_FATAL_FAILURE(prepareProxy());
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    askSome(30);
    ASSERT_TRUE(waitUntil(30s, [&] { return recorded() == queriesSent && inMemoryAlone() == 0; }, 50ms))
        << recorded() << " of " << queriesSent << " counted, the ledger " << inMemoryAlone();
    const int64_t recordedBefore = recorded();
    auto writer = std::make_unique<shared::SqliteDatabase>(support / shared::StatsDatabase::fileName,
                                                           shared::SqliteDatabase::Mode::readWrite);
    writer->execute("BEGIN IMMEDIATE");
    // Held, and in the file beside stats.db, all of them.
    ASSERT_TRUE(waitUntil(30s, [&] {
        askSome(10);
        return inHeldFile() > 0;
    }, 10ms)) << test::readText(dir / "proxy.log");
    askSome(30);
    ASSERT_TRUE(waitUntil(30s, [&] { return recordedBefore + inHeldFile() == queriesSent; }, 20ms))
        << inHeldFile() << " in the file of " << queriesSent - recordedBefore;

    fill();
    ASSERT_FALSE(HasFatalFailure());
    // Queries until the file can take no more (an addition may still fit in
    // its last page; once one does not, the file is written whole, which
    // fails), and some wait in memory alone.
    ASSERT_TRUE(waitUntil(60s, [&] {
        askSome(20);
        return proxyLogLinesWith("The queries waiting for stats.db cannot be kept in") == 1 && inMemoryAlone() > 0;
    }, 10ms)) << test::readText(dir / "proxy.log");
    askSome(100);
    int64_t inFile = 0, alone = 0;
    ASSERT_TRUE(waitUntil(30s, [&] {
        inFile = inHeldFile();
        alone = inMemoryAlone();
        return recordedBefore + inFile + alone == queriesSent;
    }, 50ms)) << inFile << " in the file and " << alone << " in memory of " << queriesSent - recordedBefore;
    const int64_t sentBeforeTheStop = queriesSent;
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    const std::string log = test::readText(dir / "proxy.log");
    const std::regex said(
        R"((\d+) queries could not be written to stats.db before the stop \(.*\): (\d+) of them are kept in (\S+) for )"
        R"(the next start, the other (\d+) waited in memory alone and could not be added to it \(.*\): they are not )"
        R"(counted)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, said)) << log;
    EXPECT_EQ(std::stoll(match[1]), inFile + alone);
    EXPECT_EQ(std::stoll(match[2]), inFile);
    EXPECT_EQ(match[3].str(), (support / shared::HeldQueriesFile::fileName).string());
    EXPECT_EQ(std::stoll(match[4]), alone);
    EXPECT_EQ(inHeldFile(), inFile) << "the file lost what it held";
    EXPECT_EQ(inMemoryAlone(), 0) << "said by the stop, not to be said again";

    // The lock let go and room again: the next start counts what the file
    // held and says nothing more.
    writer->execute("COMMIT");
    writer.reset();
    std::filesystem::remove(filler);
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil(60s, [&] { return recorded() + alone == queriesSent; }, 50ms))
        << recorded() << " counted, " << alone << " said lost, " << queriesSent << " answered";
    EXPECT_TRUE(waitUntil(60s, [&] { return !std::filesystem::exists(support / shared::HeldQueriesFile::fileName); }));
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    EXPECT_EQ(proxyLogLinesWith("answered before this start are not counted"), 0u);
    EXPECT_EQ(proxyLogLinesWith("before the stop"), 1u);
    EXPECT_EQ(recorded() + alone, queriesSent);
    std::cout << "[ figures  ] stopped on a full disk under another process's lock: " << sentBeforeTheStop
              << " answered, " << recordedBefore << " counted before the lock, " << inFile
              << " in the held-queries file, " << alone << " in memory alone (said lost); counted after the next start: "
              << recorded() << "\n";
}

// The daemon's very first start on a full support folder: config.json cannot
// be written, and the daemon keeps trying; once there is room it is written
// with filtering on and announced, so that the running proxy, started on a
// machine with no settings at all, blocks the list's names, and the daemon
// reports filtering on. The room's return itself sets the attempt off: its
// every-so-often attempt is put a day away here, and while the disk stays
// full the daemon does not try again and again.
TEST_F(FaultFullDiskTest, AFirstStartOnAFullDiskWritesConfigJsonOnceThereIsRoom) {
    ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
    upstream.addA("blocked.example", {192, 0, 2, 41}, 300);
    fill();
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon({"--first-check-delay", "86400", "--updater-base-url", "https://127.0.0.1:1",
                                         "--system-bus", "unix:path=" + dir.file("no-system-bus"),
                                         "--first-config-retry", "86400"}));
    ASSERT_TRUE(waitUntil(30s, [&] { return daemonLog().find("Failed to write the first config.json") != std::string::npos; }))
        << daemonLog();
    EXPECT_FALSE(std::filesystem::exists(support / "config.json"));
    EXPECT_EQ(ctl({"getStatus"}).value("filteringEnabled", true), false) << "no settings file at all yet";

    std::filesystem::remove(filler);
    EXPECT_TRUE(answersBlocked("blocked.example", pickUpLimit)) << "the running proxy did not follow";
    EXPECT_EQ(readJson(support / "config.json").value("filteringEnabled", false), true);
    EXPECT_EQ(ctl({"getStatus"}).value("filteringEnabled", false), true);
    const std::string log = daemonLog();
    std::smatch written;
    ASSERT_TRUE(std::regex_search(log, written,
                                  std::regex("A fresh installation: wrote config.json with filtering on after ([0-9]+) "
                                             "failed attempts")))
        << log;
    EXPECT_LE(std::stoi(written[1]), 3) << "tried again and again on a full disk";
    const std::string failed = "Failed to write the first config.json";
    EXPECT_EQ(log.find(failed, log.find(failed) + 1), std::string::npos) << "said once: " << log;
    EXPECT_TRUE(daemon.running());
}

// A daemon restarted while the disk stays full: the pause it held in memory
// (the record could not be written) holds after each restart, and the count
// stays where it was, not that of the older record on disk. Once there
// is room the record is written, the copy kept for restarts goes, and a
// restart reads the pause from the record.
TEST_F(FaultFullDiskTest, PinPausesThatCannotBeWrittenOutliveDaemonRestarts) {
    const std::string pin = "4321";
    const std::vector<std::string> options = {"--first-check-delay", "86400", "--updater-base-url",
                                              "https://127.0.0.1:1", "--system-bus",
                                              "unix:path=" + dir.file("no-system-bus")};
    // Nine wrong PINs of this account (root) already: the tenth starts the longest pause.
    const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    test::writeText(support / "pin-attempts.json",
                    R"({"accounts": {"0": {"failedAttempts": 9, "lastFailure": )" + std::to_string(now) + "}}}");
    ASSERT_NO_FATAL_FAILURE(startDaemon(options));
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);
    ASSERT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
    fill();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(ctl({"setUserBlocklist", "[]", "0000"}).value("message", ""), "Invalid PIN");
    EXPECT_NE(daemonLog().find("PIN entered wrong 10 times by uid 0; its PIN checks paused for 900 seconds"),
              std::string::npos) << daemonLog();
    EXPECT_NE(daemonLog().find("Failed to save PIN attempt state: "), std::string::npos) << daemonLog();
    // The right PIN waits, the rest of the fifteen minutes.
    auto expectPaused = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const json reply = ctl({"setUserBlocklist", "[]", pin});
        const std::string message = reply.value("message", "");
        const std::string paused = "Too many incorrect PIN attempts. Try again in ";
        ASSERT_EQ(message.rfind(paused, 0), 0u) << "the right PIN was checked: " << reply.dump();
        EXPECT_GT(std::atoi(message.c_str() + paused.size()), 600) << message;
    };
    expectPaused("before a restart");
    for (const char* restart : {"after a restart", "after another restart, with no PIN checked since the last"}) {
        ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
        ASSERT_NO_FATAL_FAILURE(startDaemon(options));
        expectPaused(restart);
    }
    EXPECT_NE(daemonLog().find("Took the PIN pauses held in "), std::string::npos) << daemonLog();

    std::filesystem::remove(filler);
    expectPaused("once there is room");
    EXPECT_FALSE(std::filesystem::exists(run / "pin-attempts.held.json"));
    EXPECT_EQ(readJson(support / "pin-attempts.json")["accounts"]["0"].value("failedAttempts", 0), 10)
        << "the count began again";
    ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0));
    ASSERT_NO_FATAL_FAILURE(startDaemon(options));
    expectPaused("after a restart with room");
    EXPECT_TRUE(daemon.running());
}

// The same small tmpfs, made read-only before the proxy starts.
using FaultReadOnlyDiskTest = FaultFullDiskTest;

TEST_F(FaultReadOnlyDiskTest, AReadOnlySupportFolderAnswersEveryQueryAndKeepsTheLogShort) {
    ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
    std::ofstream(support / "config.json")
        << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
        << R"( "blockResponseType": "zeroIP", "logBufferSize": 10, "logFlushInterval": 0.2})";
    for (int i = 1; i <= 4; ++i) upstream.addA("site" + std::to_string(i) + ".example", {192, 0, 2, uint8_t(i)}, 300);
    ASSERT_EQ(::mount("tmpfs", support.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0)
        << std::strerror(errno);

    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    const std::string logBefore = test::readText(dir / "proxy.log");
    const size_t linesBefore = size_t(std::count(logBefore.begin(), logBefore.end(), '\n'));
    int answered = 0;
    int blocked = 0;
    // About five seconds of queries: some twenty-five flushes that cannot be written.
    const auto until = std::chrono::steady_clock::now() + 5s;
    int asked = 0;
    while (std::chrono::steady_clock::now() < until || asked < 30) {
        const std::string answer =
            ask(asked % 3 == 0 ? "blocked.example" : "site" + std::to_string(1 + asked % 4) + ".example");
        answered += answer != "timeout";
        blocked += answer == "0.0.0.0";
        ++asked;
    }
    EXPECT_EQ(answered, asked);
    EXPECT_EQ(blocked, (asked + 2) / 3) << "protection changed";
    EXPECT_TRUE(proxy.running()) << "the proxy ended";
    const std::string log = test::readText(dir / "proxy.log");
    const size_t added = size_t(std::count(log.begin(), log.end(), '\n')) - linesBefore;
    EXPECT_LE(added, 30u) << log;
}

}  // namespace
}  // namespace ferrow::e2e
