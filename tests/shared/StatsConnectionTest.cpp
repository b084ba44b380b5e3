// Opening stats.db, its schema, sharing its files and following them.

#include "StatsDatabaseFixture.h"

namespace {

using namespace statsdb_test;
using StatsConnectionTest = StatsDatabaseTest;

TEST_F(StatsConnectionTest, FreshFileHasTheSchemaAndSettings) {
    auto stats = open();
    EXPECT_TRUE(stats->isOpen());
    EXPECT_FALSE(stats->isReadOnly());
    EXPECT_EQ(modeOf(dbPath), 0640u);
    EXPECT_EQ(modeOf(dbPath.string() + "-wal"), 0640u);
    EXPECT_EQ(modeOf(dbPath.string() + "-shm"), 0640u);

    auto db = raw();
    EXPECT_EQ(names(*db, "table"),
              (std::set<std::string>{"hourly_stats", "daily_stats", "top_blocked", "category_stats", "query_log",
                                     "app_stats_raw", "app_stats_minute", "app_stats_hourly", "app_stats_daily",
                                     "app_stats_monthly", "app_domain_stats", "app_metadata"}));
    EXPECT_EQ(names(*db, "index"),
              (std::set<std::string>{"idx_hourly_timestamp", "idx_daily_date", "idx_blocked_date",
                                     "idx_blocked_date_count", "idx_category_date", "idx_category_date_hour",
                                     "idx_query_log_timestamp", "idx_app_domain_app"}));
    EXPECT_EQ(scalar(*db, "PRAGMA page_size"), 16384);
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.columnText(0), "wal");
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('top_blocked') WHERE name = 'categories'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'app_metadata' AND sql LIKE '%WITHOUT ROWID'"), 1);

    EXPECT_TRUE(log->contains("Database opened in read-write mode: " + dbPath.string()));
    EXPECT_TRUE(log->contains("Database opened: " + dbPath.string()));
    EXPECT_TRUE(log->contains("Migrated top_blocked table: added categories column"));
    EXPECT_TRUE(log->contains("Database tables created/verified"));

    EXPECT_FALSE(stats->execute("SELEC nothing"));
    EXPECT_TRUE(log->contains(ferrow::platform::LogLevel::error, "SQL prepare error: "));
    EXPECT_TRUE(stats->execute("INSERT INTO query_log (timestamp, domain) VALUES (?, ?)", {B::int64(1), B::text("a.b")}));
    EXPECT_FALSE(stats->execute("INSERT INTO query_log (timestamp, domain) VALUES (?, NULL)", {B::int64(1)}));
    EXPECT_TRUE(log->contains(ferrow::platform::LogLevel::error, "SQL execute error: "));
}

TEST_F(StatsConnectionTest, MigrationAddsTheColumnOnceOverTwoOpens) {
    std::filesystem::create_directories(supportDir);
    {
        auto db = raw();
        db->execute("CREATE TABLE top_blocked (id INTEGER PRIMARY KEY AUTOINCREMENT, date INTEGER NOT NULL, "
                    "domain TEXT NOT NULL, count INTEGER DEFAULT 0, UNIQUE(date, domain))");
        db->execute("INSERT INTO top_blocked (date, domain, count) VALUES (100, 'old.example', 4)");
    }
    auto firstLog = std::make_shared<CaptureLogSink>();
    auto secondLog = std::make_shared<CaptureLogSink>();
    open(firstLog).reset();
    open(secondLog).reset();
    EXPECT_TRUE(firstLog->contains("Migrated top_blocked table: added categories column"));
    EXPECT_FALSE(secondLog->contains("Migrated top_blocked table"));
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('top_blocked') WHERE name = 'categories'"), 1);
    EXPECT_EQ(scalar(*db, "SELECT count FROM top_blocked WHERE domain = 'old.example' AND categories IS NULL"), 4);
}

