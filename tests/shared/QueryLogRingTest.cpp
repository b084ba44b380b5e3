/*
 * Tests the memory-mapped ring that carries query log records from a writer to readers, in the
 * same process and in another one. QueryLogRing::ensureFile lays the file down or replaces it,
 * QueryLogMmapWriter appends to it, and QueryLogMmapReader returns the records newest first.
 * Records are derived from a number by appendNumbered, and checkNumbered derives them again to
 * spot a mixed or misplaced one. Where a damaged state is needed, RingImage or a direct file write
 * makes it. Most steps depend on order: a ring must be ensured before a writer can open it, and
 * the timed tests wait for the writer's or reader's next look at the path.
 */
#include "shared/QueryLogRing.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "shared/ChildProcess.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/LittleEndian.h"
#include "support/FileContents.h"

using ferrow::shared::QueryLogMmapReader;
using ferrow::shared::QueryLogMmapWriter;
using ferrow::shared::QueryLogRing;
using ferrow::shared::QueryStatus;
using ferrow::test::TempDir;
using namespace std::chrono_literals;
namespace le = ferrow::shared::le;

namespace {

// The sink is declared before the logger because members are initialised in that order and the
// logger's initialiser uses it. Each test makes its own, so messages of one test cannot satisfy
// another.
struct Logged {
    std::shared_ptr<ferrow::platform::CaptureLogSink> sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    ferrow::platform::Logger logger{"test", "QueryLog", {sink}};
};

// The inode tells a file rewritten in place from one renamed over the path, which equal contents
// cannot show. The struct starts zeroed, so a failed stat gives 0.
ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// A ring file built by hand: header plus the given slots.
struct RingImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(QueryLogRing::fileSize, 0);
    // The counters go in unchecked, so tests can also build headers that must be refused, such as
    // next slot 2000.
    RingImage(uint32_t nextSlot, uint32_t total) {
        auto header = QueryLogRing::encodeHeader({QueryLogRing::magic, QueryLogRing::version, {nextSlot, total}});
        std::copy(header.begin(), header.end(), bytes.begin());
    }
    uint8_t* slot(uint32_t index) { return bytes.data() + QueryLogRing::slotOffset(index); }
    // Leaves the header alone: the caller gives the constructor counters that match the slots it
    // fills.
    void put(uint32_t index, const QueryLogRing::Slot& record) { std::copy(record.begin(), record.end(), slot(index)); }
};

// The record that append number id (1-based) writes in the tests.
std::string domainOf(int64_t id) { return "q" + std::to_string(id) + std::string(id % 17, 'x') + ".example"; }
// Each field repeats with a different period, so records that share a slot differ visibly. Numbers
// 1 and 2001 both land in slot 0: the first has one x and category cat1, the second twelve x's and
// no category.
std::optional<std::string> categoryOf(int64_t id) {
    if (id % 3 == 0) return std::nullopt;
    return "cat" + std::to_string(id % 7);
}
QueryStatus statusOf(int64_t id) { return static_cast<QueryStatus>(id % 4); }

// The number doubles as the timestamp in seconds. That ties a record's contents to its position,
// but only if the nth append to a ring is given number n.
bool appendNumbered(QueryLogMmapWriter& writer, int64_t id) {
    // Kept in a local because the view handed to append points into this string.
    auto category = categoryOf(id);
    return writer.append(id, statusOf(id), domainOf(id),
                         category ? std::optional<std::string_view>(*category) : std::nullopt);
}

// Empty when the items are whole numbered records with consecutive
// decreasing ids ending at newest; otherwise what is wrong.
std::string checkNumbered(const std::vector<QueryLogMmapReader::Item>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i > 0 && item.id >= items[i - 1].id) return "ids not decreasing at " + std::to_string(i);
        // The reader's id comes from the ring's count while the timestamp comes from the slot, so
        // comparing them catches a whole record read under the wrong number as well as a torn one.
        if (std::chrono::duration_cast<std::chrono::seconds>(item.timestamp.time_since_epoch()).count() != item.id || item.domain != domainOf(item.id) ||
            item.status != statusOf(item.id) || item.category != categoryOf(item.id)) {
            return "torn record with id " + std::to_string(item.id) + ": " + item.domain;
        }
    }
    return {};
}

}  // namespace

