// The ledger of the queries that wait in memory alone: its file, written in
// place, and what the DNS proxy's writer keeps in it and says from it at the
// next start.

#include "shared/HeldQueriesLedger.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "StatsDatabaseFixture.h"
#include "support/FileContents.h"
#include "shared/HeldQueriesFile.h"
#include "shared/RandomUuid.h"

namespace {

using namespace statsdb_test;
using ferrow::shared::HeldQueriesFile;
using ferrow::shared::HeldQueriesLedger;
using ferrow::shared::HeldQueryBatches;
using Record = HeldQueriesLedger::Record;
using Where = HeldQueriesLedger::Where;

struct HeldQueriesLedgerTest : StatsDatabaseTest {
    std::filesystem::path ledgerPath = supportDir / HeldQueriesLedger::fileName;
    std::filesystem::path held = supportDir / HeldQueriesFile::fileName;

    void SetUp() override { std::filesystem::create_directories(supportDir); }
    // The queries the ledger says wait in memory, once it says `queries`.
    static bool waitUntilGoneOrMissing(const std::filesystem::path& path) {
        const auto limit = steady_clock::now() + 20s;
        while (std::filesystem::exists(path)) {
            if (steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool waitForLedger(int64_t queries) {
        const auto limit = steady_clock::now() + 20s;
        for (;;) {
            const auto record = HeldQueriesLedger::read(ledgerPath);
            if (record && record->queries == queries) return true;
            if (steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(5ms);
        }
    }
};

const std::string notCounted = "queries answered before this start are not counted";

TEST_F(HeldQueriesLedgerTest, TheFileIsMadeWholeOnceAndEachRecordTakesTheOlderCopysPlace) {
    HeldQueriesLedger ledger(supportDir);
    ASSERT_EQ(ledger.open(), "");
    struct stat info {};
    ASSERT_EQ(::stat(ledgerPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, HeldQueriesLedger::fileMode);
    EXPECT_EQ(static_cast<size_t>(info.st_size), HeldQueriesLedger::fileSize);
    EXPECT_GE(static_cast<size_t>(info.st_blocks) * 512, HeldQueriesLedger::fileSize) << "its bytes are not written";
    EXPECT_FALSE(ledger.read().has_value()) << "no record yet";

    const Record records[] = {
        {"run-a", 12, Where::none, ""},
        {"run-a", 40, Where::heldFile, ferrow::shared::randomUuid()},
        {"run-a", 41, Where::statsDb, ferrow::shared::randomUuid()},
    };
    for (const auto& record : records) {
        ASSERT_EQ(ledger.write(record), "");
        EXPECT_EQ(ledger.read(), record);
    }
    // The newer copy damaged (a write cut short): the one before it is read,
    // and the next record takes the older copy's place, not the damaged one's.
    {
        std::fstream file(ledgerPath, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(HeldQueriesLedger::recordSize + 20);  // the third record, in the second copy
        file.put('\x7f');
    }
    EXPECT_EQ(ledger.read(), records[1]);
    const Record next{"run-a", 0, Where::none, ""};
    ASSERT_EQ(ledger.write(next), "");
    EXPECT_EQ(ledger.read(), next);
    // Another instance (the next start) goes on from the newer copy; the file keeps its size.
    HeldQueriesLedger again(supportDir);
    ASSERT_EQ(again.open(), "");
    const Record later{"run-b", 3, Where::none, ""};
    ASSERT_EQ(again.write(later), "");
    EXPECT_EQ(HeldQueriesLedger::read(ledgerPath), later);
    EXPECT_EQ(std::filesystem::file_size(ledgerPath), HeldQueriesLedger::fileSize);
}

// Something else at the ledger's name, put there before the start or while
// the writer runs: a link (to another file, or to none), a folder, a FIFO, a
// socket, another account's file (holding a record of its own). It is never
// followed nor opened as the ledger, but moved aside as a damaged settings
// file is, said once, and the writer's own ledger made in its place keeps
// what waits in memory; what the other account's file claimed is not said.
TEST_F(HeldQueriesLedgerTest, AnythingElseAtItsNameIsMovedAsideNeverFollowedAndTheLedgerMadeAgain) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    const auto victim = dir.path() / "victim";
    const auto nowhere = dir.path() / "nowhere";
    enum class Thing { linkToAFile, danglingLink, folder, fifo, socket, anotherAccountsFile };
    struct Case {
        const char* name;
        Thing thing;
        const char* said;  // what the log calls it
    };
    const Case cases[] = {
        {"a link to another file", Thing::linkToAFile, "a symbolic link"},
        {"a link to nothing", Thing::danglingLink, "a symbolic link"},
        {"a folder", Thing::folder, "a folder"},
        {"a FIFO", Thing::fifo, "a FIFO"},
        {"a socket", Thing::socket, "a socket"},
        {"another account's file", Thing::anotherAccountsFile, "a file of uid 65534"},
    };
    // Puts the thing at the ledger's name; what lstat says of it.
    auto plant = [&](Thing thing) {
        std::filesystem::remove(ledgerPath);
        switch (thing) {
            case Thing::linkToAFile: std::filesystem::create_symlink(victim, ledgerPath); break;
            case Thing::danglingLink: std::filesystem::create_symlink(nowhere, ledgerPath); break;
            case Thing::folder:
                std::filesystem::create_directory(ledgerPath);
                std::ofstream(ledgerPath / "inside") << "inside";
                break;
            case Thing::fifo: EXPECT_EQ(::mkfifo(ledgerPath.c_str(), 0600), 0); break;
            case Thing::socket: {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un at{};
                at.sun_family = AF_UNIX;
                std::strncpy(at.sun_path, ledgerPath.c_str(), sizeof at.sun_path - 1);
                EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
                ::close(fd);
                break;
            }
            case Thing::anotherAccountsFile: {
                HeldQueriesLedger planted(supportDir);
                EXPECT_EQ(planted.write(Record{"planted", 999, Where::none, ""}), "");
                EXPECT_EQ(::chown(ledgerPath.c_str(), 65534, 65534), 0);
                break;
            }
        }
        struct stat info {};
        EXPECT_EQ(::lstat(ledgerPath.c_str(), &info), 0);
        return info;
    };
    // The one copy kept aside.
    auto keptAside = [&] {
        std::vector<std::filesystem::path> copies;
        for (const auto& entry : std::filesystem::directory_iterator(supportDir)) {
            if (entry.path().filename().string().starts_with(std::string(HeldQueriesLedger::fileName) + ".corrupt-")) {
                copies.push_back(entry.path());
            }
        }
        return copies;
    };
    auto isOwnLedger = [&] {
        struct stat info {};
        return ::lstat(ledgerPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
               static_cast<size_t>(info.st_size) == HeldQueriesLedger::fileSize;
    };
    for (const bool whileRunning : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (whileRunning ? ", put there while the writer runs" : ", before the start"));
            if (c.thing == Thing::anotherAccountsFile && ::geteuid() != 0) {
                std::cout << "[ skipped  ] " << c.name << ": giving a file to another account needs root\n";
                continue;
            }
            std::filesystem::remove_all(supportDir);
            std::filesystem::create_directories(supportDir);
            std::filesystem::remove(nowhere);
            std::ofstream(victim) << "victim";
            log->clear();
            clock.set(start);
            struct stat planted {};
            if (!whileRunning) planted = plant(c.thing);
            auto stats = open();
            stats->recoverHeldQueries();
            stats->recordQueryBatch(fiveQueries(start));
            stats->drain();
            ASSERT_TRUE(waitForLedger(0));
            if (whileRunning) planted = plant(c.thing);
            // Queries that wait in memory alone: the ledger is written, in a file of its own again.
            const auto temporary = held.string() + ".tmp";
            std::filesystem::create_directory(temporary);
            OutOfReach outOfReach(dbPath, dir.path());
            stats->recordQueryBatch(fiveQueries(start + 1min));
            ASSERT_TRUE(waitForLedger(5)) << "the ledger does not keep what waits in memory";
            EXPECT_TRUE(isOwnLedger());
            const std::string line = ledgerPath.string() + " was " + c.said + ", not a ledger of this process: kept aside as ";
            EXPECT_EQ(linesWithText(*log, line), 1u);
            EXPECT_EQ(linesWithText(*log, "cannot be made"), 0u);
            EXPECT_EQ(linesWithText(*log, "cannot be written"), 0u);
            EXPECT_EQ(linesWithText(*log, notCounted), 0u) << "a record that was not this process's was said";
            // What was there is kept as it was, and nothing was written through it.
            const auto copies = keptAside();
            ASSERT_EQ(copies.size(), 1u);
            struct stat aside {};
            ASSERT_EQ(::lstat(copies[0].c_str(), &aside), 0);
            EXPECT_EQ(aside.st_ino, planted.st_ino);
            EXPECT_EQ(aside.st_mode & S_IFMT, planted.st_mode & S_IFMT);
            EXPECT_EQ(aside.st_uid, planted.st_uid);
            EXPECT_EQ(ferrow::test::readText(victim), "victim");
            EXPECT_FALSE(std::filesystem::exists(nowhere)) << "made through a link";
            if (c.thing == Thing::folder) {
                EXPECT_EQ(ferrow::test::readText(copies[0] / "inside"), "inside");
            }
            std::filesystem::remove(temporary);
            outOfReach.restore();
            ASSERT_TRUE(waitForHeldQueries(*stats, 0));
            EXPECT_EQ(stats->getTodayStats().totalQueries, 10);
        }
    }
}

TEST_F(HeldQueriesLedgerTest, AShortFileIsMadeWhole) {
    std::ofstream(ledgerPath) << "short";
    HeldQueriesLedger ledger(supportDir);
    ASSERT_EQ(ledger.open(), "");
    EXPECT_EQ(std::filesystem::file_size(ledgerPath), HeldQueriesLedger::fileSize);
    EXPECT_FALSE(ledger.read().has_value());
}

// While neither stats.db nor the held-queries file can take the held
// batches, the ledger says how many queries wait in memory alone; once the
// file takes them it says none, without waiting for stats.db.
TEST_F(HeldQueriesLedgerTest, QueriesWaitingInMemoryAloneAreInTheLedgerUntilAFileTakesThem) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    stats->recoverHeldQueries();
    stats->recordQueryBatch(fiveQueries(start));
    stats->drain();
    ASSERT_TRUE(waitForLedger(0));
    const auto temporary = held.string() + ".tmp";
    std::filesystem::create_directory(temporary);
    OutOfReach outOfReach(dbPath, dir.path());
    for (int i = 1; i <= 3; ++i) {
        stats->recordQueryBatch(fiveQueries(start + i * 1min));
        ASSERT_TRUE(waitForLedger(5 * i)) << "after batch " << i;
    }
    std::filesystem::remove(temporary);
    ASSERT_TRUE(waitForLedger(0));
    EXPECT_EQ(stats->heldQueries(), 15);
    outOfReach.restore();
    ASSERT_TRUE(waitForHeldQueries(*stats, 0));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 20);
    EXPECT_EQ(HeldQueriesLedger::read(ledgerPath)->queries, 0);
}

// What the run before held in memory alone when it ended is said by the
// next start, once, unless the write it had begun took them (a part of the
// held-queries file, or a write to stats.db that recorded its id): then they
// are counted and nothing is said.
TEST_F(HeldQueriesLedgerTest, AStartSaysWhatTheRunBeforeLostInMemoryUnlessItsLastWriteTookIt) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    enum class Left { nothingBegun, fileWriteDone, fileWriteNotDone, statsDbWriteDone, statsDbWriteNotDone, none };
    struct Case {
        const char* name;
        Left left;
        int64_t said;     // queries said not counted
        int64_t counted;  // queries in stats.db after the start (5 of them written before)
    };
    const Case cases[] = {
        {"no write begun", Left::nothingBegun, 37, 5},
        {"a part of the held-queries file written whole", Left::fileWriteDone, 0, 40},
        {"a part of the held-queries file not written", Left::fileWriteNotDone, 37, 5},
        {"a write to stats.db done", Left::statsDbWriteDone, 0, 5},
        {"a write to stats.db not done", Left::statsDbWriteNotDone, 37, 5},
        {"nothing held", Left::none, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(supportDir);
        std::filesystem::create_directories(supportDir);
        log->clear();
        clock.set(start);
        {
            auto stats = open();
            stats->recordQueryBatch(fiveQueries(start));
            stats->drain();
        }
        const std::string writeId = ferrow::shared::randomUuid();
        Record earlier{"the run before", c.left == Left::none ? 0 : 37, Where::none, ""};
        if (c.left == Left::fileWriteDone || c.left == Left::fileWriteNotDone) {
            earlier.where = Where::heldFile, earlier.writeId = writeId;
        } else if (c.left == Left::statsDbWriteDone || c.left == Left::statsDbWriteNotDone) {
            earlier.where = Where::statsDb, earlier.writeId = writeId;
        }
        if (c.left == Left::fileWriteDone) {
            HeldQueryBatches batches;
            for (int i = 0; i < 7; ++i) batches.add(fiveQueries(start + 1min), start + 1min);
            const HeldQueriesFile file(supportDir);
            HeldQueriesFile::Writer writer(file);
            writer.beginPart({ferrow::shared::randomUuid()}, batches.queries, {}, writeId);
            for (const auto& line : HeldQueriesFile::encode(batches)) writer.rawLine(line);
            writer.endPart();
            ASSERT_EQ(writer.commit(), "");
        }
        if (c.left == Left::statsDbWriteDone) {
            auto db = raw();
            db->execute("CREATE TABLE IF NOT EXISTS held_parts_added (id TEXT PRIMARY KEY, added_at INTEGER NOT NULL) "
                        "WITHOUT ROWID");
            db->execute("INSERT INTO held_parts_added (id, added_at) VALUES (?, ?)",
                        {B::text(writeId), B::int64(unix(start))});
        }
        {
            HeldQueriesLedger ledger(supportDir);
            ASSERT_EQ(ledger.write(earlier), "");
        }
        for (int run = 0; run < 2; ++run) {
            auto stats = open();
            stats->recoverHeldQueries();
            stats->drain();
            ASSERT_TRUE(waitUntilGoneOrMissing(held));
            stats->drain();
            const auto record = HeldQueriesLedger::read(ledgerPath);
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->queries, 0);
            EXPECT_NE(record->run, earlier.run) << "the start's own record";
        }
        const std::string line = std::to_string(c.said) + " " + notCounted;
        EXPECT_EQ(linesWithText(*log, notCounted), c.said > 0 ? 1u : 0u) << "said once, by the first start";
        if (c.said > 0) {
            EXPECT_EQ(linesWithText(*log, line), 1u);
        }
        auto db = raw();
        EXPECT_EQ(scalar(*db, "SELECT total_queries FROM daily_stats"), c.counted);
    }
}

// A stop that can write its held queries nowhere says so itself: the next
// start has nothing more to say of them.
TEST_F(HeldQueriesLedgerTest, QueriesTheStopSaidItCouldNotKeepAreNotSaidAgain) {
    ScopedTimeZone zone("UTC");
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto stats = open();
    stats->recoverHeldQueries();
    stats->recordQueryBatch(fiveQueries(start));
    stats->drain();
    std::filesystem::create_directory(held.string() + ".tmp");
    OutOfReach outOfReach(dbPath, dir.path());
    stats->recordQueryBatch(fiveQueries(start + 1min));
    ASSERT_TRUE(waitForLedger(5));
    stats->waitForLocksUntil(steady_clock::now());
    stats.reset();
    EXPECT_EQ(linesWithText(*log, "they are not counted"), 1u);
    EXPECT_EQ(HeldQueriesLedger::read(ledgerPath)->queries, 0);
    std::filesystem::remove(held.string() + ".tmp");
    outOfReach.restore();
    stats = open();
    stats->recoverHeldQueries();
    stats->drain();
    stats.reset();
    EXPECT_EQ(linesWithText(*log, notCounted), 0u);
}

}  // namespace
