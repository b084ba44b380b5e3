// Temporaries left by a writer that was killed between creating and renaming
// them: each writer removes its own stale ones and nothing else.

#include "shared/StaleTemporaries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "shared/BlocklistUpdaterStatus.h"
#include "shared/ProxyRuntimeStatus.h"
#include "shared/SharedConfig.h"
#include "support/TempDir.h"
#include "support/FileContents.h"

namespace fs = std::filesystem;
using namespace ferrow;
using shared::StaleTemporaries;

namespace {

using ferrow::test::readText;

// Sets the modification time of the name itself (a link is not followed).
void age(const fs::path& path, std::chrono::seconds by) {
    // Times are cut to whole seconds, so a file can look up to a second older than asked, never
    // younger.
    const auto then = std::chrono::system_clock::now() - by;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // Without AT_SYMLINK_NOFOLLOW, ageing a link would change its target's time instead. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A sorted set makes the comparison independent of the order in which the folder lists its
// entries.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// One case for the test below: write performs a complete save into the folder, and the cleanup is
// expected to happen in the course of it.
struct Writer {
    std::string name;
    std::string file;  // the file the writer replaces
    std::function<void(const fs::path& dir)> write;
};

}  // namespace

TEST(StaleTemporariesTest, MatchesOnlyTheNameFollowedByAMkstempSuffix) {
    // A match needs the prefix at the very start and then exactly six letters or digits up to the
    // end: "aB3xY" has five, "aB3xY9z" has seven, and "aB3x.9" has six characters but one is a
    // dot.
    const std::vector<std::pair<std::string, bool>> names = {
        {"config.json.tmp-aB3xY9", true},   {"config.json.tmp-000000", true}, {"config.json.tmp-aB3xY", false},
        {"config.json.tmp-aB3xY9z", false}, {"config.json.tmp-aB3x.9", false}, {"config.json.tmp", false},
        {"xconfig.json.tmp-aB3xY9", false}, {"config.json", false},           {"config.json.tmp-../../x", false},
    };
    for (const auto& [name, expected] : names) EXPECT_EQ(StaleTemporaries::matches(name, "config.json.tmp-"), expected) << name;
}

TEST(StaleTemporariesTest, EachWriterRemovesItsOwnStaleTemporariesOnly) {
    const std::vector<Writer> writers = {
        {"shared configuration", "config.json",
         [](const fs::path& dir) {
             auto sink = std::make_shared<platform::CaptureLogSink>();
             shared::SharedConfig config(dir, platform::Logger("test", "config", {sink}));
             config.writeConfig(shared::SharedConfig::Config());
         }},
        {"updater status", "updater-status.json",
         [](const fs::path& dir) {
             auto status = shared::BlocklistUpdaterStatus::fallback(
                 std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
             ASSERT_TRUE(status.write(dir / "updater-status.json"));
         }},
        {"proxy status", "proxy-status.json",
         [](const fs::path& dir) { ASSERT_TRUE(shared::ProxyRuntimeStatus::defaults().write(dir)); }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // A new folder for each writer keeps the files of one case out of the next one's listing.
        test::TempDir dir;
        const std::string prefix = writer.file + ".tmp-";
        std::ofstream(dir / "victim") << "precious";
        age(dir / "victim", std::chrono::hours(1));
        for (const char* suffix : {"Stale1", "stale2"}) {
            std::ofstream(dir / (prefix + suffix)) << "{half";
            // The ages of 61 and 30 seconds lie on either side of the limit, so the test fails if
            // the limit moves outside that range.
            age(dir / (prefix + suffix), std::chrono::seconds(61));
        }
        std::ofstream(dir / (prefix + "Fresh1")) << "{busy";  // another writer, right now
        age(dir / (prefix + "Fresh1"), std::chrono::seconds(30));
        // Old enough to be removed, but none fits the name rule: "stale" is one character short,
        // "Stale12" is one too long, and the third belongs to another file.
        for (const auto& other : std::vector<std::string>{prefix + "stale", prefix + "Stale12", "other.json.tmp-Stale1",
                                                          "notes"}) {
            std::ofstream(dir / other) << "keep";
            age(dir / other, std::chrono::hours(1));
        }
        // Both the name and the age qualify, and the target is an hour old as well, so only the
        // check of the file type keeps this link.
        fs::create_symlink(dir / "victim", dir / (prefix + "Link01"));
        age(dir / (prefix + "Link01"), std::chrono::hours(1));

        writer.write(dir.path());

        auto names = namesIn(dir.path());
        // These are what a save may itself leave behind. Erasing a name that is absent does
        // nothing, so the same lines serve all three writers.
        names.erase(writer.file);
        names.erase(writer.file + ".lock");
        names.erase(writer.file + ".bak");  // config.json's last good copy
        // Comparing the whole set shows that both stale files are gone, that nothing else was
        // removed, and that the writer left no temporary of its own.
        EXPECT_EQ(names, (std::set<std::string>{prefix + "Fresh1", prefix + "stale", prefix + "Stale12",
                                                "other.json.tmp-Stale1", "notes", "victim", prefix + "Link01"}));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / (prefix + "Link01"))));
        // The contents are checked because a file can keep its name and still be emptied or
        // overwritten, here through the link.
        EXPECT_EQ(readText(dir / "victim"), "precious");
        EXPECT_EQ(readText(dir / (prefix + "Fresh1")), "{busy");
    }
}

TEST(StaleTemporariesTest, OnlyRegularFilesOfThisUserAreRemoved) {
    test::TempDir dir;
    // The three names below all end in six letters or digits and are made two hours old, so only
    // the kind of entry decides which one goes.
    ASSERT_EQ(::mkfifo((dir / "x.json.tmp-Fifo01").c_str(), 0600), 0);
    fs::create_directory(dir / "x.json.tmp-Dir001");
    std::ofstream(dir / "x.json.tmp-File01") << "";
    for (const char* name : {"x.json.tmp-Fifo01", "x.json.tmp-Dir001", "x.json.tmp-File01"}) {
        age(dir / name, std::chrono::hours(2));
    }
    // Giving a file to another user normally needs root, so the ownership rule is tested only when
    // running as root.
    if (::geteuid() == 0) {
        std::ofstream(dir / "x.json.tmp-Other1") << "";
        ASSERT_EQ(::chown((dir / "x.json.tmp-Other1").c_str(), 65534, 65534), 0);
        age(dir / "x.json.tmp-Other1", std::chrono::hours(2));
    }
    // The result lists bare file names without the folder, and only those actually removed.
    EXPECT_EQ(StaleTemporaries::remove(dir.path(), "x.json.tmp-"), std::vector<std::string>{"x.json.tmp-File01"});
    EXPECT_TRUE(fs::exists(dir / "x.json.tmp-Fifo01"));
    EXPECT_TRUE(fs::is_directory(dir / "x.json.tmp-Dir001"));
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(dir / "x.json.tmp-Other1"));
    }
    // A folder that does not exist yields an empty list instead of an exception.
    EXPECT_TRUE(StaleTemporaries::remove(dir / "missing", "x.json.tmp-").empty());
}