TEST(QueryLogRingTest, LayoutConstants) {
    // 16 header bytes plus 2000 slots of 304 bytes: 16 + 608000 = 608016. Both processes map the
    // file by these offsets, so a change here breaks rings already on disk.
    EXPECT_EQ(QueryLogRing::fileSize, 608016u);
    auto header = QueryLogRing::encodeHeader({QueryLogRing::magic, 1, {5, 9}});
    EXPECT_EQ((std::vector<uint8_t>(header.begin(), header.begin() + 4)), (std::vector<uint8_t>{'F', 'R', 'L', 'B'}));
    // Both strings are too long on purpose, and the time is negative to show that the sign
    // survives.
    auto slot = QueryLogRing::encodeSlot(-5, QueryStatus::cacheHit, std::string(300, 'd'), std::string(40, 'c'));
    EXPECT_EQ((std::vector<uint8_t>(slot.begin(), slot.begin() + 4)), (std::vector<uint8_t>{'F', 'E', 'R', 'R'}));
    EXPECT_EQ(le::load<int64_t>(slot.data() + 8), -5);
    EXPECT_EQ(slot[16], 2);
    // The domain is cut from 300 to 254 bytes and the category from 40 to 31. With the length
    // bytes at 17 and 272, the category ends at 272 + 1 + 31 = 304, the end of the slot.
    EXPECT_EQ(slot[17], 254);
    EXPECT_EQ(slot[272], 31);
    auto none = QueryLogRing::encodeSlot(1, QueryStatus::blocked, "a.test", std::nullopt);
    // A missing category is stored as length 0, with no separate flag.
    EXPECT_EQ(none[272], 0);
}

TEST(QueryLogRingTest, EnsureFileCreatesAPrivateEmptyRing) {
    TempDir support;
    Logged log;
    // The folder "sub" does not exist yet, so ensureFile has to create it too.
    const auto path = support / "sub" / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    auto bytes = ferrow::test::readFileBytes(path);
    ASSERT_EQ(bytes.size(), QueryLogRing::fileSize);
    auto header = QueryLogRing::loadHeader(bytes.data());
    EXPECT_TRUE(header.isValid());
    EXPECT_EQ(header.position.nextSlot, 0u);
    EXPECT_EQ(header.position.totalWritten, 0u);
    // Past the 16 header bytes everything is zero, so no slot carries the marker and a reader
    // finds no records.
    EXPECT_TRUE(std::all_of(bytes.begin() + 16, bytes.end(), [](uint8_t b) { return b == 0; }));
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(log.sink->contains("Created and initialized mmap file at " + path.string()));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
}

// The support folder's group reads the ring; every page of a new ring is
// allocated, and an existing one gets the group and mode as well.
TEST(QueryLogRingTest, EnsureFileSharesTheRingWithTheFoldersGroupAndAllocatesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
    constexpr gid_t group = 54321;
    for (bool existing : {false, true}) {
        TempDir support;
        ASSERT_EQ(::chown(support.path().c_str(), 0, group), 0);
        Logged log;
        const auto path = support / "query-logs.mmap";
        if (existing) {
            // Starts from a valid ring with mode 0600, so the mode and group checked below can
            // only come from ensureFile handling a file it keeps.
            ferrow::test::writeFileBytes(path, RingImage(0, 0).bytes);
            ::chmod(path.c_str(), 0600);
        }
        ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, group) << existing;
        EXPECT_EQ(info.st_mode & 07777, 0640u) << existing;
        // st_blocks counts units of 512 bytes, so at least 1188 are needed for 608016 bytes. A
        // sparse file would have the right size but fewer blocks, and a later store into a hole
        // could fault on a full disk.
        EXPECT_GE(static_cast<size_t>(info.st_blocks) * 512, QueryLogRing::fileSize) << existing;
    }
}

