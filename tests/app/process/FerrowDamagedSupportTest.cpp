/*
 * Feeds Ferrow two sets of damaged support files, one after the other, and compares the folder
 * before and after each run. For each set the test rebuilds the folder, records the contents and
 * modification times, launches Ferrow in its screenshot mode, and quits it once both pictures are
 * reported. The record is taken after writing and before launching, and the second one after the
 * exit, so writes during shutdown count too.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "shared/SqliteDatabase.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

// Ferrow over a support folder whose every file is damaged, with no daemon:
// it draws its main window and popover, quits cleanly, and leaves each of
// those files as it found it.

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;
using ferrow::test::TestProcess;

namespace {

// The time is kept beside the bytes because a rewrite with identical contents would otherwise go
// unnoticed.
struct FileMark {
    std::string bytes;
    timespec modified{};
};

// Stream buffer iterators copy the bytes unchanged, whitespace and zeros included. A file that
// cannot be opened reads as empty.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Maps file names to their marks, for regular files directly in the folder; subfolders are not
// entered.
std::map<std::string, FileMark> marks(const std::filesystem::path& dir) {
    std::map<std::string, FileMark> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        out[entry.path().filename().string()] = {readBytes(entry.path()), info.st_mtim};
    }
    return out;
}

// A valid SQLite file that holds none of the statistics tables.
std::string foreignDatabase(const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    const auto path = scratch / "foreign.db";
    {
        // The inner scope closes the database before its file is read, so the bytes are those of a
        // finished file.
        ferrow::shared::SqliteDatabase db(path, ferrow::shared::SqliteDatabase::Mode::readWriteCreate);
        db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
        db.execute("INSERT INTO notes(body) VALUES ('kept as it is')");
    }
    return readBytes(path);
}

class FerrowDamagedSupportTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"runtime", "state", "support", "run"}) std::filesystem::create_directories(dir / name);
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        // Marks set-up as done so that the launch goes to the main window rather than to the
        // set-up.
        ferrow::test::writeText(dir / "state" / "preferences.json", R"({"hasCompletedSetup": true})");
    }

    std::unique_ptr<TestProcess> start(const std::string& name, std::vector<std::string> arguments) {
        return std::make_unique<TestProcess>(ferrow::test::ferrowLaunch(dir.path(), name, arguments));
    }

    ferrow::test::TempDir dir;
};

}  // namespace

TEST_F(FerrowDamagedSupportTest, DrawsQuitsAndLeavesTheDamagedFilesAlone) {
    struct Damage {
        const char* name;
        std::map<std::string, std::string> files;
    };
    // The first set is mostly unreadable from the start; the second looks plausible but is cut
    // short, has values of the wrong type, or is a sound database without the expected tables.
    // Strings holding zero bytes carry an explicit length, since they would otherwise end at the
    // first one.
    const std::vector<Damage> damages = {
        {"garbage",
         {{"config.json", "<html><body>502</body></html>"},
          {"stats.db", std::string(8192, 'Z')},
          {"query-logs.mmap", std::string(608016, '\x7f')},
          {"updater-status.json", "\x01\x02\x03 not json"},
          {"proxy-status.json", "{{{"},
          {"blocklist-v4-manifest.json", "[oops"},
          {"blocklist-v4.bin", std::string(4096, '\xff')},
          {"blocklist.bin", "short"},
          {"blocklist-metadata.json", "null"},
          {"exceptions.json", "{\"bundles\": 7"},
          {"daemon-config.json", "{not json"}}},
        {"truncated and mistyped",
         {{"config.json", R"({"filteringEnabled":true,"enabledCatego)"},
          {"stats.db", foreignDatabase(dir / "scratch")},
          {"query-logs.mmap", std::string("FRLB\x01\0\0\0", 8)},
          {"updater-status.json", R"({"phase":["x"],"bytesReceived":"lots"})"},
          {"proxy-status.json", R"({"loadedFormat":"four"})"}}},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const auto support = dir / "support";
        // Starts each round empty. The first set has 11 files and the second 5, so without this
        // six files of the first would remain.
        std::filesystem::remove_all(support);
        std::filesystem::create_directories(support);
        for (const auto& [name, bytes] : damage.files) {
            // The temporary stream closes with the statement, so the bytes and the time are final
            // before they are recorded.
            std::ofstream(support / name, std::ios::binary) << bytes;
        }
        const auto before = marks(support);

        // Outside the support folder, so the pictures do not mix with the files being compared.
        const auto shots = dir / "shots";
        auto app = start(std::string("app-") + damage.name, {"--screenshot-dir", shots.string()});
        ASSERT_TRUE(app->waitForOutput("Screenshot of the main window saved to", startLimit)) << app->output();
        ASSERT_TRUE(app->waitForOutput("Screenshot of the popover saved to", startLimit)) << app->output();
        app->signal(SIGTERM);
        ASSERT_TRUE(app->waitForExit(changeLimit)) << app->output();
        EXPECT_EQ(app->exitCode(), 0) << app->output();

        const auto after = marks(support);
        // Goes through the recorded files only; files that Ferrow adds to the folder do not fail
        // the test.
        for (const auto& [name, mark] : before) {
            SCOPED_TRACE(name);
            // Stops here when a file is gone, because at() below would throw for a missing name.
            ASSERT_TRUE(after.count(name)) << "removed";
            EXPECT_EQ(after.at(name).bytes, mark.bytes) << "rewritten";
            EXPECT_EQ(after.at(name).modified.tv_sec, mark.modified.tv_sec);
            EXPECT_EQ(after.at(name).modified.tv_nsec, mark.modified.tv_nsec);
        }
    }
}
