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

class DNSIPMapReaderTest : public ::testing::Test {
protected:
    DNSIPMapReaderTest()
        : sink(std::make_shared<platform::CaptureLogSink>()),
          writer(std::make_unique<shared::DNSIPMapWriter>(dir.path(), platform::Logger("test", "writer", {sink}),
                                                          nullptr, clock(), std::chrono::milliseconds(10))),
          reader(dir.path(), platform::Logger("test", "reader", {sink}), nullptr, clock(),
                 std::chrono::milliseconds(0)) {}

    shared::DNSIPMapWriter::Now clock() {
        return [this] { return now.load(); };
    }

    ino_t inode() {
        struct stat st {};
        ::stat((dir.path() / "dns-ip-map.bin").c_str(), &st);
        return st.st_ino;
    }

    test::TempDir dir;
    std::atomic<uint32_t> now{1'700'000'000};
    std::shared_ptr<platform::CaptureLogSink> sink;
    std::unique_ptr<shared::DNSIPMapWriter> writer;
    DNSIPMapReader reader;
};

}  // namespace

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
    EXPECT_EQ(reader.domains(DNSIPMapReader::normalizedIP("2001:db8:0::1", true)), Names{"first.example"});
    uint64_t offset = reader.state().lastReadOffset();

    writer->record("second.example", {"192.0.2.1"}, 300);
    writer->flush();
    reader.handleMapUpdated();
    EXPECT_GT(reader.state().lastReadOffset(), offset);
    EXPECT_EQ(reader.domains("192.0.2.1"), (Names{"first.example", "second.example"}));

    // A new writer compacts the map into a new file on start.
    ino_t before = inode();
    now += 400;  // first.example and second.example have expired
    writer.reset();
    writer = std::make_unique<shared::DNSIPMapWriter>(dir.path(), platform::Logger("test", "writer", {sink}), nullptr,
                                                      clock(), std::chrono::milliseconds(10));
    writer->start();
    writer->record("third.example", {"192.0.2.9"}, 60);
    writer->flush();
    ASSERT_NE(inode(), before);
    reader.handleMapCompacted();
    EXPECT_EQ(reader.domains("192.0.2.9"), Names{"third.example"});
    EXPECT_TRUE(reader.domains("192.0.2.1").empty());
}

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