TEST(QueryLogRingTest, EnsureFileKeepsAValidRingAndReplacesABadOne) {
    // The log text is a part of the expected message and is checked only for rings that are
    // replaced.
    struct Case {
        std::string name;
        std::function<std::vector<uint8_t>()> contents;
        bool kept;
        std::string log;
    };
    // Each bad case changes one thing in an otherwise valid empty ring. Next slot 2000 is the
    // first value out of range, as slots run from 0 to 1999.
    const std::vector<Case> cases = {
        {"valid with records", [] { RingImage image(3, 3); image.put(2, QueryLogRing::encodeSlot(1, QueryStatus::allowed, "a", {})); return image.bytes; }, true, ""},
        {"one byte short", [] { auto b = RingImage(0, 0).bytes; b.pop_back(); return b; }, false, "Mmap file has wrong size, recreating"},
        {"bad magic", [] { auto b = RingImage(0, 0).bytes; b[0] = 'X'; return b; }, false, "Mmap file has invalid header, recreating"},
        {"version 2", [] { auto b = RingImage(0, 0).bytes; b[4] = 2; return b; }, false, "invalid header"},
        {"next slot 2000", [] { return RingImage(2000, 5).bytes; }, false, "invalid header"},
    };
    for (const auto& c : cases) {
        TempDir support;
        Logged log;
        const auto path = support / "query-logs.mmap";
        const auto original = c.contents();
        ferrow::test::writeFileBytes(path, original);
        // Taken before ensureFile runs, to tell keeping from replacing afterwards.
        const auto inode = inodeOf(path);
        ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger)) << c.name;
        auto bytes = ferrow::test::readFileBytes(path);
        if (c.kept) {
            EXPECT_EQ(bytes, original) << c.name;
            EXPECT_EQ(inodeOf(path), inode) << c.name;
        } else {
            EXPECT_EQ(bytes, RingImage(0, 0).bytes) << c.name;
            // A process that still maps the old file keeps its intact pages after a rename;
            // rewriting in place would change them under it.
            EXPECT_NE(inodeOf(path), inode) << c.name << ": replaced by rename, not rewritten in place";
            EXPECT_TRUE(log.sink->contains(c.log)) << c.name;
        }
    }
}

