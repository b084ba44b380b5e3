/*
 * Runs a table of damaged files through the readers behind the application's pages. Each case
 * builds the bytes of one file, puts it alone into an empty support folder and records its bytes
 * and modification time. Configuration, installed version, updater status, statistics and query
 * log are then read from that folder, and the file is compared with its record once the readers
 * are gone. Realistic damage starts from files made by the program's own writers in a separate
 * scratch folder, then cut or patched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/core/protection/BlocklistDownloadStatus.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "shared/BlocklistUpdaterStatus.h"
#include "shared/LittleEndian.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/SharedConfig.h"
#include "shared/SqliteDatabase.h"
#include "shared/StatsDatabase.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

// The pages' models over a support folder holding one damaged file each:
// every model settles on what it can read (defaults, empty lists, no
// version) and none of them writes to the files it found.

namespace ferrow::test {
namespace {

namespace fs = std::filesystem;
using shared::QueryLogRing;
using shared::SharedConfig;
using shared::StatsDatabase;

std::string readBytes(const fs::path& path) {
    // Binary mode keeps every byte as stored. A file that can't be opened gives an empty string,
    // not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so a snapshot taken
    // next sees the whole file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Two marks are equal only if content and modification time both match, the time down to the
// nanosecond field. The time is there to reveal a rewrite that puts back the same bytes.
struct FileMark {
    std::string bytes;
    timespec modified{};
    bool operator==(const FileMark& other) const {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Every regular file of the folder with its bytes and modification time.
std::map<std::string, FileMark> marks(const fs::path& dir) {
    std::map<std::string, FileMark> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        out[entry.path().filename().string()] = {readBytes(entry.path()), info.st_mtim};
    }
    return out;
}

// A stats.db as the writers leave it: the schema, a day of counts, checkpointed.
std::string realStatsDatabase(const fs::path& scratch, TestLogger& log) {
    fs::create_directories(scratch);
    {
        // The inner scope closes the database before its file is read back.
        StatsDatabase writer(scratch, log.logger);
        writer.recordQueryCounts(40, 10, 30, 0);
        writer.drain();
        // The checkpoint moves the write-ahead log's content into the main file. Only that file is
        // returned, so rows still in the log would be missing from it.
        writer.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    return readBytes(scratch / StatsDatabase::fileName);
}

// A valid SQLite file that holds none of the statistics tables.
std::string foreignDatabase(const fs::path& scratch) {
    fs::create_directories(scratch);
    const fs::path path = scratch / "foreign.db";
    {
        shared::SqliteDatabase db(path, shared::SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
        db.execute("INSERT INTO notes(body) VALUES ('x')");
    }
    return readBytes(path);
}

// A ring whose header is replaced by `patch` at `offset`.
std::string ring(const fs::path& scratch, TestLogger& log, size_t offset, const std::string& patch, size_t keep) {
    fs::create_directories(scratch);
    // Builds a genuine ring with one blocked query, then damages a copy of its bytes in memory. An
    // empty patch leaves the content alone, so that only the cut made by `keep` counts.
    const fs::path path = scratch / QueryLogRing::fileName;
    QueryLogRing::ensureFile(path, log.logger);
    {
        shared::QueryLogMmapWriter writer(path, log.logger);
        writer.open();
        writer.append(1700000000, shared::QueryStatus::blocked, "ads.example.com", std::nullopt);
    }
    std::string bytes = readBytes(path);
    // Overwrites in place: as many bytes go out as come in, so later offsets stay put. With offset
    // 12 and a four-byte patch, bytes 12 to 15 change and 8 to 11 keep what the writer stored.
    bytes.replace(offset, patch.size(), patch);
    // The minimum lets `keep` shorten the file but never pad it with zeros.
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

std::string le32(uint32_t value) {
    std::string out(4, '\0');
    // Lowest byte first: 0xFFFFFFF0 becomes F0 FF FF FF.
    shared::le::store(reinterpret_cast<uint8_t*>(out.data()), value);
    return out;
}

// Support and scratch are siblings, so files made while building a case never show up in the
// folder under test.
class DamagedSupportFilesTest : public ::testing::Test {
protected:
    fs::path support() const { return dir.path() / "support"; }
    fs::path scratch() const { return dir.path() / "scratch"; }

    TempDir dir;
    TestLogger log;
};

TEST_F(DamagedSupportFilesTest, EachPageShowsWhatItCanAndNoFileIsWritten) {
    // This text has 83 characters, so the truncated case keeps 41 and breaks off inside the
    // `enabledCategories` key, after a complete `filteringEnabled` entry.
    const std::string configJson = R"({"filteringEnabled":true,"enabledCategories":["malwarePhishing"],"configVersion":1})";
    struct Case {
        const char* name;
        const char* file;
        // A function, so that a file is built only when its case runs.
        std::function<std::string()> bytes;
        int logEntries = 0;  // what the logs page can still show
    };
    // Each generated database or ring has its own scratch subfolder, so no case builds on
    // another's file. The two count cases differ in reach: "absurd counts" overwrites bytes 8 to
    // 15 and leaves no entry to show, while "huge total" overwrites only 12 to 15 and the one
    // appended entry must still appear.
    const std::vector<Case> cases = {
        {"config not JSON", "config.json", [] { return std::string("<html>not found</html>"); }},
        {"config truncated", "config.json", [&] { return configJson.substr(0, configJson.size() / 2); }},
        {"config wrong types", "config.json",
         [] { return std::string(R"({"filteringEnabled":"yes","enabledCategories":5,"loggingLevel":9})"); }},
        {"config an array", "config.json", [] { return std::string("[true]"); }},
        {"stats not SQLite", StatsDatabase::fileName, [] { return std::string(4096, 'Z'); }},
        {"stats truncated", StatsDatabase::fileName,
         [&] { return realStatsDatabase(scratch() / "t", log).substr(0, 3000); }},
        {"stats foreign schema", StatsDatabase::fileName, [&] { return foreignDatabase(scratch() / "f"); }},
        {"ring wrong magic", QueryLogRing::fileName,
         [&] { return ring(scratch() / "m", log, 0, "JUNK", QueryLogRing::fileSize); }},
        {"ring truncated", QueryLogRing::fileName,
         [&] { return ring(scratch() / "r", log, 0, "", QueryLogRing::fileSize / 2); }},
        {"ring absurd counts", QueryLogRing::fileName,
         [&] { return ring(scratch() / "c", log, 8, le32(0xFFFFFFF0u) + le32(0xFFFFFFFFu), QueryLogRing::fileSize); }},
        {"ring huge total", QueryLogRing::fileName,
         [&] { return ring(scratch() / "h", log, 12, le32(0xFFFFFFFFu), QueryLogRing::fileSize); }, 1},
        {"updater status garbage", shared::BlocklistUpdaterStatus::fileName,
         [] { return std::string("\x01\x02garbage{{{", 12); }},
        {"updater status wrong types", shared::BlocklistUpdaterStatus::fileName,
         [] { return std::string(R"({"phase":42,"bytesReceived":"many","bytesExpected":-1,"consecutiveFailures":"x"})"); }},
        {"proxy status garbage", "proxy-status.json", [] { return std::string("{\"loadedFormat\": [}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the damaged file of the previous case would still be there.
        fs::remove_all(support());
        fs::create_directories(support());
        writeBytes(support() / c.file, c.bytes());
        const auto before = marks(support());

        {
            SharedConfig config(support(), log.logger);
            const SharedConfig::Config read = config.readConfig();
            if (std::string(c.file) == "config.json") {
                // Damage never reads as filtering off: with no daemon record, the defaults with filtering on.
                EXPECT_TRUE(read.filteringEnabled);
                EXPECT_EQ(read.enabledCategoryKeys, SharedConfig::Config().enabledCategoryKeys);
            }

            app::InstalledBlocklistVersionModel versions(config, support());
            // Expected in every case, not only the one with a damaged `proxy-status.json`.
            EXPECT_FALSE(versions.loadedVersion().has_value());

            const auto updater = shared::BlocklistUpdaterStatus::load(
                support() / shared::BlocklistUpdaterStatus::fileName,
                std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
            const auto indicator = app::BlocklistDownloadStatus::indicator(updater, false, true);
            // Sizes such as -1 or "many" must not push the progress out of 0 to 1. NaN would fail
            // both comparisons.
            EXPECT_GE(indicator.progress(), 0.0);
            EXPECT_LE(indicator.progress(), 1.0);

            // The application's reader of the statistics.
            auto database = std::make_shared<StatsDatabase>(support(), log.logger, std::chrono::system_clock::now,
                                                            StatsDatabase::defaultQueryLogRowLimit,
                                                            StatsDatabase::Role::reader);
            // The clock is never advanced here, so the models must settle without waiting for it
            // to move. It is declared before them because they hold its address and are destroyed
            // first.
            app::ManualClock clock;
            app::StatsViewModel::Dependencies statsDeps;
            // The query log model below shares this same reader.
            statsDeps.database = database;
            statsDeps.scheduler = &clock;
            statsDeps.logger = log.logger;
            app::StatsViewModel stats(std::move(statsDeps));
            // Loading must finish even when the database can't be read. A timeout here ends the
            // whole test, including the cases still to come.
            ASSERT_TRUE(spinUntil([&] { return stats.lastRefresh().has_value(); })) << "statistics still loading";
            EXPECT_FALSE(stats.isLoading());
            // Zero is expected even for the truncated database, whose source had counts recorded.
            EXPECT_EQ(stats.todayTotalText(), "0");

            // Preferences live beside the support folder, so saving them can't disturb the
            // comparison.
            app::Preferences preferences(QString::fromStdString((dir.path() / "state").string()), log.logger);
            app::QueryLogsViewModel::Dependencies logDeps;
            logDeps.supportDir = support();
            logDeps.database = database;
            logDeps.scheduler = &clock;
            logDeps.preferences = &preferences;
            logDeps.logger = log.logger;
            app::QueryLogsViewModel logs(std::move(logDeps));
            // Both conditions are needed: a model that has not begun its first read is not reading
            // either.
            ASSERT_TRUE(spinUntil([&] { return logs.refreshCount() > 0 && !logs.isReading(); })) << "logs still loading";
            EXPECT_EQ(logs.entryCount(), c.logEntries);
        }

        // Taken after the models' scope has ended, so a write made during their destruction is
        // noticed too.
        const auto after = marks(support());
        // Only files present beforehand are compared; a new file beside them doesn't fail the
        // test.
        for (const auto& [name, mark] : before) {
            SCOPED_TRACE(name);
            // Stops here if the file is gone, as `at` below would throw.
            ASSERT_TRUE(after.count(name)) << "removed";
            EXPECT_TRUE(after.at(name) == mark) << "written to";
        }
    }
}

}  // namespace
}  // namespace ferrow::test