// A reader creates nothing and changes nothing by opening: no file while
// the writers have made none, a foreign file left as it is; it follows the
// writers' file once it appears, and reads it read-only.
TEST_F(StatsConnectionTest, AReaderCreatesNothingAndFollowsTheWritersFile) {
    const Date start = utc(2025y / 7 / 1, 10h);
    clock.set(start);
    auto reader = [&] {
        return std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(),
                                               StatsDatabase::defaultQueryLogRowLimit, StatsDatabase::Role::reader);
    };
    auto stats = reader();
    EXPECT_FALSE(stats->isOpen());
    EXPECT_FALSE(std::filesystem::exists(dbPath));
    EXPECT_EQ(stats->getTodayStats().totalQueries, 0);

    {
        auto writer = open();
        writer->insertQueryLogEntries({{"a.example", QueryStatus::blocked, std::nullopt}});
        writer->drain();
    }
    ASSERT_EQ(stats->getRecentQueries(10).size(), 1u);  // opened now
    EXPECT_TRUE(stats->isReadOnly());
    stats->clearQueryLog();
    EXPECT_EQ(stats->getRecentQueries(10).size(), 1u);
    stats.reset();

    std::filesystem::remove(dbPath);
    std::filesystem::remove(dbPath.string() + "-wal");
    std::filesystem::remove(dbPath.string() + "-shm");
    {
        auto db = raw();
        db->execute("CREATE TABLE notes (body TEXT)");
    }
    const auto foreign = std::filesystem::file_size(dbPath);
    const auto modified = std::filesystem::last_write_time(dbPath);
    stats = reader();
    EXPECT_TRUE(stats->isOpen());
    EXPECT_TRUE(stats->getRecentQueries(10).empty());
    stats.reset();
    auto db = raw();
    EXPECT_EQ(names(*db, "table"), std::set<std::string>{"notes"});
    EXPECT_EQ(std::filesystem::file_size(dbPath), foreign);
    EXPECT_EQ(std::filesystem::last_write_time(dbPath), modified);
}

TEST_F(StatsConnectionTest, ReadersReopenOnceTheFileAppears) {
    // The support directory cannot be created while a plain file holds its place.
    std::ofstream(dir.file("blocker")) << "x";
    const auto blockedDir = dir.path() / "blocker" / "support";
    StatsDatabase reader(blockedDir, makeLogger(log), clock.function());
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(log->contains(ferrow::platform::LogLevel::error, "Failed to open database: "));
    EXPECT_EQ(reader.getAllTimeStats(), QueryStatsSnapshot{});
    EXPECT_TRUE(reader.getRecentQueries(5).empty());
    reader.clearQueryLog();
    reader.recordQueryCounts(1, 1, 0, 0);  // dropped without a connection
    reader.drain();
    EXPECT_FALSE(log->contains("Database file found"));

    std::filesystem::remove(dir.file("blocker"));
    const Date t = utc(2025y / 7 / 1, 10h);
    clock.set(t);
    {
        StatsDatabase writer(blockedDir, makeLogger(std::make_shared<CaptureLogSink>()), clock.function());
        writer.recordQueryCounts(4, 1, 2, 1);
    }
    EXPECT_EQ(reader.getAllTimeStats(), (QueryStatsSnapshot{4, 1, 2, 1}));
    EXPECT_TRUE(log->contains("Database file found, attempting reopen: " + (blockedDir / "stats.db").string()));
    EXPECT_TRUE(reader.isOpen());
}

TEST_F(StatsConnectionTest, ReadOnlyFileIsReadButNeverWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    clock.set(utc(2025y / 7 / 1, 10h));
    open()->insertQueryLogEntries({{"a.example", QueryStatus::blocked, std::nullopt}});
    ::chmod(dbPath.c_str(), 0444);
    auto readOnlyLog = std::make_shared<CaptureLogSink>();
    auto stats = open(readOnlyLog);
    EXPECT_TRUE(stats->isReadOnly());
    EXPECT_TRUE(readOnlyLog->contains("Database opened in read-only mode: " + dbPath.string()));
    stats->clearQueryLog();
    stats->insertQueryLogEntries({{"b.example", QueryStatus::allowed, std::nullopt}});
    EXPECT_EQ(stats->getRecentQueries(10).size(), 1u);
}