// The daemon and the proxy make the ring at the same moment: each gets a
// whole ring, the first one made stays (a writer may have mapped it), and
// no temporary is left; temporaries of ended processes are removed.
TEST(QueryLogRingTest, ProcessesMakingTheRingAtOnceAllGetTheOneRing) {
    // The race depends on timing, so it is run twenty times, each in a folder of its own.
    for (int round = 0; round < 20; ++round) {
        TempDir support;
        const auto path = support / "query-logs.mmap";
        // The children spin until this file appears. It is written only after all six are forked,
        // so they reach ensureFile as close together as possible.
        const auto go = support / "go";
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                while (!std::filesystem::exists(go)) std::this_thread::yield();
                Logged log;
                std::string failure;
                const bool made = QueryLogRing::ensureFile(path, log.logger, &failure);
                // Passed back through the exit status, which holds only 8 bits: 0 means failure
                // and 1 to 250 carry the inode, so inode 1234 gives 234 + 1 = 235.
                const ino_t mapped = inodeOf(path);
                QueryLogMmapWriter writer(path, log.logger);
                const bool opened = writer.open(&failure);
                // The ring this process opened is the one at the path at the end.
                ::_exit(made && opened ? static_cast<int>(mapped % 250) + 1 : 0);
            }
            children.push_back(child);
        }
        ferrow::test::writeFileBytes(go, {});
        std::set<int> inodes;
        for (pid_t child : children) {
            const int status = ferrow::test::waitForChild(child);
            EXPECT_GT(status, 0) << "round " << round;
            inodes.insert(status);
        }
        // One distinct status means that every child saw the same inode after its own ensureFile
        // call.
        EXPECT_EQ(inodes.size(), 1u) << "round " << round << ": a ring was replaced under its writer";
        EXPECT_EQ(ferrow::test::readFileBytes(path), RingImage(0, 0).bytes);
        for (const auto& entry : std::filesystem::directory_iterator(support.path())) {
            EXPECT_TRUE(entry.path() == path || entry.path() == go) << entry.path();
        }
    }

    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    pid_t ended = ::fork();
    // _exit runs no destructors or exit handlers, so the child leaves its copies of the parent's
    // objects alone.
    if (ended == 0) ::_exit(0);
    // The child has to be reaped first: until then its process id is still taken, and its
    // temporary would not belong to an ended process.
    ferrow::test::waitForChild(ended);
    // Swept at every start, also one that finds a valid ring: a running
    // process's temporary stays.
    const std::string running = path.string() + ".new-" + std::to_string(::getppid()) + "-0";
    // The order matters: the first pass creates the ring that the second one must find and keep.
    // The temporary marked as running carries the id of this test's parent process, which is still
    // alive.
    for (bool ringThere : {false, true}) {
        SCOPED_TRACE(ringThere ? "a valid ring there" : "no ring yet");
        for (const std::string& stale : {std::string(".new"), ".new-" + std::to_string(ended) + "-0"}) {
            ferrow::test::writeFileBytes(path.string() + stale, {1, 2, 3});
        }
        ferrow::test::writeFileBytes(running, {4, 5});
        // Both passes share one sink, so without this the first pass's messages would satisfy the
        // second's checks.
        log.sink->clear();
        const auto inode = ringThere ? inodeOf(path) : 0;
        ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
        if (ringThere) {
            EXPECT_EQ(inodeOf(path), inode);
        }
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".new-" + std::to_string(ended) + "-0"));
        EXPECT_TRUE(std::filesystem::exists(running));
        EXPECT_TRUE(log.sink->contains("Removed the stale temporary " + path.string() + ".new-" +
                                       std::to_string(ended) + "-0"));
        const auto messages = log.sink->messages();
        // Compared as a whole line, because this text is also the beginning of the message about
        // the temporary with a process id, and a search for a part would match that one.
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Removed the stale temporary " + path.string() + ".new"),
                  messages.end())
            << "the earlier versions' temporary is named too";
    }
}

TEST(QueryLogRingTest, TwentyFiveHundredAppendsLeaveTheNewestTwoThousand) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    for (int64_t id = 1; id <= 2500; ++id) ASSERT_TRUE(appendNumbered(writer, id));
    QueryLogMmapReader reader(path, log.logger);
    ASSERT_TRUE(reader.isReady());
    auto items = reader.readEntries(2000);
    ASSERT_EQ(items.size(), 2000u);
    EXPECT_EQ(items.front().id, 2500);
    // 2500 - 2000 + 1 = 501: the first 500 records were overwritten.
    EXPECT_EQ(items.back().id, 501);
    EXPECT_EQ(checkNumbered(items), "");
    EXPECT_EQ(reader.lastTotalWritten(), 2500u);
    auto header = QueryLogRing::loadHeader(ferrow::test::readFileBytes(path).data());
    // 2500 modulo 2000 is the slot written next, while the total keeps counting past the ring's
    // size.
    EXPECT_EQ(header.position.nextSlot, 500u);
    EXPECT_EQ(header.position.totalWritten, 2500u);
}

