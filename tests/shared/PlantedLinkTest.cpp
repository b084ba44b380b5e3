// The writers of the support directory against a symbolic link planted at the
// names they write: the file the link names must come out unchanged, in
// content and in mode.

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/SqliteDatabase.h"
#include "shared/SqliteError.h"
#include "support/TempDir.h"
#include "support/FileContents.h"

namespace fs = std::filesystem;
using namespace ferrow;
using shared::QueryLogRing;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A valid empty ring: what a writer of query-logs.mmap would take for its own.
std::vector<uint8_t> ringImage() {
    // The image has the full file size and a default header, so a writer has no cause to refuse
    // the victim for its content; what is left to refuse is the link.
    std::vector<uint8_t> bytes(QueryLogRing::fileSize, 0);
    auto header = QueryLogRing::encodeHeader({});
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

// symlink_status looks at the name itself, so a dangling link counts too; fs::status would follow
// it.
bool isLink(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }

// The stage for one case. The victim lies outside the support directory, so a writer given a path
// in there reaches it only through the planted link. Member order matters: both paths are built
// from dir, and the logger takes the sink.
struct Planted {
    test::TempDir dir;
    fs::path support = dir / "support";
    fs::path victim = dir / "victim";
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::Logger logger{"test", "PlantedLink", {sink}};

    // The victim is not created here, which leaves a case free to have its link dangle.
    Planted() { fs::create_directories(support); }
    // The target need not exist, but the name must be free: create_symlink throws when something
    // is already there.
    void plant(const std::string& name) { fs::create_symlink(victim, support / name); }
};

struct Case {
    std::string name;
    std::vector<uint8_t> victimBytes;  // empty: the link dangles and nothing may appear at its target
    std::function<void(Planted&)> run;  // plants the link and runs the writer
};

}  // namespace

