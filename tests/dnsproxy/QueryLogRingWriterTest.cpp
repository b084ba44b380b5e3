/*
 * Drives a query log writer against a real ring file in a temporary directory and reads the result
 * back through a separate reader. The fixture owns a clock that moves when a test adds to it and a
 * sink that keeps log messages, so retries and log lines can be checked without waiting. One test
 * blocks the ring's path and then frees it, the other starts from a sparse ring file.
 */
#include "dnsproxy/QueryLogRingWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/CaptureLogSink.h"
#include "shared/QueryLogMmapReader.h"
#include "shared/QueryLogRing.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;
using shared::QueryLogRing;
using shared::QueryStatus;

struct QueryLogRingWriterTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path ringPath = dir / QueryLogRing::fileName;
    std::shared_ptr<platform::CaptureLogSink> log = std::make_shared<platform::CaptureLogSink>();
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
    // Declared last because it is built from dir and log and its clock lambda reads now, so all of
    // these must exist first.
    QueryLogRingWriter writer{dir.path(), platform::Logger("test", "QueryLogMmapWriter", {log}), [this] { return now; }};

    void append(const std::string& domain) { writer.append(1700000000, QueryStatus::allowed, domain, std::nullopt); }
    std::vector<std::string> ringDomains() {
        shared::QueryLogMmapReader reader(ringPath, platform::Logger("test", "reader", {}));
        std::vector<std::string> domains;
        for (const auto& item : reader.readEntries(2000)) domains.push_back(item.domain);
        return domains;
    }
    std::string allLines() {
        std::string text;
        for (const auto& message : log->messages()) text += message + "\n";
        return text;
    }
    // Counts messages, not occurrences: each comparison adds 0 or 1.
    size_t linesWith(const std::string& text) {
        size_t count = 0;
        for (const auto& message : log->messages()) count += message.find(text) != std::string::npos;
        return count;
    }
};

// A ring that cannot be made (here a directory in its place; on a machine,
// a full disk) turns the query log off with one line; it
// is tried again every retryInterval, and comes back once it can be made.
TEST_F(QueryLogRingWriterTest, ARingThatCannotBeMadeTurnsTheLogOffOnceAndComesBack) {
    // Creating the child makes ringPath itself a directory, and one that is not empty.
    std::filesystem::create_directories(ringPath / "in-the-way");
    for (int i = 0; i < 200; ++i) append("lost" + std::to_string(i) + ".example");
    EXPECT_FALSE(writer.isOn());
    EXPECT_EQ(linesWith("The query log is off"), 1u) << allLines();
    EXPECT_FALSE(std::filesystem::is_regular_file(ringPath));

    now += QueryLogRingWriter::retryInterval;
    append("still-lost.example");
    EXPECT_FALSE(writer.isOn());
    EXPECT_EQ(linesWith("The query log is off"), 1u) << "a failing retry adds no line";
    EXPECT_EQ(linesWith("Mmap writer initialized successfully"), 0u);

    std::filesystem::remove_all(ringPath);
    // The path is free by now, so only the wait since the failed retry can keep the log off.
    now += QueryLogRingWriter::retryInterval / 2;
    append("too-early.example");
    EXPECT_FALSE(writer.isOn()) << "retried before the interval";
    // The two halves add up to one full interval since the last failed try, so a retry is due
    // exactly at the interval, not just after it.
    now += QueryLogRingWriter::retryInterval / 2;
    append("back.example");
    EXPECT_TRUE(writer.isOn());
    // Entries appended while the log was off are dropped, not queued for later.
    EXPECT_EQ(ringDomains(), std::vector<std::string>{"back.example"});
    EXPECT_EQ(linesWith("The query log is on again"), 1u);
    EXPECT_TRUE(log->contains(platform::LogLevel::info, "Mmap writer initialized successfully"));
    append("mapped-already.example");
    EXPECT_EQ(linesWith("Mmap writer initialized successfully"), 1u) << "said once per mapping";
}

// A ring with holes left by an older daemon is allocated before it is mapped.
TEST_F(QueryLogRingWriterTest, ARingWithHolesIsAllocatedBeforeItIsWritten) {
    auto header = QueryLogRing::encodeHeader(QueryLogRing::Header{});
    // Only the header is written; stretching the file to its full size afterwards leaves the rest
    // as a hole.
    test::writeFileBytes(ringPath, std::vector<uint8_t>(header.begin(), header.end()));
    ::truncate(ringPath.c_str(), static_cast<off_t>(QueryLogRing::fileSize));
    struct stat before {};
    ASSERT_EQ(::stat(ringPath.c_str(), &before), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. Without a
    // hole here the test would prove nothing, so it stops.
    ASSERT_LT(static_cast<size_t>(before.st_blocks) * 512, QueryLogRing::fileSize) << "this file system fills holes";
    append("first.example");
    struct stat after {};
    ASSERT_EQ(::stat(ringPath.c_str(), &after), 0);
    EXPECT_GE(static_cast<size_t>(after.st_blocks) * 512, QueryLogRing::fileSize);
    // The same inode shows that the file was filled in place and not replaced by a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ringDomains(), std::vector<std::string>{"first.example"});
}

}  // namespace
}  // namespace ferrow::dnsproxy