TEST(QueryLogRingTest, LimitsApplyToTheCachedWholeList) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    QueryLogMmapReader reader(path, log.logger);
    EXPECT_TRUE(reader.readEntries(10).empty());  // nothing written yet
    for (int64_t id = 1; id <= 5; ++id) appendNumbered(writer, id);
    struct Case {
        size_t limit;
        size_t expected;
    };
    // Nothing is appended between these reads. Small limits come before larger ones, so a read of
    // 2 must not shorten what the following read of 100 returns.
    for (const auto& c : std::vector<Case>{{0, 0}, {2, 2}, {100, 5}, {3, 3}, {3000, 5}}) {
        auto items = reader.readEntries(c.limit);
        ASSERT_EQ(items.size(), c.expected) << c.limit;
        if (!items.empty()) {
            EXPECT_EQ(items.front().id, 5);
        }
        EXPECT_EQ(checkNumbered(items), "");
    }
    EXPECT_EQ(reader.lastTotalWritten(), 5u);
    for (int64_t id = 6; id <= 3000; ++id) appendNumbered(writer, id);
    // 3000 records were appended and 3000 asked for, but only 2000 slots exist.
    EXPECT_EQ(reader.readEntries(3000).size(), 2000u);
}

// Reads of the newest 200 between appends of every size keep the records
// read before and decode only the new ones: the list is always the newest
// 200, whole and in order, also after the ring lapped them, after a larger
// read, and after the ring was replaced by one that counts again.
TEST(QueryLogRingTest, ReadsBetweenAppendsKeepTheNewestInOrder) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    QueryLogMmapReader reader(path, log.logger);
    int64_t total = 0;
    struct Step {
        int appends;
        size_t limit;
    };
    // The counts sit around two edges, the 200 records kept between reads and the 2000 slots.
    // Totals run 150, 151, 200, 320 and so on to 7457. Reading 10 and then 200 also checks that a
    // short read leaves no gap in the next long one.
    for (const Step& step : std::vector<Step>{{150, 200}, {1, 200}, {49, 200}, {120, 200}, {199, 200}, {200, 200},
                                              {201, 200}, {0, 2000}, {30, 200}, {1999, 200}, {2000, 200},
                                              {2500, 200}, {5, 10}, {3, 200}}) {
        SCOPED_TRACE(std::to_string(step.appends) + " appended, " + std::to_string(step.limit) + " read");
        for (int i = 0; i < step.appends; ++i) ASSERT_TRUE(appendNumbered(writer, ++total));
        const auto items = reader.readEntries(step.limit);
        ASSERT_EQ(items.size(), std::min<size_t>({step.limit, static_cast<size_t>(total), QueryLogRing::slotCount}));
        EXPECT_EQ(items.front().id, total);
        // At the fourth step the total is 320 and 200 are returned, so the oldest is 320 - 200 + 1
        // = 121.
        EXPECT_EQ(items.back().id, total - static_cast<int64_t>(items.size()) + 1);
        EXPECT_EQ(checkNumbered(items), "");
    }
    // A fresh ring laid down by the daemon (ids from 1 again) is read on its
    // own, never mixed with the old one's records.
    auto damaged = ferrow::test::readFileBytes(path);
    // The damaged copy is renamed into place, so the file the first writer has mapped stays as it
    // was. The bad header then makes ensureFile lay down a fresh ring.
    damaged[0] = 0;
    ferrow::test::writeFileBytes(support / "damaged", damaged);
    std::filesystem::rename(support / "damaged", path);
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    // A new writer opens the fresh ring directly, as the first one would notice the change only at
    // its next look at the path.
    QueryLogMmapWriter fresh(path, log.logger);
    ASSERT_TRUE(fresh.open());
    for (int64_t id = 1; id <= 10; ++id) ASSERT_TRUE(appendNumbered(fresh, id));
    const auto items = reader.readEntries(200);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.front().id, 10);
    EXPECT_EQ(checkNumbered(items), "");
}