TEST(PlantedLinkTest, WritersNeverWriteThroughALinkAtTheirNames) {
    // Writers may answer a link in different ways: throw, report failure and leave the link, or
    // put a file of their own in its place. Each lambda checks the answer expected of its writer;
    // the loop below checks what they share, an untouched victim.
    const std::vector<Case> cases = {
        {"lock file", bytesOf("precious"),
         [](Planted& p) {
             p.plant("updater.lock");
             EXPECT_THROW(shared::ExclusiveFileLock lock(p.support / "updater.lock"),
                          shared::ExclusiveFileLock::OpenError);
         }},
        {"lock file, dangling link", {},
         [](Planted& p) {
             p.plant("config.json.lock");
             // Caught by hand because the message matters here: the error has to name the symbolic
             // link. Opening with creation through a dangling link would make the victim, which
             // the loop looks for afterwards.
             try {
                 shared::ExclusiveFileLock lock(p.support / "config.json.lock");
                 ADD_FAILURE() << "opened through a link";
             } catch (const shared::ExclusiveFileLock::OpenError& error) {
                 EXPECT_NE(std::string(error.what()).find("symbolic link"), std::string::npos) << error.what();
             }
         }},
        {"ring file", ringImage(),
         [](Planted& p) {
             p.plant(QueryLogRing::fileName);
             // ensureFile replaces the link even though a valid ring lies behind it: a good file
             // at the far end does not make the name acceptable.
             EXPECT_TRUE(QueryLogRing::ensureFile(p.support / QueryLogRing::fileName, p.logger));
             EXPECT_FALSE(isLink(p.support / QueryLogRing::fileName));  // replaced by a ring of our own
             // file_size follows links, so the size proves something about the new file only
             // together with the isLink check above.
             EXPECT_EQ(fs::file_size(p.support / QueryLogRing::fileName), QueryLogRing::fileSize);
         }},
        {"ring's .new temporary", bytesOf("precious"),
         [](Planted& p) {
             // Here the ring's own name is free and the link waits at the temporary name used on
             // the way to it.
             p.plant(std::string(QueryLogRing::fileName) + ".new");
             EXPECT_TRUE(QueryLogRing::ensureFile(p.support / QueryLogRing::fileName, p.logger));
             EXPECT_FALSE(isLink(p.support / QueryLogRing::fileName));
             EXPECT_EQ(fs::file_size(p.support / QueryLogRing::fileName), QueryLogRing::fileSize);
             // Asked through symlink_status, so that a link left behind would be noticed whether
             // or not its target exists.
             EXPECT_FALSE(fs::exists(fs::symlink_status(p.support / (std::string(QueryLogRing::fileName) + ".new"))));
         }},
        {"ring appender", ringImage(),
         [](Planted& p) {
             p.plant(QueryLogRing::fileName);
             shared::QueryLogMmapWriter writer(p.support / QueryLogRing::fileName, p.logger);
             // Unlike ensureFile, the appender does not replace the link: open() fails, and an
             // append after it must fail as well and not write somewhere else.
             EXPECT_FALSE(writer.open());
             EXPECT_FALSE(writer.append(1, shared::QueryStatus::blocked, "ads.example", std::nullopt));
             EXPECT_TRUE(p.sink->contains("symbolic link"));
         }},
        {"DNS-IP map", bytesOf("precious map"),
         [](Planted& p) {
             p.plant(shared::DNSIPMapWriter::fileName);
             shared::DNSIPMapWriter writer(p.support, p.logger);
             writer.start();
             // start() is not asked for a result; a refusal shows in isStarted() and in the log.
             EXPECT_FALSE(writer.isStarted());
             EXPECT_TRUE(p.sink->contains("symbolic link"));
             EXPECT_TRUE(isLink(p.support / shared::DNSIPMapWriter::fileName));  // refused, left alone
         }},
        {"DNS-IP map's .new temporary at compaction", bytesOf("precious"),
         [](Planted& p) {
             // The test's own clock, in seconds. It is declared before the writer, whose callback
             // holds a reference to it, and so outlives the writer.
             std::atomic<uint32_t> now{1'700'000'000};
             shared::DNSIPMapWriter writer(p.support, p.logger, nullptr, [&] { return now.load(); });
             writer.start();
             // ASSERT_TRUE leaves only this lambda when it fails; the victim is still checked by
             // the loop.
             ASSERT_TRUE(writer.isStarted());
             // Ten records with a lifetime of 5 seconds, flushed before the link is planted, so
             // that the link meets the compaction and not these first writes.
             for (int i = 0; i < 10; ++i) writer.record("a.test", {"10.5.0." + std::to_string(i)}, 5);
             writer.flush();
             p.plant(shared::DNSIPMapWriter::newFileName);
             now += 60;  // every record has expired: the next commit compacts
             // With the clock 60 seconds on, the ten old records are past their 5 seconds and this
             // one has 600 to go, hence the single entry expected in the log and in the header.
             writer.record("b.test", {"10.5.0.99"}, 600);
             writer.flush();
             EXPECT_TRUE(p.sink->contains("Compaction complete: 1 entries"));
             EXPECT_FALSE(isLink(p.support / shared::DNSIPMapWriter::fileName));
             EXPECT_EQ(writer.currentHeader().entryCount, 1u);
         }},
        {"statistics database", bytesOf("precious"),
         [](Planted& p) {
             p.plant("stats.db");
             EXPECT_THROW(shared::SqliteDatabase(p.support / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate),
                          shared::SqliteError);
             // Reading through the link is refused as well, not just opening for writing.
             EXPECT_THROW(shared::SqliteDatabase(p.support / "stats.db", shared::SqliteDatabase::Mode::readOnly),
                          shared::SqliteError);
         }},
        {"statistics database, dangling link", {},
         [](Planted& p) {
             p.plant("stats.db");
             EXPECT_THROW(shared::SqliteDatabase(p.support / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate),
                          shared::SqliteError);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planted p;
        if (!c.victimBytes.empty()) {
            ferrow::test::writeFileBytes(p.victim, c.victimBytes);
            // The mode is set outright so that the umask has no say in it, and a writer that
            // applied its own mode through the link would show below.
            ASSERT_EQ(::chmod(p.victim.c_str(), 0600), 0);
        }
        c.run(p);
        if (c.victimBytes.empty()) {
            // With no victim made, nothing at all may stand at the target, not even another link.
            EXPECT_FALSE(fs::exists(fs::symlink_status(p.victim)));
            continue;
        }
        // lstat describes the victim's own entry, so a victim swapped for a link would not pass by
        // the mode of what it points to.
        struct stat info {};
        ASSERT_EQ(::lstat(p.victim.c_str(), &info), 0);
        // The mask drops the file type and keeps the permissions with the set-id and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_TRUE(ferrow::test::readFileBytes(p.victim) == c.victimBytes);
    }
}

TEST(PlantedLinkTest, OnlyRegularFilesOfThisUserAreWritten) {
    test::TempDir dir;
    auto sink = std::make_shared<platform::CaptureLogSink>();
    platform::Logger logger{"test", "PlantedLink", {sink}};
    // A FIFO at a writer's name never blocks it: it is refused at once.
    ASSERT_EQ(::mkfifo((dir / "updater.lock").c_str(), 0600), 0);
    // Opening a FIFO just for reading or just for writing normally waits for the other end.
    // Nothing opens that end here, so a writer that waited would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo((dir / shared::DNSIPMapWriter::fileName).c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "stats.db").c_str(), 0600), 0);
    EXPECT_THROW(shared::ExclusiveFileLock lock(dir / "updater.lock"), shared::ExclusiveFileLock::OpenError);
    shared::DNSIPMapWriter writer(dir.path(), logger);
    writer.start();
    EXPECT_FALSE(writer.isStarted());
    EXPECT_TRUE(sink->contains("not a regular file owned by this user"));
    EXPECT_THROW(shared::SqliteDatabase(dir / "stats.db", shared::SqliteDatabase::Mode::readWriteCreate),
                 shared::SqliteError);
    EXPECT_THROW(shared::SqliteDatabase(dir / "stats.db", shared::SqliteDatabase::Mode::readOnly), shared::SqliteError);
}
