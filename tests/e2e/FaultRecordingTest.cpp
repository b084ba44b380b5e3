// What the DNS proxy records while stats.db, its -shm file or the query log
// are in someone else's hands: another writer's long transaction, a member of
// the support folder's group holding SQLite's locks on stats.db-shm, a file
// replaced by a directory. Queries are answered throughout, the counts come
// out exact once the file can be written again, the WAL stays bounded, and
// each stop and return is one log line. Also the DNS-to-IP map: of two
// answers for one address, the longer-lived one decides how long it is known.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "StackFixture.h"
#include "TestBlocklist.h"
#include "shared/DNSIPMapReader.h"
#include "shared/HeldQueriesFile.h"
#include "shared/QueryLogRing.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteStatement.h"
#include "shared/StatsDatabase.h"
#include "support/QuietLogger.h"

namespace ferrow::e2e {
namespace {

constexpr gid_t recordingGroup = 65534;  // nogroup: the support folder's group here
constexpr uid_t recordingMember = 65534;  // nobody

// A process of a member of the folder's group holding shared locks on bytes
// of stats.db-shm, opened read-only as that member may, until release().
class ShmLockHolder {
public:
    ShmLockHolder(const std::filesystem::path& shm, off_t first, off_t count) {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            char result = 'x';
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(recordingGroup) != 0 ||
                                     ::setuid(recordingMember) != 0)) {
                result = 'u';
            }
            const int fd = result == 'x' ? ::open(shm.c_str(), O_RDONLY | O_CLOEXEC) : -1;
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = first;
            lock.l_len = count;
            // The writer may hold a byte for a moment: try again shortly.
            for (int attempt = 0; fd >= 0 && result == 'x' && attempt < 2500; ++attempt) {
                if (::fcntl(fd, F_SETLK, &lock) == 0) {
                    result = 'y';
                } else {
                    ::usleep(2000);
                }
            }
            if (::write(ready[1], &result, 1) != 1) ::_exit(1);
            char unused;
            while (::read(hold[0], &unused, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        holdFd_ = hold[1];
        char result = 0;
        if (::read(ready[0], &result, 1) != 1) result = 0;
        ::close(ready[0]);
        locked_ = result == 'y';
    }
    ~ShmLockHolder() { release(); }
    ShmLockHolder(const ShmLockHolder&) = delete;
    ShmLockHolder& operator=(const ShmLockHolder&) = delete;

    bool locked() const { return locked_; }
    void release() {
        if (holdFd_ >= 0) ::close(holdFd_);
        holdFd_ = -1;
        if (pid_ > 0) test::waitForChild(pid_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int holdFd_ = -1;
    bool locked_ = false;
};

struct FaultRecordingTest : StackFixture {
    // The units' TimeoutStopSec: past it the service manager kills the proxy.
    static constexpr auto unitStopLimit = 10s;
    std::filesystem::path database = support / shared::StatsDatabase::fileName;
    std::filesystem::path wal = database.string() + "-wal";
    std::filesystem::path shm = database.string() + "-shm";

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        // Placed as installed: its recording runs in the idle class, which
        // busy CPUs leave without a turn unless the unit's weight gives its
        // group one. Unplaced, busy loops decide it: skipped.
        if (!test::CpuGroup::available()) GTEST_SKIP() << test::CpuGroup::unavailableReason();
        proxyGroup.emplace("ferrow-recording-" + std::to_string(::getpid()),
                           test::CpuGroup::unitWeight(PROXY_UNIT_PATH));
        ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
        std::ofstream(support / "config.json")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
            << R"( "blockResponseType": "zeroIP", "logBufferSize": 10, "logFlushInterval": 0.2,)"
            << R"( "maxAllowedResponseTTL": 3600})";
        for (int i = 1; i <= 4; ++i) upstream.addA("site" + std::to_string(i) + ".example", {192, 0, 2, uint8_t(i)}, 300);
    }

    // The counts in stats.db, as the application reads them.
    int64_t recordedQueries() {
        shared::StatsDatabase reader(support, test::quietLogger(), std::chrono::system_clock::now,
                                     shared::StatsDatabase::defaultQueryLogRowLimit,
                                     shared::StatsDatabase::Role::reader);
        int64_t total = 0;
        for (const auto& hour : reader.getHourlyStats(48)) total += hour.stats.totalQueries;
        return total;
    }
    // Whether the queries sent since `sentBefore` reach stats.db, on top of `recordedBefore`.
    bool recordsEverything(int64_t sentBefore = 0, int64_t recordedBefore = 0) {
        return waitUntil(30s, [&] { return recordedQueries() - recordedBefore == queriesSent - sentBefore; }, 100ms);
    }

    std::string proxyLog() { return test::readText(dir / "proxy.log"); }
    static size_t linesWith(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    // Whether the proxy's stats.db thread sleeps in a wait for another
    // connection's lock (SQLite's busy handler is the only place it sleeps;
    // idle, it waits on a futex).
    bool statsDbWriteWaitsForALock() {
        std::error_code error;
        const auto tasks = std::filesystem::path("/proc") / std::to_string(proxy.pid()) / "task";
        const std::string name = std::string(shared::StatsDatabase::queueLabel).substr(0, 15) + "\n";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            if (test::readText(task.path() / "comm") != name) continue;
            const std::string call = test::readText(task.path() / "syscall");
            // nanosleep, clock_nanosleep
            return call.rfind("35 ", 0) == 0 || call.rfind("230 ", 0) == 0;
        }
        return false;
    }

    static int64_t sizeOf(const std::filesystem::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    }

    // The proxy started and its first queries counted, then another
    // writer's transaction on stats.db, held until the writer goes; null
    // (and a failure) when that could not be done.
    std::unique_ptr<shared::SqliteDatabase> holdStatsDbOnceCounted() {
        startProxy();
        if (HasFatalFailure()) return nullptr;
        askFor(300ms);
        EXPECT_TRUE(recordsEverything()) << recordedQueries() << " of " << queriesSent;
        if (HasFailure()) return nullptr;
        auto writer = std::make_unique<shared::SqliteDatabase>(database, shared::SqliteDatabase::Mode::readWrite);
        writer->execute("BEGIN IMMEDIATE");
        return writer;
    }

    // The writer lets stats.db go; the next start counts every query and
    // removes the held-queries file.
    void letGoAndStartAgain(std::unique_ptr<shared::SqliteDatabase>& writer) {
        writer->execute("COMMIT");
        writer.reset();
        startProxy();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(recordsEverything()) << recordedQueries() << " of " << queriesSent;
        // The file goes once all of it is written, its rows and names too:
        // on a busy CPU after the take-over's first second, as urgent work.
        EXPECT_TRUE(waitUntil(60s, [&] { return !std::filesystem::exists(support / shared::HeldQueriesFile::fileName); }));
    }

    // Queries for about `duration`, blocked and allowed in turn; how many were answered.
    int askFor(Clock::duration duration) {
        int answered = 0;
        const auto until = Clock::now() + duration;
        for (int i = 0; Clock::now() < until; ++i) {
            answered += ask(i % 2 == 0 ? "blocked.example" : "site" + std::to_string(1 + i % 4) + ".example") !=
                        "timeout";
        }
        return answered;
    }
};

// Another process keeps the proxy from writing stats.db for longer than a
// write waits for a lock: a writer's transaction, or a member of the folder's
// group holding shared locks on stats.db-shm (on the read marks, which keeps
// the WAL from being checkpointed, here already past its limit; or on the
// write lock). Every query is answered and, once the file is free, counted;
// the WAL does not grow meanwhile; stopping and resuming are one line each.
TEST_F(FaultRecordingTest, AnotherProcessHoldingStatsDbNeitherLosesCountsNorGrowsTheWal) {
    if (::geteuid() == 0) {
        // The folders as installed: the member may look into them.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(support.c_str(), 0, recordingGroup), 0);
        ASSERT_EQ(::chmod(support.c_str(), 0755), 0);
    }
    enum class Holder { writerTransaction, readMarks, writeLock };
    struct Case {
        const char* name;
        Holder holder;
        Clock::duration held;
    };
    const Case cases[] = {
        {"another writer's transaction", Holder::writerTransaction, 7s},
        {"a member's read locks, the WAL past its limit", Holder::readMarks, 4s},
        {"a member's lock on the write lock", Holder::writeLock, 7s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A proxy of its own: the log holds back a line said again within 30 s.
        const int64_t sentAtStart = queriesSent;
        const int64_t recordedAtStart = recordedQueries();
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        askFor(300ms);
        ASSERT_TRUE(recordsEverything(sentAtStart, recordedAtStart));
        const std::string logBefore = proxyLog();
        std::unique_ptr<shared::SqliteDatabase> writer;
        std::unique_ptr<ShmLockHolder> locks;
        int64_t walAtStart = 0;
        switch (c.holder) {
            case Holder::writerTransaction:
                writer = std::make_unique<shared::SqliteDatabase>(database, shared::SqliteDatabase::Mode::readWrite);
                writer->execute("BEGIN IMMEDIATE");
                break;
            case Holder::readMarks: {
                // From an empty WAL, so that its size shows what is written.
                shared::SqliteDatabase filler(database, shared::SqliteDatabase::Mode::readWrite);
                filler.execute("PRAGMA wal_checkpoint(TRUNCATE)");
                ASSERT_EQ(sizeOf(wal), 0);
                // SQLite's read-mark locks: bytes 123 to 127 of the -shm file.
                locks = std::make_unique<ShmLockHolder>(shm, 123, 5);
                ASSERT_TRUE(locks->locked());
                // The WAL grows past its limit under them (another writer here, to be quick).
                filler.execute("CREATE TABLE IF NOT EXISTS test_filler (body BLOB)");
                filler.immediateTransaction([&] {
                    for (int i = 0; i < 600; ++i) filler.execute("INSERT INTO test_filler VALUES (randomblob(16000))");
                });
                ASSERT_GT(sizeOf(wal), shared::StatsDatabase::walLimitBytes);
                break;
            }
            case Holder::writeLock:
                locks = std::make_unique<ShmLockHolder>(shm, 120, 1);
                ASSERT_TRUE(locks->locked());
                break;
        }
        walAtStart = sizeOf(wal);

        const int64_t sentBefore = queriesSent;
        const int answered = askFor(c.held);
        EXPECT_EQ(answered, queriesSent - sentBefore) << "every query is answered";
        const int64_t walAtEnd = sizeOf(wal);
        // One batch may have waited for the lock with the WAL still below its limit.
        EXPECT_LE(walAtEnd, std::max<int64_t>(walAtStart, shared::StatsDatabase::walLimitBytes) + (2 << 20))
            << "the WAL grew from " << walAtStart << " to " << walAtEnd;
        EXPECT_TRUE(waitUntil(10s, [&] {
            return linesWith(proxyLog().substr(logBefore.size()), "Writing to stats.db stopped") == 1;
        })) << proxyLog().substr(logBefore.size());

        if (writer) writer->execute("COMMIT");
        writer.reset();
        if (locks) locks->release();
        askFor(300ms);
        EXPECT_TRUE(recordsEverything(sentAtStart, recordedAtStart))
            << recordedQueries() - recordedAtStart << " of " << queriesSent - sentAtStart;
        EXPECT_TRUE(waitUntil(10s, [&] {
            return linesWith(proxyLog().substr(logBefore.size()), "Writing to stats.db resumed") == 1;
        }));
        const std::string added = proxyLog().substr(logBefore.size());
        EXPECT_EQ(linesWith(added, "Writing to stats.db stopped"), 1u) << added;
        EXPECT_EQ(linesWith(added, "Writing to stats.db resumed"), 1u) << added;
        EXPECT_LE(sizeOf(wal), shared::StatsDatabase::walLimitBytes);
        EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    }
}

// The proxy stops, three times in a row, while another writer holds
// stats.db past the stop's wait for its locks: each stop still ends within
// the time the service manager gives it, and the queries it could not write
// go to a file beside stats.db (0600), those of the stops before merged
// into its first part, which the next start writes into stats.db, once, and
// removes.
TEST_F(FaultRecordingTest, AStopWhileAnotherProcessHoldsStatsDbKeepsItsCountsForTheNextStart) {
    auto writer = holdStatsDbOnceCounted();
    ASSERT_TRUE(writer);
    const int64_t recordedBefore = recordedQueries();
    const auto held = support / shared::HeldQueriesFile::fileName;
    constexpr int stops = 3;
    std::string stopTimes;
    std::vector<std::string> earlierIds;
    for (int stop = 1; stop <= stops; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        if (stop > 1) {
            startProxy();
            ASSERT_FALSE(HasFatalFailure());
        }
        const int64_t sentBefore = queriesSent;
        const int answered = askFor(1s);
        EXPECT_EQ(answered, queriesSent - sentBefore);
        const auto signalled = Clock::now();
        EXPECT_EQ(proxy.terminate(unitStopLimit), std::optional<int>(0)) << "not ended within the unit's TimeoutStopSec";
        stopTimes += (stop > 1 ? ", " : "") +
                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count());
        struct stat info {};
        ASSERT_EQ(::stat(held.c_str(), &info), 0) << proxyLog();
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        shared::HeldQueriesFile::Reader reader(held);
        ASSERT_EQ(reader.state(), shared::HeldQueriesFile::State::ok) << reader.error();
        ASSERT_GE(reader.parts().size(), 1u);
        // The earlier stops' parts merged into this run's first part (the
        // parts after it are what this run added to the file as it went).
        const auto& first = reader.parts()[0].ids;
        for (const auto& id : earlierIds) {
            EXPECT_NE(std::find(first.begin(), first.end(), id), first.end()) << "an earlier stop's part not merged";
        }
        EXPECT_GE(first.size(), earlierIds.size() + 1);
        earlierIds.clear();
        for (const auto& part : reader.parts()) earlierIds.insert(earlierIds.end(), part.ids.begin(), part.ids.end());
    }
    EXPECT_EQ(linesWith(proxyLog(), "queries could not be written to stats.db before the stop"), size_t(stops))
        << proxyLog();
    EXPECT_EQ(linesWith(proxyLog(), "for the next start"), size_t(stops));
    const int64_t recordedAtStop = recordedQueries();
    EXPECT_EQ(recordedAtStop, recordedBefore);
    letGoAndStartAgain(writer);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(linesWith(proxyLog(), "kept at the last stop to stats.db"), 1u) << proxyLog();
    // Counted once: a stop and a start more change nothing.
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(recordsEverything());
    std::cout << "[ figures  ] sent " << queriesSent << ", recorded before the lock " << recordedBefore
              << ", at the stops under the lock " << recordedAtStop << ", after the next start "
              << recordedQueries() << "; the stops under the lock took " << stopTimes << " ms\n";
}

// The proxy killed (SIGKILL) while another writer holds stats.db, once the
// file beside it holds every query answered: with no stop at all, and at the
// stop (the service manager kills past its time), where a write waiting for
// the lock when the stop begins gives up at once, so that the file is whole
// long before the stop's own wait ends. The next start counts each query once.
TEST_F(FaultRecordingTest, AKillWhileAnotherProcessHoldsStatsDbLosesNoQuery) {
    enum class Kill { whileRunning, inTheStop, inTheStopWhileAWriteWaits };
    struct Case {
        const char* name;
        Kill kill;
    };
    const Case cases[] = {
        {"killed while it runs", Kill::whileRunning},
        {"killed in the stop, writes held for a while", Kill::inTheStop},
        {"killed in the stop, the lock taken as a write was due", Kill::inTheStopWhileAWriteWaits},
    };
    const auto held = support / shared::HeldQueriesFile::fileName;
    // The queries the held-queries file holds.
    auto inHeldFile = [&] {
        shared::HeldQueriesFile::Reader reader(held);
        int64_t queries = 0;
        if (reader.state() == shared::HeldQueriesFile::State::ok) {
            for (const auto& part : reader.parts()) queries += part.queries;
        }
        return queries;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logBefore = proxyLog().size();
        auto logSince = [&] { return proxyLog().substr(logBefore); };
        auto writer = holdStatsDbOnceCounted();
        ASSERT_TRUE(writer);
        const int64_t recordedBefore = recordedQueries();
        if (c.kill == Kill::inTheStopWhileAWriteWaits) {
            // A flush comes within its interval (0.2 s here) and waits for the lock.
            ASSERT_TRUE(waitUntil(20s, [&] {
                askFor(20ms);
                return statsDbWriteWaitsForALock();
            }, 1ms)) << "no write waited for the lock";
        } else {
            // Queries until the proxy holds them, and some more.
            ASSERT_TRUE(waitUntil(30s, [&] {
                askFor(100ms);
                return linesWith(logSince(), "Writing to stats.db stopped") == 1;
            })) << logSince();
            askFor(300ms);
        }
        if (c.kill != Kill::whileRunning) {
            ASSERT_EQ(::kill(proxy.pid(), SIGTERM), 0);
        }
        // The moment to kill: every query answered is in the file, the proxy
        // still running (its stop waits up to 4 s for the lock).
        const int64_t answered = queriesSent - recordedBefore;
        EXPECT_TRUE(waitUntil(20s, [&] { return inHeldFile() == answered || !proxy.running(); }, 5ms));
        ASSERT_TRUE(proxy.running()) << "it ended before its queries were in the file: " << inHeldFile() << " of "
                                     << answered << "\n" << logSince();
        EXPECT_EQ(linesWith(logSince(), "before the stop"), 0u) << "the stop's wait was over: " << logSince();
        proxy.kill();
        EXPECT_EQ(inHeldFile(), answered);
        EXPECT_EQ(recordedQueries(), recordedBefore);
        letGoAndStartAgain(writer);
        ASSERT_FALSE(HasFatalFailure());
        // Counted once: a stop and a start more change nothing.
        EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
        EXPECT_FALSE(std::filesystem::exists(held));
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(recordsEverything()) << recordedQueries() << " of " << queriesSent;
        EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    }
}

// The proxy killed (SIGKILL) 1.5 s and 4 s after another process took
// stats.db's lock, while queries go on: what was answered more than about a
// second before the kill is in the file beside stats.db (a batch goes there
// once it has waited half a second for the lock, the batches after it added
// to the file within a quarter of a second each). The next start counts the file
// once. On a machine so busy that the first batch is not on disk by then, the
// kill waits for it, and how late it comes is added to that second.
TEST_F(FaultRecordingTest, AKillSecondsIntoAnotherProcesssLockLosesAtMostAboutASecond) {
    const auto held = support / shared::HeldQueriesFile::fileName;
    for (const auto into : {1500ms, 4000ms}) {
        SCOPED_TRACE(std::to_string(into.count()) + " ms into the lock");
        // A proxy of its own, its queries counted, then the lock.
        const int64_t sentAtStart = queriesSent, recordedAtStart = recordedQueries();
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        askFor(300ms);
        ASSERT_TRUE(recordsEverything(sentAtStart, recordedAtStart));
        auto writer = std::make_unique<shared::SqliteDatabase>(database, shared::SqliteDatabase::Mode::readWrite);
        writer->execute("BEGIN IMMEDIATE");
        const int64_t recordedBefore = recordedQueries();
        const auto locked = Clock::now();
        std::vector<Clock::time_point> answeredAt;
        int timeouts = 0;
        // The kill comes `into` the lock, or on a machine too busy to have
        // put the first batch on disk by then, once it has (queries go on
        // meanwhile); that lateness widens the second the kill may take.
        std::optional<Clock::time_point> onDisk;
        for (int i = 0; Clock::now() < locked + into || (!onDisk && Clock::now() < locked + 20s); ++i) {
            if (ask(i % 2 == 0 ? "blocked.example" : "site" + std::to_string(1 + i % 4) + ".example") == "timeout") {
                ++timeouts;
            } else {
                answeredAt.push_back(Clock::now());
            }
            if (!onDisk && std::filesystem::exists(held)) onDisk = Clock::now();
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(timeouts, 0);
        ASSERT_TRUE(onDisk) << proxyLog();
        // A batch waits half a second for the lock, then goes to the file:
        // a loaded sanitizer build takes up to a few times that.
        EXPECT_LT(*onDisk - locked, 3s) << "the first batch held reached the file late";
        // Before the kill: a sanitizer build takes a while to end.
        const auto killed = Clock::now();
        const auto late = std::max<Clock::duration>(killed - (locked + into), Clock::duration::zero());
        proxy.kill();
        shared::HeldQueriesFile::Reader reader(held);
        ASSERT_EQ(reader.state(), shared::HeldQueriesFile::State::ok) << reader.error();
        int64_t kept = 0;
        for (const auto& part : reader.parts()) kept += part.queries;
        const int64_t answered = static_cast<int64_t>(answeredAt.size());
        const int64_t lost = answered - kept;
        auto answeredWithin = [&](Clock::duration last) {
            return std::count_if(answeredAt.begin(), answeredAt.end(), [&](auto at) { return at > killed - last; });
        };
        EXPECT_GE(lost, 0);
        EXPECT_LE(lost, answeredWithin(1500ms + late)) << "more than about a second of answers lost";
        const double lostSeconds =
            lost <= 0 ? 0.0
                      : std::chrono::duration<double>(killed - answeredAt[static_cast<size_t>(answered - lost)]).count();
        std::cout << "[ figures  ] killed " << into.count() << " ms into the lock (the first batch in the file "
                  << std::chrono::duration<double>(*onDisk - locked).count() << " s in, the kill "
                  << std::chrono::duration<double>(late).count() << " s late): " << answered << " answered, "
                  << kept << " in the file, " << lost << " lost (the last " << lostSeconds << " s)\n";
        EXPECT_EQ(recordedQueries(), recordedBefore);

        // Counted once at the next start.
        writer->execute("COMMIT");
        writer.reset();
        const int64_t sentAtRestart = queriesSent;
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil(60s, [&] { return !std::filesystem::exists(held); }));
        EXPECT_TRUE(waitUntil(30s, [&] {
            return recordedQueries() == recordedBefore + kept + (queriesSent - sentAtRestart);
        }, 100ms)) << recordedQueries() << " of " << recordedBefore + kept + (queriesSent - sentAtRestart);
        EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    }
}

// The proxy killed (SIGKILL) again and again, under another process's lock on
// stats.db and without one, while it answers allowed names and more distinct
// blocked names than go with each batch (so that they wait for their
// interval): what it counted and had not written to the query log or the
// top-blocked names when it died is said at the next start. Query-log rows
// and the losses said add up to the counts, the top-blocked counts and the
// losses said to the blocked count; a start and a stop more change nothing.
TEST_F(FaultRecordingTest, KillsSayExactlyWhatTheQueryLogAndTheTopBlockedNamesLost) {
    constexpr int blockedNames = 1500;
    {
        std::ofstream exact(dir / "exact.txt");
        exact << "blocked.example adsTrackersPro\n";
        for (int i = 0; i < blockedNames; ++i) exact << "b" << i << ".example adsTrackersPro\n";
    }
    ASSERT_EQ(test::waitForChild(test::spawnProgram(
                  {V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact", dir.file("exact.txt"),
                   "-o", (support / "blocklist-v4.bin").string(), "--manifest",
                   (support / "blocklist-v4-manifest.json").string()})),
              0);
    // At most 4 000 queries a second: a lock's rows stay within what the held
    // batches keep (past it, rows left out of memory may still be in the
    // held-queries file a kill leaves, and the next start writes them).
    int next = 0;
    auto askMix = [&](Clock::duration duration) {
        const auto began = Clock::now();
        for (int asked = 0; Clock::now() < began + duration; ++next, ++asked) {
            ask(next % 2 == 0 ? "b" + std::to_string((next / 2) % blockedNames) + ".example"
                              : "site" + std::to_string(1 + next % 4) + ".example");
            std::this_thread::sleep_until(began + asked * 250us);
        }
    };
    struct Figures {
        int64_t counted = 0, blocked = 0, rows = 0, topBlocked = 0;
    };
    auto figures = [&] {
        Figures f;
        shared::SqliteDatabase db(database, shared::SqliteDatabase::Mode::readOnly);
        auto one = [&](const std::string& sql, int column = 0) {
            return db.withStatement(sql, [&](shared::SqliteStatement& s) { return s.step() ? s.columnInt64(column) : -1; });
        };
        const std::string hours = "SELECT COALESCE(SUM(total_queries), 0), COALESCE(SUM(blocked_queries), 0) FROM hourly_stats";
        f.counted = one(hours, 0);
        f.blocked = one(hours, 1);
        // Every row written, those the query log's bound let go since included.
        f.rows = one("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'query_log'");
        f.topBlocked = one("SELECT COALESCE(SUM(count), 0) FROM top_blocked");
        return f;
    };
    // The losses the proxy's log says: rows, and blocked names' counts.
    struct Said {
        int64_t rows = 0, names = 0, withoutEntry = 0;
    };
    auto said = [&] {
        Said total;
        std::istringstream lines(proxyLog());
        const std::regex settled(R"((\d+) queries counted before this start got no log entry, and (\d+) blocked ones)");
        const std::regex unlogged(R"((\d+) (more )?queries counted without a log entry)");
        std::smatch match;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, match, settled)) {
                total.rows += std::stoll(match[1]);
                total.names += std::stoll(match[2]);
            } else if (std::regex_search(line, match, unlogged)) {
                total.withoutEntry += std::stoll(match[1]);
            }
        }
        return total;
    };
    const auto held = support / shared::HeldQueriesFile::fileName;
    struct Round {
        const char* name;
        bool locked;
        Clock::duration into;
    };
    const Round rounds[] = {
        {"under the lock, 0.5 s in", true, 500ms}, {"without a lock", false, 1500ms},
        {"under the lock, 3 s in", true, 3s},      {"under the lock, 1.5 s in", true, 1500ms},
        {"without a lock, soon", false, 400ms},    {"under the lock, 6 s in", true, 6s},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.name);
        startProxy();
        ASSERT_FALSE(HasFatalFailure());
        askMix(300ms);
        std::unique_ptr<shared::SqliteDatabase> writer;
        if (round.locked) {
            writer = std::make_unique<shared::SqliteDatabase>(database, shared::SqliteDatabase::Mode::readWrite);
            writer->execute("BEGIN IMMEDIATE");
        }
        askMix(round.into);
        proxy.kill();
        if (writer) writer->execute("COMMIT");
    }
    // The last start adds what the file keeps and settles what the runs before
    // it owe; the start after it what that one's stop left owed (the names of
    // queries it counted without a log entry).
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    askMix(300ms);
    EXPECT_TRUE(waitUntil(60s, [&] { return !std::filesystem::exists(held); })) << proxyLog();
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    const Figures after = figures();
    const Said lost = said();
    std::cout << "[ figures  ] " << std::size(rounds) << " kills: " << queriesSent << " sent, " << after.counted
              << " counted, " << after.rows << " query-log rows, " << lost.rows
              << " said to have no log entry at a start (" << lost.withoutEntry << " while running); "
              << after.blocked << " blocked, " << after.topBlocked << " in the top-blocked names, " << lost.names
              << " said to have no count there\n";
    EXPECT_LE(after.counted, queriesSent) << "counted twice";
    EXPECT_EQ(after.rows + lost.rows + lost.withoutEntry, after.counted);
    EXPECT_EQ(after.topBlocked + lost.names, after.blocked);
    // Names wait for their interval, so kills usually leave some unwritten
    // (and say so); a quick machine may have written them all first: the
    // sums above hold either way.
    if (lost.names == 0) std::cout << "[ figures  ] the kills left no top-blocked name unwritten\n";

    // Nothing more to add or say: a start counts and logs its own queries alone.
    const int64_t sentBefore = queriesSent;
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    const Figures again = figures();
    const Said lostAgain = said();
    EXPECT_EQ(again.counted, after.counted + (queriesSent - sentBefore));
    EXPECT_EQ(again.rows, after.rows + (queriesSent - sentBefore));
    EXPECT_EQ(again.topBlocked, after.topBlocked);
    EXPECT_EQ(lostAgain.rows, lost.rows);
    EXPECT_EQ(lostAgain.names, lost.names);
    EXPECT_EQ(lostAgain.withoutEntry, lost.withoutEntry);
}