TEST(QueryLogRingTest, SlotsAreDecodedDefensively) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    // Five written and next slot 5 means the ring has not wrapped, so the record in slot n has id
    // n + 1.
    RingImage image(5, 5);
    image.put(4, QueryLogRing::encodeSlot(50, QueryStatus::blocked, "newest.test", "adsTrackersPro"));
    auto odd = QueryLogRing::encodeSlot(40, QueryStatus::blocked, "x", "y");
    // Each value is just unusable in its own way: the status is unknown, and the lengths are one
    // more than the 254 and 31 bytes that fit.
    odd[QueryLogRing::statusOffset] = 9;
    odd[QueryLogRing::domainLengthOffset] = 255;
    odd[QueryLogRing::categoryLengthOffset] = 32;
    image.put(3, odd);
    // Slot 2 left empty: no marker.
    image.put(1, QueryLogRing::encodeSlot(20, QueryStatus::failed, "caf\xC3\xA9.test\xC3", "a"));
    image.put(0, QueryLogRing::encodeSlot(10, QueryStatus::cacheHit, "", std::string_view("")));
    ferrow::test::writeFileBytes(path, image.bytes);
    QueryLogMmapReader reader(path, log.logger);
    auto items = reader.readEntries(100);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (QueryLogMmapReader::Item{5, std::chrono::sys_seconds(50s), "newest.test", QueryStatus::blocked,
                                                 "adsTrackersPro"}));
    EXPECT_EQ(items[1].id, 4);
    // The record is kept with fallbacks: an unknown status reads as allowed, a bad domain length
    // as an empty domain and a bad category length as no category.
    EXPECT_EQ(items[1].status, QueryStatus::allowed);
    EXPECT_EQ(items[1].domain, "");
    EXPECT_EQ(items[1].category, std::nullopt);
    EXPECT_EQ(items[2].id, 2);  // the skipped slot keeps its number
    // The complete two-byte character stays, while the lone lead byte at the end becomes U+FFFD,
    // so the text handed out is valid UTF-8.
    EXPECT_EQ(items[2].domain, "caf\xC3\xA9.test\xEF\xBF\xBD");
    EXPECT_EQ(items[3].id, 1);
    EXPECT_EQ(items[3].status, QueryStatus::cacheHit);
    // An empty category is stored with length 0, just like a missing one, so it comes back as
    // none.
    EXPECT_EQ(items[3].category, std::nullopt);
}

TEST(QueryLogRingTest, ReaderRetriesSetUpAfterTheCooldown) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    auto shortFile = RingImage(0, 0).bytes;
    shortFile.pop_back();
    ferrow::test::writeFileBytes(path, shortFile);
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // The reader takes the time from this variable, so the test can step through the cooldown
    // without sleeping.
    QueryLogMmapReader reader(path, log.logger, [&] { return now; });
    EXPECT_FALSE(reader.isReady());
    EXPECT_TRUE(log.sink->contains("Mmap file has unexpected size, skipping"));
    log.sink->clear();
    // The failed set-up in the constructor does not start the cooldown; this first read does. The
    // single message shows one attempt.
    reader.readEntries(10);  // first read tries at once
    EXPECT_EQ(log.sink->messages().size(), 1u);
    RingImage good(1, 1);
    good.put(0, QueryLogRing::encodeSlot(7, QueryStatus::allowed, "later.test", std::nullopt));
    ferrow::test::writeFileBytes(path, good.bytes);
    // Four seconds after the last attempt the good file is still not looked at; at five seconds it
    // is.
    now += 4s;
    EXPECT_TRUE(reader.readEntries(10).empty());  // within the cooldown
    EXPECT_FALSE(reader.isReady());
    now += 1s;
    auto items = reader.readEntries(10);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].domain, "later.test");
    EXPECT_TRUE(reader.isReady());
}

