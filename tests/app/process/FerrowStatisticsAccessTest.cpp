/*
 * Starts Ferrow as a user who may enter the support folder but not read the files in it. Root
 * first fills the folder with a real ring and database, then closes the files, and only then
 * launches the process. The log must name the group that is missing, and a saved screenshot proves
 * that the window was still drawn.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "FerrowLaunch.h"
#include "support/FileContents.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "support/TestLogger.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::TestProcess;

// Ferrow run by a user outside the group of the support folder, whose
// records (stats.db, the query-log ring) are 0640 as the background
// processes leave them: it starts, draws its windows, says why statistics
// and the query log stay closed, and quits cleanly.
TEST(FerrowStatisticsAccessTest, AUserOutsideTheGroupIsToldAndFerrowRunsOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs Ferrow as another user";
    namespace fs = std::filesystem;
    ferrow::test::TempDir dir;
    const fs::path shots = dir.path() / "shots";
    auto options = ferrow::test::ferrowLaunch(dir.path(), "app", {"--screenshot-dir", shots.string()});
    ferrow::test::launchAsOtherUser(options, dir.path());
    fs::create_directories(shots);
    ASSERT_EQ(::chown(shots.c_str(), ferrow::test::otherUid, ferrow::test::otherGid), 0);
    // With set-up marked as done, the main window can open, which the screenshot below depends on.
    // Root writes the file, so it has to be handed over.
    ferrow::test::writeText(dir.path() / "state" / "preferences.json", R"({"hasCompletedSetup": true})");
    ASSERT_EQ(::chown((dir.path() / "state" / "preferences.json").c_str(), ferrow::test::otherUid,
                      ferrow::test::otherGid), 0);

    // The support folder as installed: root's, of a group the user is not in.
    const fs::path support = dir.path() / "support";
    // This must follow `launchAsOtherUser`, which gave the folder to `otherUid`. Mode 0755 then
    // lets that user list the folder but not add to it.
    ASSERT_EQ(::chown(support.c_str(), 0, 0), 0);
    fs::permissions(support, fs::perms(0755));
    ferrow::test::TestLogger log;
    ASSERT_TRUE(ferrow::shared::QueryLogRing::ensureFile(support / ferrow::shared::QueryLogRing::fileName, log.logger));
    {
        // The block ends the writer and the database before owners and modes are set, so neither
        // still has work to do on the files when the loop below goes over them.
        ferrow::shared::QueryLogMmapWriter writer(support / ferrow::shared::QueryLogRing::fileName, log.logger);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.append(1700000000, ferrow::shared::QueryStatus::allowed, "localhost", std::nullopt));
        ferrow::shared::StatsDatabase database(support, log.logger);
        database.insertQueryLogEntries({{"localhost", ferrow::shared::QueryStatus::allowed, std::nullopt}});
        database.drain();
    }
    // Takes whatever the folder holds, so side files of the database are covered too. With owner
    // and group 0 and mode 0640, uid and gid 65534 count as others and get no access.
    for (const auto& entry : fs::directory_iterator(support)) {
        ASSERT_EQ(::chown(entry.path().c_str(), 0, 0), 0);
        fs::permissions(entry.path(), fs::perms(0640));
    }
    // The log line is expected to carry the group's name, so it is looked up instead of assumed.
    // The account's own name is fixed in the text as nobody.
    const group* rootGroup = ::getgrgid(0);
    ASSERT_NE(rootGroup, nullptr);

    TestProcess app(options);
    ASSERT_TRUE(app.waitForOutput(std::string("Statistics and the query log are closed to nobody: not a member of group ") +
                                      rootGroup->gr_name,
                                  3 * ferrow::test::startLimit))
        << app.output();
    // Each wait has its own limit of 3 * 120 = 360 seconds.
    ASSERT_TRUE(app.waitForOutput("Screenshot of the main window saved to", 3 * ferrow::test::startLimit)) << app.output();
    EXPECT_TRUE(fs::exists(shots / "main-window.png"));
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
    EXPECT_EQ(app.exitCode(), 0) << app.output();
}
