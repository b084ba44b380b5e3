// The content filter's reader of dns-ip-map.bin against the real writer.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "filter/DNSIPMapReader.h"
#include "platform/CaptureLogSink.h"
#include "shared/DNSIPMapWriter.h"
#include "support/TempDir.h"

using namespace ferrow;
using filter::DNSIPMapReader;
using Names = std::vector<std::string>;

namespace {

// Writer and reader work on one temporary directory and share one settable clock and one captured
// log, so a test moves time for both sides at once and calls the reader's notification handlers
// itself.
class DNSIPMapReaderTest : public ::testing::Test {
protected:
    DNSIPMapReaderTest()
        : sink(std::make_shared<platform::CaptureLogSink>()),
          writer(std::make_unique<shared::DNSIPMapWriter>(dir.path(), platform::Logger("test", "writer", {sink}),
                                                          nullptr, clock(), std::chrono::milliseconds(10))),
          reader(dir.path(), platform::Logger("test", "reader", {sink}), nullptr, clock(),
                 std::chrono::milliseconds(0)) {}

    // The lambda reads now at each call, so a later change to now reaches a writer and reader that
    // were built earlier.
    shared::DNSIPMapWriter::Now clock() {
        return [this] { return now.load(); };
    }

    // The inode number tells whether the name now refers to another file, which path and contents
    // alone would not show. With st zeroed, a failed stat gives 0.
    ino_t inode() {
        struct stat st {};
        ::stat((dir.path() / "dns-ip-map.bin").c_str(), &st);
        return st.st_ino;
    }