TEST(QueryLogRingTest, ReaderAndWriterFollowARingReplacedByTheDaemon) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    QueryLogMmapReader reader(path, log.logger);
    for (int64_t id = 1; id <= 3; ++id) appendNumbered(writer, id);
    ASSERT_EQ(reader.readEntries(10).size(), 3u);
    // The daemon finds a damaged header and lays down a fresh ring.
    auto damaged = ferrow::test::readFileBytes(path);
    damaged[0] = 0;
    ferrow::test::writeFileBytes(support / "damaged", damaged);
    std::filesystem::rename(support / "damaged", path);
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    // The reader notices the new file at its next read and drops its cached three records, while
    // the writer still holds the old ring.
    EXPECT_TRUE(reader.readEntries(10).empty());
    // The writer looks again at most once a second.
    std::this_thread::sleep_for(1100ms);
    ASSERT_TRUE(appendNumbered(writer, 1));
    auto items = reader.readEntries(10);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].domain, domainOf(1));
}

// A ring removed under the writer, or replaced by something that is no
// regular file, is let go at the next check (the latter said in the log);
// appends then fail until a ring is there again, and go to that one.
TEST(QueryLogRingTest, WriterLetsGoOfARemovedOrReplacedRing) {
    enum class Change { removed, directory, link };
    const std::pair<const char*, Change> cases[] = {
        {"removed", Change::removed}, {"a directory", Change::directory}, {"a link to a ring", Change::link}};
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        TempDir support;
        Logged log;
        const auto path = support / "query-logs.mmap";
        ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
        QueryLogMmapWriter writer(path, log.logger);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(appendNumbered(writer, 1));
        // Unlinking leaves the writer's mapping usable, so appends keep succeeding until it next
        // checks the path.
        std::filesystem::remove(path);
        if (change == Change::directory) std::filesystem::create_directory(path);
        if (change == Change::link) {
            // The link's target is a valid ring, so it can only be refused for being a link.
            ASSERT_TRUE(QueryLogRing::ensureFile(support / "elsewhere.mmap", log.logger));
            std::filesystem::create_symlink(support / "elsewhere.mmap", path);
        }
        // The writer looks at the path at most once a second.
        bool letGo = false;
        // Polls for up to about 20 seconds, far longer than the one-second check needs, so a slow
        // machine does not fail the test.
        for (int i = 0; i < 2000 && !letGo; ++i) {
            letGo = !appendNumbered(writer, 2);
            if (!letGo) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(letGo) << "the writer still writes into the old file";
        EXPECT_FALSE(writer.isReady());
        if (change != Change::removed) {
            EXPECT_TRUE(log.sink->contains(ferrow::platform::LogLevel::error, path.string())) << "the loss is said";
        }
        // Removes the empty directory or the link itself, not the ring the link points to.
        std::filesystem::remove(path);
        ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(appendNumbered(writer, 3));
        QueryLogMmapReader reader(path, log.logger);
        auto items = reader.readEntries(10);
        ASSERT_EQ(items.size(), 1u);
        // The new ring counts from 1, so this record has id 1 but the contents of number 3. That
        // is why the domain is compared here and checkNumbered is not used.
        EXPECT_EQ(items[0].domain, domainOf(3));
    }
}

// A store into a ring cut short under its mapping would end the process with
// SIGBUS (on a full disk, so would a store into a page the file system cannot
// allocate): the writer turns itself off instead, with one log line.
TEST(QueryLogRingTest, AStoreThatFaultsTurnsTheWriterOffInsteadOfEndingTheProcess) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    for (int64_t id = 1; id <= 3; ++id) ASSERT_TRUE(appendNumbered(writer, id));
    // The mapping stays in place but its pages now lie past the end of the file, so the next store
    // raises SIGBUS.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_FALSE(appendNumbered(writer, 4));
    EXPECT_FALSE(writer.isReady());
    EXPECT_TRUE(log.sink->contains(ferrow::platform::LogLevel::error, "SIGBUS"));
    // Once off, the writer refuses further appends until it is opened again.
    EXPECT_FALSE(appendNumbered(writer, 5));
    // Faults elsewhere are not the guard's: a ring made again works.
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    ASSERT_TRUE(writer.open());
    EXPECT_TRUE(appendNumbered(writer, 6));
}