// stats.db and the query log replaced by directories: answering goes on, the
// query log's loss is logged, and once regular files are back the proxy writes
// them again, the queries counted meanwhile included.
TEST_F(FaultRecordingTest, FilesReplacedByDirectoriesAreLoggedAndFollowedOnceFilesAreBack) {
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    askFor(300ms);
    ASSERT_TRUE(recordsEverything()) << recordedQueries() << " of " << queriesSent;
    const auto ring = support / shared::QueryLogRing::fileName;
    // The query log follows the counts.
    ASSERT_TRUE(waitUntil(10s, [&] { return std::filesystem::exists(ring); }));

    const std::string logBefore = proxyLog();
    const int64_t sentBefore = queriesSent;
    for (const auto& path : {database, wal, shm, ring}) std::filesystem::remove(path);
    std::filesystem::create_directory(database);
    std::filesystem::create_directory(ring);
    // Past a second: the ring's writer looks at its path once a second.
    const int answered = askFor(2500ms);
    EXPECT_EQ(answered, queriesSent - sentBefore);
    EXPECT_TRUE(waitUntil(10s, [&] {
        const std::string added = proxyLog().substr(logBefore.size());
        return linesWith(added, "Writing to stats.db stopped") == 1 && linesWith(added, "The query log is off") == 1;
    })) << proxyLog().substr(logBefore.size());

    // Regular files are back: an empty stats.db, and room for the ring.
    std::filesystem::remove(database);
    std::filesystem::remove(ring);
    std::ofstream(database).close();
    ::chmod(database.c_str(), 0640);
    EXPECT_TRUE(recordsEverything(sentBefore)) << recordedQueries() << " of " << queriesSent - sentBefore;
    EXPECT_TRUE(waitUntil(30s, [&] {
        ask("site1.example");
        return linesWith(proxyLog().substr(logBefore.size()), "The query log is on again") == 1;
    }, 200ms)) << proxyLog().substr(logBefore.size());
    EXPECT_TRUE(recordsEverything(sentBefore));
    EXPECT_TRUE(waitUntil(10s, [&] {
        return linesWith(proxyLog().substr(logBefore.size()), "Writing to stats.db resumed") == 1;
    }));
    const std::string added = proxyLog().substr(logBefore.size());
    EXPECT_EQ(linesWith(added, "Writing to stats.db stopped"), 1u) << added;
    EXPECT_EQ(linesWith(added, "Writing to stats.db resumed"), 1u) << added;
    EXPECT_TRUE(proxy.running());
}