    // Members are built in this order and destroyed in reverse: the writer and reader need the
    // directory, clock and sink first, and must be gone before them.
    test::TempDir dir;
    std::atomic<uint32_t> now{1'700'000'000};
    std::shared_ptr<platform::CaptureLogSink> sink;
    std::unique_ptr<shared::DNSIPMapWriter> writer;
    DNSIPMapReader reader;
};

}  // namespace

// With the flag set, an IPv6 address is rewritten in its shortest form, and text that does not
// parse comes back unchanged. With it clear, nothing is rewritten.
TEST_F(DNSIPMapReaderTest, NormalisesIPv6Only) {
    EXPECT_EQ(DNSIPMapReader::normalizedIP("2001:0db8::0001", true), "2001:db8::1");
    EXPECT_EQ(DNSIPMapReader::normalizedIP("2001:0db8::0001", false), "2001:0db8::0001");
    EXPECT_EQ(DNSIPMapReader::normalizedIP("not an address", true), "not an address");
    EXPECT_EQ(DNSIPMapReader::normalizedIP("192.0.2.1", false), "192.0.2.1");
}

TEST_F(DNSIPMapReaderTest, FollowsCommitsIncrementallyAndReloadsAfterCompaction) {
    reader.start();  // no map yet
    EXPECT_TRUE(reader.isStarted());
    writer->start();
    writer->record("first.example", {"192.0.2.1", "2001:0db8::0001"}, 300);
    writer->flush();
    reader.handleMapUpdated();
    EXPECT_EQ(reader.domains("192.0.2.1"), Names{"first.example"});
    // The address was recorded as 2001:0db8::0001 and is asked for in another spelling; both meet
    // at 2001:db8::1, the form the index is keyed by.
    EXPECT_EQ(reader.domains(DNSIPMapReader::normalizedIP("2001:db8:0::1", true)), Names{"first.example"});
    uint64_t offset = reader.state().lastReadOffset();

    writer->record("second.example", {"192.0.2.1"}, 300);
    writer->flush();
    reader.handleMapUpdated();
    // The second flush extends the same file, so the offset has to move past the one saved after
    // the first commit.
    EXPECT_GT(reader.state().lastReadOffset(), offset);
    EXPECT_EQ(reader.domains("192.0.2.1"), (Names{"first.example", "second.example"}));

    // A new writer compacts the map into a new file on start.
    ino_t before = inode();
    // Both names had a TTL of 300 seconds, so 400 seconds later the new writer has no reason to
    // carry them over.
    now += 400;  // first.example and second.example have expired
    // Resetting first destroys the old writer before the new one is built; a plain assignment
    // would have both alive on the same directory for a moment.
    writer.reset();
    writer = std::make_unique<shared::DNSIPMapWriter>(dir.path(), platform::Logger("test", "writer", {sink}), nullptr,
                                                      clock(), std::chrono::milliseconds(10));
    writer->start();
    writer->record("third.example", {"192.0.2.9"}, 60);
    writer->flush();
    // Without a new file the compaction path would not be exercised, so the test stops here.
    ASSERT_NE(inode(), before);
    reader.handleMapCompacted();
    EXPECT_EQ(reader.domains("192.0.2.9"), Names{"third.example"});
    EXPECT_TRUE(reader.domains("192.0.2.1").empty());
}

// Expiry is applied at lookup: the reader gets no notification between the clock changes, yet its
// answers shrink from two names to one to none.
TEST_F(DNSIPMapReaderTest, NeverReturnsAnExpiredEntry) {
    writer->start();
    writer->record("short.example", {"198.51.100.7"}, 10);
    writer->record("long.example", {"198.51.100.7"}, 100);
    writer->flush();
    reader.start();
    EXPECT_EQ(reader.domains("198.51.100.7"), (Names{"short.example", "long.example"}));
    now += 11;  // short.example has expired
    EXPECT_EQ(reader.domains("198.51.100.7"), Names{"long.example"});
    now += 1000;
    EXPECT_TRUE(reader.domains("198.51.100.7").empty());
    reader.stop();
    EXPECT_FALSE(reader.isStarted());
}

TEST_F(DNSIPMapReaderTest, ANameACompactionDroppedIsNoLongerAnswered) {
    writer->start();
    writer->record("kept.example", {"192.0.2.20"}, 3600);
    writer->record("shortened.example", {"192.0.2.10"}, 3600);
    writer->flush();
    reader.start();
    // Counts addresses, one for each of the two names recorded.
    EXPECT_TRUE(sink->contains("DNS-IP Map Reader started (IPs indexed: 2)"));
    // The same pair again with a short TTL, past half the first one's life
    // (within it, a record that ends sooner is not appended): compaction
    // keeps only the newer record.
    now += 1801;
    // The first record would end at 3600 seconds. This one ends at 1801 + 10 = 1811, and at 1801
    // the older has 1799 left, just under half.
    writer->record("shortened.example", {"192.0.2.10"}, 10);
    writer->flush();
    reader.handleMapUpdated();
    writer.reset();
    writer = std::make_unique<shared::DNSIPMapWriter>(dir.path(), platform::Logger("test", "writer", {sink}), nullptr,
                                                      clock(), std::chrono::milliseconds(10));
    writer->start();  // compacts into a new file
    reader.handleMapCompacted();
    // Still two, because the shortened record has its 10 seconds left when the reload happens.
    EXPECT_TRUE(sink->contains("Reloaded after compaction: 2 unique IPs"));
    EXPECT_TRUE(sink->contains("Full reload complete: 2 unique IPs indexed"));
    // The clock now stands at 1821, past the newer record's end at 1811 but well before 3600. An
    // index that still held the older record would answer with the name.
    now += 20;
    EXPECT_TRUE(reader.domains("192.0.2.10").empty());
    EXPECT_EQ(reader.domains("192.0.2.20"), Names{"kept.example"});
}

TEST_F(DNSIPMapReaderTest, ARemovedMapEmptiesTheIndex) {
    writer->start();
    writer->record("gone.example", {"192.0.2.30"}, 3600);
    writer->stop();
    // Either notification has to notice the missing file, so the same steps run once with each;
    // the trace names the round that failed.
    for (bool compactionNotice : {false, true}) {
        SCOPED_TRACE(compactionNotice);
        reader.start();
        ASSERT_EQ(reader.domains("192.0.2.30"), Names{"gone.example"});
        const auto map = dir / "dns-ip-map.bin";
        const auto kept = dir / "kept.bin";
        // Renaming keeps the contents, so the same map can be put back below.
        std::filesystem::rename(map, kept);
        if (compactionNotice) {
            reader.handleMapCompacted();
            EXPECT_TRUE(sink->contains("Map file not found after compaction notification"));
        } else {
            reader.handleMapUpdated();
        }
        EXPECT_TRUE(reader.domains("192.0.2.30").empty());
        EXPECT_EQ(reader.state().uniqueAddressCount(), 0u);
        // The next map is read from its start.
        std::filesystem::rename(kept, map);
        // The file returns with the same contents and length, so a reader that had kept its old
        // offset would find nothing new to read.
        reader.handleMapUpdated();
        EXPECT_EQ(reader.domains("192.0.2.30"), Names{"gone.example"});
        // Stopping clears the reader's state, so the second round does not lean on what the first
        // one indexed.
        reader.stop();
    }
}

TEST_F(DNSIPMapReaderTest, StopEmptiesTheIndexAndAStartReadsAfresh) {
    writer->start();
    writer->record("before.example", {"192.0.2.40"}, 3600);
    writer->flush();
    reader.start();
    ASSERT_EQ(reader.domains("192.0.2.40"), Names{"before.example"});
    reader.stop();
    EXPECT_TRUE(sink->contains("DNS-IP Map Reader stopped"));
    EXPECT_TRUE(reader.domains("192.0.2.40").empty());
    EXPECT_EQ(reader.state().uniqueAddressCount(), 0u);
    // Offset and sequence go back to zero with the index; a position kept from the old file would
    // be wrong for the next one.
    EXPECT_EQ(reader.state().lastReadOffset(), 0u);
    EXPECT_EQ(reader.state().lastKnownWriteSequence(), 0u);

    // A map that no longer holds the name while the reader was stopped.
    writer.reset();
    // The name still has nearly an hour to live, so only a fresh read of a different map, not
    // expiry, can explain its absence later.
    std::filesystem::remove(dir / "dns-ip-map.bin");
    writer = std::make_unique<shared::DNSIPMapWriter>(dir.path(), platform::Logger("test", "writer", {sink}), nullptr,
                                                      clock(), std::chrono::milliseconds(10));
    writer->start();
    writer->record("after.example", {"192.0.2.41"}, 3600);
    writer->flush();
    reader.start();
    EXPECT_TRUE(reader.domains("192.0.2.40").empty());
    EXPECT_EQ(reader.domains("192.0.2.41"), Names{"after.example"});
}

// A missing map does not make the start fail for good: one update notification after the first
// flush is enough to index it.
TEST_F(DNSIPMapReaderTest, StartWithoutAMapSaysSoAndPicksItUpLater) {
    reader.start();
    EXPECT_TRUE(sink->contains("DNS-IP map file not found, will retry on notification"));
    writer->start();
    writer->record("later.example", {"192.0.2.50"}, 3600);
    writer->flush();
    reader.handleMapUpdated();
    EXPECT_EQ(reader.domains("192.0.2.50"), Names{"later.example"});
}