TEST(QueryLogRingTest, InvalidNextSlotIsNeverUsedAsAnIndex) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    QueryLogMmapReader reader(path, log.logger);
    appendNumbered(writer, 1);
    ASSERT_EQ(reader.readEntries(10).size(), 1u);
    // Corrupt nextSlot in place through another mapping.
    {
        // Opening for both reading and writing keeps the contents, and the end of the block closes
        // the file, so the bad value is written out before the next append.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The next slot is at byte 8 of the header. Used as an index, 4000 would give offset 16 +
        // 4000 * 304 = 1216016, twice the size of the file.
        file.seekp(8);
        const uint32_t bad = 4000;
        file.write(reinterpret_cast<const char*>(&bad), 4);
    }
    EXPECT_FALSE(appendNumbered(writer, 2));
    auto items = reader.readEntries(10);  // the cached list
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 1);
}

// Child: reads the ring over and over while the parent appends, checking every list.
TEST(QueryLogRingChild, DISABLED_ReadWhileAppending) {
    auto file = ferrow::test::childArgument("ring");
    auto run = ferrow::test::childArgument("run-dir");
    auto total = ferrow::test::childArgument("total");
    ASSERT_TRUE(file && run && total);
    Logged log;
    QueryLogMmapReader reader(*file, log.logger);
    ASSERT_TRUE(reader.isReady());
    // Written only once the ring is mapped, so the parent starts its appends with the reader
    // already watching.
    std::ofstream(std::filesystem::path(*run) / "reader-ready") << "ready";
    const uint32_t expected = static_cast<uint32_t>(std::stoul(*total));
    long reads = 0;
    std::string problem;
    for (;;) {
        auto items = reader.readEntries(2000);
        ++reads;
        problem = checkNumbered(items);
        if (!problem.empty()) break;
        if (!items.empty() && items.front().id == expected) {
            // For a total of 1000000 the oldest record must be 998001.
            if (items.size() != 2000 || items.back().id != expected - 1999) problem = "final list incomplete";
            break;
        }
    }
    // The count comes first and the verdict on its own line, the order in which the parent reads
    // them.
    std::ofstream(std::filesystem::path(*run) / "reader-result") << reads << "\n" << (problem.empty() ? "ok" : problem);
}

TEST(QueryLogRingTest, AReaderInAnotherProcessOnlySeesWholeRecords) {
    TempDir support;
    Logged log;
    const auto path = support / "query-logs.mmap";
    ASSERT_TRUE(QueryLogRing::ensureFile(path, log.logger));
    QueryLogMmapWriter writer(path, log.logger);
    ASSERT_TRUE(writer.open());
    appendNumbered(writer, 1);
    // Laps the 2000 slots 500 times, so the reader often meets slots that are being overwritten.
    constexpr int64_t total = 1000000;
    pid_t child = ferrow::test::spawnTest("QueryLogRingChild.DISABLED_ReadWhileAppending",
                                          {"--ring=" + path.string(), "--run-dir=" + support.path().string(),
                                           "--total=" + std::to_string(total)});
    for (int i = 0; i < 20000 && !std::filesystem::exists(support / "reader-ready"); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(std::filesystem::exists(support / "reader-ready"));
    for (int64_t id = 2; id <= total; ++id) ASSERT_TRUE(appendNumbered(writer, id));
    // The result file is read only after the child has ended, when it is complete.
    ASSERT_EQ(ferrow::test::waitForChild(child), 0);
    std::ifstream result(support / "reader-result");
    long reads = 0;
    std::string verdict;
    result >> reads;
    // Skips the line break left after the number, then takes the whole line, as a problem text
    // contains spaces.
    std::getline(result >> std::ws, verdict);
    EXPECT_EQ(verdict, "ok");
    // More than one read shows that the verdict does not rest on a single list.
    EXPECT_GT(reads, 1);
}