// The application, a member of the support folder's group, reads what the
// writers made: the file and its -wal and -shm files get the folder's group
// and 0640, also when an older writer left them root's and 0644, and they
// stay (the WAL emptied) when the last writer closes.
TEST_F(StatsConnectionTest, WritersShareTheFilesWithTheFoldersGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files another group needs root";
    constexpr gid_t group = 54321;
    std::filesystem::create_directories(supportDir);
    ASSERT_EQ(::chown(supportDir.c_str(), 0, group), 0);
    clock.set(utc(2025y / 7 / 1, 10h));
    const std::vector<std::filesystem::path> files = {dbPath, dbPath.string() + "-wal", dbPath.string() + "-shm"};
    {
        // An older writer's files, still open.
        auto older = raw();
        older->execute("PRAGMA journal_mode=WAL");
        older->execute("CREATE TABLE notes (body TEXT)");
        for (const auto& file : files) {
            ASSERT_TRUE(factsOf(file).exists) << file;
            ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        auto stats = open();
        stats->recordQueryCounts(3, 1, 1, 1);
        stats->drain();
        older.reset();
        for (const auto& file : files) {
            EXPECT_EQ(factsOf(file).group, group) << file;
            EXPECT_EQ(factsOf(file).mode, 0640u) << file;
        }
    }
    for (const auto& file : files) EXPECT_TRUE(factsOf(file).exists) << file << " went with the last writer";
    EXPECT_EQ(factsOf(files[1]).size, 0);
    StatsDatabase reader(supportDir, makeLogger(log), clock.function(), StatsDatabase::defaultQueryLogRowLimit,
                         StatsDatabase::Role::reader);
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_EQ(reader.getTodayStats(), (QueryStatsSnapshot{3, 1, 1, 1}));
}

// A writer keeps SQLite's locks on stats.db-shm once it has shared the files
// with the folder's group: otherwise the next process to open the file (the
// application) takes the -shm as abandoned and rebuilds it under the writer.
TEST_F(StatsConnectionTest, AWriterKeepsItsLocksWhileItSharesTheFiles) {
    clock.set(utc(2025y / 7 / 1, 10h));
    auto stats = open();
    stats->recordQueryCounts(1, 1, 0, 0);
    stats->drain();
    // SQLite's "DMS" byte of the -shm file: shared by every process using it.
    constexpr off_t dmsByte = 128;
    EXPECT_EQ(lockSeenByAnotherProcess(dbPath.string() + "-shm", dmsByte), F_RDLCK);
    stats.reset();
    // The same for a file an older writer left with another mode.
    ::chmod(dbPath.c_str(), 0644);
    ::chmod((dbPath.string() + "-shm").c_str(), 0644);
    stats = open();
    stats->recordQueryCounts(1, 1, 0, 0);
    stats->drain();
    EXPECT_EQ(modeOf(dbPath.string() + "-shm"), 0640u);
    EXPECT_EQ(lockSeenByAnotherProcess(dbPath.string() + "-shm", dmsByte), F_RDLCK);
    EXPECT_EQ(stats->getTodayStats().totalQueries, 2);
}

// A writer whose file is removed or replaced under it writes its next batch
// into the file at the path, and a reader follows it there.
TEST_F(StatsConnectionTest, WritersAndReadersFollowARemovedOrReplacedFile) {
    ScopedTimeZone zone("UTC");
    clock.set(utc(2025y / 7 / 1, 10h));
    auto writer = open();
    auto reader = std::make_unique<StatsDatabase>(supportDir, makeLogger(log), clock.function(),
                                                  StatsDatabase::defaultQueryLogRowLimit, StatsDatabase::Role::reader);
    writer->recordQueryCounts(1, 1, 0, 0);
    writer->drain();
    ASSERT_EQ(reader->getTodayStats().totalQueries, 1);

    for (const auto& file : {dbPath.string(), dbPath.string() + "-wal", dbPath.string() + "-shm"}) {
        std::filesystem::remove(file);
    }
    writer->recordQueryCounts(2, 0, 2, 0);
    writer->drain();
    ASSERT_TRUE(std::filesystem::exists(dbPath)) << "the batch went into the removed file";
    EXPECT_EQ(reader->getTodayStats().totalQueries, 2);

    // Another statistics file laid over the path.
    ferrow::testsupport::TempDir other;
    {
        StatsDatabase replacement(other.path(), makeLogger(std::make_shared<CaptureLogSink>()), clock.function());
        replacement.recordQueryCounts(10, 0, 10, 0);
    }
    std::filesystem::rename(other.path() / "stats.db", dbPath);
    writer->recordQueryCounts(5, 5, 0, 0);
    writer->drain();
    EXPECT_EQ(reader->getTodayStats(), (QueryStatsSnapshot{15, 5, 10, 0}));
    EXPECT_TRUE(log->contains("Database file was removed or replaced, reopening"));
    writer.reset();
    reader.reset();
    auto db = raw();
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
}

}  // namespace