// An upstream answers with TTL 60, then (for another cache variant of the
// query) with TTL 3600: the map keeps the address for the longer life.
TEST_F(FaultRecordingTest, AnAddressIsKnownForTheLongerLifeOfTwoAnswers) {
    startProxy();
    ASSERT_FALSE(HasFatalFailure());
    upstream.addA("lasting.example", {192, 0, 2, 50}, 60);
    ASSERT_EQ(ask("lasting.example"), "192.0.2.50");
    upstream.removeName("lasting.example");
    upstream.addA("lasting.example", {192, 0, 2, 50}, 3600);
    // Checking disabled: cached apart, so it goes upstream.
    auto query = test::makeQuery("lasting.example", 1, 0x5151);
    query[3] |= 0x10;
    test::UdpClient client(dnsPort);
    auto answer = client.exchange(query, 3000ms);
    ASSERT_TRUE(answer);
    ASSERT_EQ(addressesOf(*answer), std::vector<std::string>{"192.0.2.50"});
    EXPECT_EQ(upstream.receivedFor("lasting.example"), 2u);

    // Read as the content filter would, 50 minutes on.
    const uint32_t later = shared::DNSIPMapReader::systemNow() + 3000;
    shared::DNSIPMapReader reader(support, test::quietLogger(), nullptr, [later] { return later; }, 0ms);
    reader.start();
    std::vector<std::string> names;
    waitUntil(5s, [&] {
        reader.handleMapUpdated();
        names = reader.lookup("192.0.2.50");
        return !names.empty();
    });
    EXPECT_EQ(names, std::vector<std::string>{"lasting.example"});
    reader.stop();
}

}  // namespace
}  // namespace ferrow::e2e
