#include "shared/DNSIPMapWriter.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "shared/DNSIPMapReader.h"
#include "shared/DarwinNotificationCenter.h"
#include "MappingCalls.h"
#include "support/FileContents.h"

using ferrow::shared::DarwinNotificationCenter;
using ferrow::shared::DNSIPMapEntry;
using ferrow::shared::DNSIPMapHeader;
using ferrow::shared::DNSIPMapWriter;
using ferrow::test::MappingCalls;
using ferrow::test::TempDir;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t baseTime = 1700000000;

DNSIPMapHeader headerOf(const std::filesystem::path& path) {
    auto bytes = ferrow::test::readFileBytes(path);
    auto header = DNSIPMapHeader::decode(bytes);
    return header ? *header : DNSIPMapHeader{0, 0, 0, 0, 0, 0};
}

// The committed records of the file at path.
std::vector<DNSIPMapEntry> recordsOf(const std::filesystem::path& path) {
    auto bytes = ferrow::test::readFileBytes(path);
    auto header = DNSIPMapHeader::decode(bytes);
    std::vector<DNSIPMapEntry> entries;
    if (!header) return entries;
    std::span<const uint8_t> committed(bytes.data(), std::min<size_t>(header->committedOffset, bytes.size()));
    for (size_t position = DNSIPMapHeader::size; position < committed.size();) {
        auto decoded = DNSIPMapEntry::decode(committed, position);
        if (!decoded) break;
        entries.push_back(decoded->first);
        position += decoded->second;
    }
    return entries;
}

std::vector<uint8_t> fileWith(const DNSIPMapHeader& header, const std::vector<DNSIPMapEntry>& entries) {
    auto encoded = header.encoded();
    std::vector<uint8_t> bytes(encoded.begin(), encoded.end());
    for (const auto& entry : entries) {
        auto record = *entry.encoded();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// A whole map: every entry committed and counted.
std::vector<uint8_t> committedFileWith(const std::vector<DNSIPMapEntry>& entries) {
    DNSIPMapHeader header;
    header.entryCount = static_cast<uint32_t>(entries.size());
    auto bytes = fileWith(header, entries);
    header.committedOffset = bytes.size();
    auto encoded = header.encoded();
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    return bytes;
}

// Counts the map notifications posted in a run directory.
struct MapEvents {
    std::mutex mutex;
    std::condition_variable changed;
    int updated = 0;
    int compacted = 0;
    explicit MapEvents(DarwinNotificationCenter& center) {
        center.observe(DarwinNotificationCenter::Name::dnsIPMapUpdated, [this] { bump(updated); });
        center.observe(DarwinNotificationCenter::Name::dnsIPMapCompacted, [this] { bump(compacted); });
    }
    void bump(int& counter) {
        std::lock_guard lock(mutex);
        ++counter;
        changed.notify_all();
    }
    bool waitFor(const int& counter, int expected) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return counter >= expected; });
    }
    int count(const int& counter) {
        std::lock_guard lock(mutex);
        return counter;
    }
};

// The entries the writer's log said it dropped.
size_t droppedInLog(const ferrow::platform::CaptureLogSink& log) {
    size_t dropped = 0;
    const std::regex line("DNS-IP map is behind: ([0-9]+) entries dropped");
    for (const auto& record : log.records()) {
        std::smatch found;
        if (std::regex_search(record.message, found, line)) dropped += std::stoul(found[1]);
    }
    return dropped;
}

struct Fixture {
    TempDir support;
    TempDir run;
    std::shared_ptr<ferrow::platform::CaptureLogSink> log = std::make_shared<ferrow::platform::CaptureLogSink>();
    ferrow::platform::Logger logger{"test", "DNSIPMapWriter", {log}};
    DarwinNotificationCenter center{run.path(), logger};
    MapEvents events{center};
    std::shared_ptr<std::atomic<uint32_t>> clock = std::make_shared<std::atomic<uint32_t>>(baseTime);

    std::unique_ptr<DNSIPMapWriter> makeWriter() {
        return std::make_unique<DNSIPMapWriter>(support.path(), logger, &center, [c = clock] { return c->load(); });
    }
    std::filesystem::path mapPath() const { return support.path() / "dns-ip-map.bin"; }
};

}  // namespace

TEST(DNSIPMapWriterTest, StartCreatesAFreshPrivateMapAndRemovesALeftOverNewFile) {
    Fixture f;
    ferrow::test::writeFileBytes(f.support.path() / "dns-ip-map.bin.new", {1, 2, 3});
    auto writer = f.makeWriter();
    writer->start();
    EXPECT_TRUE(writer->isStarted());
    EXPECT_FALSE(std::filesystem::exists(f.support.path() / "dns-ip-map.bin.new"));
    struct stat info {};
    ASSERT_EQ(::stat(f.mapPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_size, 64);
    auto header = headerOf(f.mapPath());
    EXPECT_TRUE(header.isValid());
    EXPECT_EQ(header.entryCount, 0u);
    EXPECT_EQ(header.committedOffset, 64u);
    EXPECT_EQ(header.writeSequence, 1u);  // the start-up compaction
    EXPECT_EQ(header.lastCompactedAt, baseTime);
    using ferrow::platform::LogLevel;
    EXPECT_TRUE(f.log->contains(LogLevel::info, "Deleted stale temp file: " +
                                                    (f.support.path() / "dns-ip-map.bin.new").string()));
    EXPECT_TRUE(f.log->contains(LogLevel::info, "Created new DNS-IP map file"));
    EXPECT_TRUE(f.log->contains(LogLevel::info, "DNS-IP Map Writer started (entries: 0, offset: 64)"));

    // Started again on the map it left: nothing to delete or create, and the
    // start line gives the map's entries and committed offset.
    writer->record("kept.test", {"192.0.2.1", "192.0.2.2"}, 60);
    writer->stop();
    const auto written = headerOf(f.mapPath());
    ASSERT_EQ(written.entryCount, 2u);
    f.log->clear();
    writer = f.makeWriter();
    writer->start();
    EXPECT_TRUE(f.log->contains(LogLevel::info, "DNS-IP Map Writer started (entries: 2, offset: " +
                                                    std::to_string(written.committedOffset) + ")"));
    EXPECT_FALSE(f.log->contains("Deleted stale temp file"));
    EXPECT_FALSE(f.log->contains("Created new DNS-IP map file"));
}

TEST(DNSIPMapWriterTest, RecordCommitsRecordsThenHeaderAndAnnounces) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    writer->record("example.com", {"93.184.216.34", "2001:0DB8:0000::0001"}, 120);
    writer->record("long.test", {"10.0.0.1"}, 99999);
    writer->record("none.test", {"10.0.0.2"}, std::nullopt);
    writer->flush();
    auto entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (DNSIPMapEntry{0, baseTime, 120, "93.184.216.34", "example.com"}));
    EXPECT_EQ(entries[1], (DNSIPMapEntry{1, baseTime, 120, "2001:db8::1", "example.com"}));
    EXPECT_EQ(entries[2].ttl, 3600u);
    EXPECT_EQ(entries[3].ttl, 3600u);
    auto header = headerOf(f.mapPath());
    EXPECT_EQ(header.entryCount, 4u);
    EXPECT_EQ(header.writeSequence, 2u);
    EXPECT_EQ(header.committedOffset, ferrow::test::readFileBytes(f.mapPath()).size());
    EXPECT_EQ(writer->currentHeader().committedOffset, header.committedOffset);
    EXPECT_TRUE(f.events.waitFor(f.events.updated, 1));
}

TEST(DNSIPMapWriterTest, PendingRecordsAreCommittedShortlyWithoutAFlushCall) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    writer->record("soon.test", {"192.0.2.1"}, 60);
    ASSERT_TRUE(f.events.waitFor(f.events.updated, 1));
    EXPECT_EQ(recordsOf(f.mapPath()).size(), 1u);
}

TEST(DNSIPMapWriterTest, EntriesTooLongForARecordAreDroppedSilently) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    const auto before = headerOf(f.mapPath());
    writer->record(std::string(254, 'd'), {"192.0.2.1"}, 60);
    writer->flush();
    EXPECT_EQ(headerOf(f.mapPath()), before);
    writer->record("ok.test", {"192.0.2.1"}, 60);
    writer->flush();
    EXPECT_EQ(recordsOf(f.mapPath()).size(), 1u);
    EXPECT_EQ(headerOf(f.mapPath()).writeSequence, before.writeSequence + 1);
}

TEST(DNSIPMapWriterTest, PendingListStopsAtItsLimitAndTheDropIsLogged) {
    Fixture f;
    // A long delay: only flush() commits here.
    DNSIPMapWriter writer(f.support.path(), f.logger, &f.center, [c = f.clock] { return c->load(); }, 60s, 5);
    writer.start();
    for (int i = 0; i < 8; ++i) writer.record("flood" + std::to_string(i) + ".test", {"192.0.2.1"}, 60);
    writer.record("pair.test", {"192.0.2.2", "192.0.2.3"}, 60);
    writer.flush();
    auto entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back().domain, "flood4.test");
    EXPECT_TRUE(f.log->contains(ferrow::platform::LogLevel::warning, "DNS-IP map is behind: 5 entries dropped"));
    // Room again after the flush.
    writer.record("after.test", {"192.0.2.9"}, 60);
    writer.flush();
    EXPECT_EQ(recordsOf(f.mapPath()).back().domain, "after.test");
}

// An answer's recording never waits for memory: a burst far past the pending
// list's first block and the stamps' first table makes the answering thread
// map or unmap nothing (which waits for the process's memory-map lock, that a
// thread off the CPU may hold); the blocks grow on the writer's queue.
// Every entry is committed or counted as dropped.
TEST(DNSIPMapWriterTest, ABurstOfAnswersMapsNoMemoryOnTheAnsweringThread) {
    Fixture f;
    DNSIPMapWriter writer(f.support.path(), f.logger, &f.center, [c = f.clock] { return c->load(); }, 60s);
    writer.start();
    MappingCalls calls;
    std::string why;
    bool watched = false;
    size_t mapped = 0;
    size_t recorded = 0;
    auto record = [&](const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            writer.record(prefix + std::to_string(i) + ".test",
                          {"198.51.100." + std::to_string(i % 250), "2001:db8::" + std::to_string(i % 9999)}, 300);
            recorded += 2;
        }
    };
    std::thread answering([&] {
        // An answering thread that has answered before: what its allocator
        // takes for a recording, and each kind of commit asked for, it took then.
        record("warm", 3000);
        writer.flush();
        watched = calls.watchThisThread(why);
        if (!watched) return;
        record("burst", 30000);
        mapped = calls.count();  // before the thread's end unmaps its own
    });
    answering.join();
    if (!watched) GTEST_SKIP() << why;
    EXPECT_EQ(mapped, 0u) << "the answering thread mapped or unmapped memory";
    writer.flush();
    EXPECT_EQ(recordsOf(f.mapPath()).size() + droppedInLog(*f.log), recorded);
}

// Watches the writer's own thread from its "started" line on.
class WatchingSink : public ferrow::platform::LogSink {
public:
    explicit WatchingSink(MappingCalls& calls) : calls_(calls) {}
    void write(const ferrow::platform::LogRecord& record) override {
        if (tried_ || record.message.find("DNS-IP Map Writer started") == std::string::npos) return;
        watched_ = calls_.watchThisThread(why_);
        tried_ = true;
    }
    bool watched() const { return watched_; }
    const std::string& why() const { return why_; }

private:
    MappingCalls& calls_;
    std::atomic<bool> tried_{false}, watched_{false};
    std::string why_;
};

// The writer's steady work (answers committed, a compaction of expired
// records, the stamps' table grown, and again) takes the blocks it freed
// the time before: its thread maps and unmaps nothing (each would take the
// process's memory-map lock, which the answering threads wait for), and
// what it maps before, it maps as an ordinary thread, also when its work
// runs in the background.
TEST(DNSIPMapWriterTest, ItsSteadyWorkReusesTheBlocksItFreedAndMapsNothingInTheBackground) {
    MappingCalls calls;  // outlives the writer's thread
    Fixture f;
    auto watching = std::make_shared<WatchingSink>(calls);
    ferrow::platform::Logger logger{"test", "DNSIPMapWriter", {f.log, watching}};
    // Samples drawn the same way each time.
    DNSIPMapWriter writer(
        f.support.path(), logger, &f.center, [c = f.clock] { return c->load(); }, 10ms,
        DNSIPMapWriter::defaultMaxPending, [n = size_t{0}](size_t count) mutable { return (n++ * 2654435761u) % count; });
    writer.start();
    if (!watching->watched()) GTEST_SKIP() << watching->why();

    constexpr int chunks = 4;
    constexpr int answersPerChunk = 300;  // two records each: about 24 KiB, less than half the least block
    auto mapHolds = [&](uint32_t entries) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (headerOf(f.mapPath()).entryCount == entries) return true;
            writer.keepUp(50ms);
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    // One round: what the last one recorded expires, an answer's commit
    // compacts it away, then answers come in chunks, each committed before
    // the next comes (by flush() or in the background).
    auto round = [&](int number, bool inBackground) {
        f.clock->fetch_add(301);
        writer.record("first" + std::to_string(number) + ".test", {"192.0.2.1", "192.0.2.2"}, 300);
        if (!inBackground) writer.flush();
        ASSERT_TRUE(mapHolds(2)) << "round " << number << ": no compaction";
        for (int chunk = 0; chunk < chunks; ++chunk) {
            for (int i = 0; i < answersPerChunk; ++i) {
                const int n = chunk * answersPerChunk + i;
                writer.record("r" + std::to_string(number) + "n" + std::to_string(1000 + n) + ".test",
                              {"198.51.100." + std::to_string(n % 250), "203.0.113." + std::to_string(n % 250)}, 300);
            }
            if (!inBackground) writer.flush();
            ASSERT_TRUE(mapHolds(2 + 2 * answersPerChunk * (chunk + 1))) << "round " << number << ", chunk " << chunk;
        }
    };
    for (int number = 0; number < 2; ++number) ASSERT_NO_FATAL_FAILURE(round(number, true));
    ASSERT_NO_FATAL_FAILURE(round(2, false));
    const size_t warm = calls.count();
    const auto figuresWarm = writer.blockFigures();
    for (int number = 3; number < 6; ++number) ASSERT_NO_FATAL_FAILURE(round(number, false));
    const size_t steady = calls.count() - warm;
    const auto figures = writer.blockFigures();
    EXPECT_EQ(steady, 0u) << "the writer's thread mapped or unmapped memory in its steady work: "
                          << calls.describe(warm);
    EXPECT_GT(figures.reused, figuresWarm.reused) << "its freed blocks were taken again";
    EXPECT_EQ(figures.mapped, figuresWarm.mapped);
    EXPECT_EQ(droppedInLog(*f.log), 0u);
    EXPECT_GT(warm, 0u) << "the first rounds mapped their blocks";
    if (MappingCalls::backgroundThreadsCanBeRaised()) {
        EXPECT_EQ(calls.inBackground(), 0u) << "mapped or unmapped in the background: " << calls.describe();
    } else {
        std::cout << "[ note     ] a thread in the idle class may not leave it here: its class is not checked\n";
    }
}

// An answer whose records pass the pending block (64 KiB at first) is
// dropped and counted; the commit it asks for grows the block ahead, so the
// same answer again is taken whole.
TEST(DNSIPMapWriterTest, AnAnswerLargerThanThePendingBlockIsCountedAndTheNextBlockTakesIt) {
    Fixture f;
    // A long delay: commits come from flush() and from the answers.
    DNSIPMapWriter writer(f.support.path(), f.logger, &f.center, [c = f.clock] { return c->load(); }, 60s);
    writer.start();
    std::vector<std::string> addresses;
    for (int i = 0; i < 2000; ++i) addresses.push_back("2001:db8:1:2:3:4:" + std::to_string(1000 + i) + ":1");
    writer.record("first.test", addresses, 60);
    writer.flush();
    EXPECT_TRUE(recordsOf(f.mapPath()).empty());
    EXPECT_EQ(droppedInLog(*f.log), addresses.size());
    writer.record("second.test", addresses, 60);
    writer.flush();
    const auto records = recordsOf(f.mapPath());
    ASSERT_EQ(records.size(), addresses.size());
    EXPECT_EQ(records.front().domain, "second.test");
    EXPECT_EQ(droppedInLog(*f.log), addresses.size()) << "the second was taken whole";
}

// Holds the writer's queue in its "started" line until released.
class HoldingSink : public ferrow::platform::LogSink {
public:
    void write(const ferrow::platform::LogRecord& record) override {
        if (record.message.find("DNS-IP Map Writer started") == std::string::npos) return;
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// A commit held up (a compaction, a slow disk, a thread kept off the CPU):
// answers past the first block go on in the standby block grown ahead, and
// none is dropped; the next commit writes both blocks, in order.
TEST(DNSIPMapWriterTest, AnswersPastAFullBlockWhileTheCommitIsHeldUpGoIntoTheStandby) {
    Fixture f;
    auto holding = std::make_shared<HoldingSink>();
    ferrow::platform::Logger logger{"test", "DNSIPMapWriter", {f.log, holding}};
    DNSIPMapWriter writer(f.support.path(), logger, &f.center, [c = f.clock] { return c->load(); }, 60s);
    std::thread starting([&] { writer.start(); });
    holding->waitUntilHeld();
    ASSERT_TRUE(writer.isStarted());
    // About 90 KiB of records: more than the first block (64 KiB), less than two.
    constexpr int answers = 3000;
    for (int i = 0; i < answers; ++i) {
        writer.record("held" + std::to_string(i) + ".test", {"192.0.2." + std::to_string(i % 250)}, 300);
    }
    holding->release();
    starting.join();
    writer.flush();
    const auto records = recordsOf(f.mapPath());
    EXPECT_EQ(droppedInLog(*f.log), 0u);
    ASSERT_EQ(records.size(), static_cast<size_t>(answers));
    EXPECT_EQ(records.front().domain, "held0.test");
    EXPECT_EQ(records.back().domain, "held" + std::to_string(answers - 1) + ".test");
}

TEST(DNSIPMapWriterTest, StopCommitsPendingAndIsIdempotent) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->stop();  // never started
    writer->start();
    writer->record("last.test", {"192.0.2.9"}, 60);
    writer->stop();
    EXPECT_FALSE(writer->isStarted());
    EXPECT_EQ(recordsOf(f.mapPath()).size(), 1u);
    EXPECT_TRUE(f.log->contains("DNS-IP Map Writer stopped"));
    writer->stop();
    writer->record("ignored.test", {"192.0.2.10"}, 60);
    writer->flush();
    EXPECT_EQ(recordsOf(f.mapPath()).size(), 1u);
}

TEST(DNSIPMapWriterTest, InvalidHeadersAreReinitialised) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"short", std::vector<uint8_t>(63, 0)},
        {"wrong version", [] {
             DNSIPMapHeader header;
             header.version = 2;
             return fileWith(header, {DNSIPMapEntry{0, baseTime, 60, "1.1.1.1", "a.test"}});
         }()},
        {"offset under 64", [] {
             DNSIPMapHeader header;
             header.committedOffset = 10;
             return fileWith(header, {});
         }()},
    };
    for (const auto& [name, bytes] : cases) {
        Fixture f;
        ferrow::test::writeFileBytes(f.mapPath(), bytes);
        auto writer = f.makeWriter();
        writer->start();
        EXPECT_TRUE(f.log->contains(ferrow::platform::LogLevel::error, "Invalid header, reinitializing file")) << name;
        EXPECT_EQ(ferrow::test::readFileBytes(f.mapPath()).size(), 64u) << name;
        auto header = headerOf(f.mapPath());
        EXPECT_TRUE(header.isValid()) << name;
        EXPECT_EQ(header.writeSequence, 1u) << name;
        EXPECT_EQ(header.entryCount, 0u) << name;
    }
}

TEST(DNSIPMapWriterTest, CommittedOffsetPastTheEndIsClampedAndAppendsFollowTheFile) {
    Fixture f;
    DNSIPMapHeader header;
    std::vector<DNSIPMapEntry> kept = {{0, baseTime, 60, "10.1.1.1", "a.test"}, {0, baseTime, 60, "10.1.1.2", "b.test"}};
    auto bytes = fileWith(header, kept);
    header.committedOffset = bytes.size() + 1000;
    header.entryCount = 2;
    auto encoded = header.encoded();
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    ferrow::test::writeFileBytes(f.mapPath(), bytes);

    auto writer = f.makeWriter();
    writer->start();
    EXPECT_TRUE(f.log->contains("> file size"));
    EXPECT_TRUE(f.log->contains("clamping"));
    writer->record("c.test", {"10.1.1.3"}, 60);
    writer->flush();
    auto entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].domain, "c.test");
    EXPECT_EQ(headerOf(f.mapPath()).committedOffset, ferrow::test::readFileBytes(f.mapPath()).size());
}

// A flood of the same answers, then more distinct live names than fit:
// compaction keeps the newest record of each address and name, newest names
// first, within half the size limit.
TEST(DNSIPMapWriterTest, CompactionKeepsTheNewestOfEachPairWithinHalfTheLimit) {
    Fixture f;
    std::vector<DNSIPMapEntry> entries;
    for (uint32_t i = 0; i < 1000; ++i) entries.push_back({0, baseTime - 1000 + i, 3600, "10.0.0.1", "same.test"});
    entries.push_back({0, baseTime, 60, "10.0.0.1", "same.test"});
    for (uint32_t i = 0; i < 150000; ++i) {
        entries.push_back({0, baseTime, 3600, "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                           "name" + std::to_string(i) + ".test"});
    }
    auto bytes = committedFileWith(entries);
    ASSERT_GT(bytes.size(), DNSIPMapWriter::compactionSizeLimit);
    ferrow::test::writeFileBytes(f.mapPath(), bytes);

    auto writer = f.makeWriter();
    writer->start();
    auto kept = recordsOf(f.mapPath());
    EXPECT_LE(ferrow::test::readFileBytes(f.mapPath()).size(), DNSIPMapHeader::size + DNSIPMapWriter::compactionSizeLimit / 2);
    ASSERT_GT(kept.size(), 1000u);
    // The newest names, in file order, ending with the newest one.
    EXPECT_EQ(kept.back().domain, "name149999.test");
    for (size_t i = 1; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].domain, "name" + std::to_string(150000 - kept.size() + i) + ".test");
    }
    EXPECT_EQ(headerOf(f.mapPath()).entryCount, kept.size());

    // Only the newest "same.test" record stays when everything fits.
    Fixture small;
    std::vector<DNSIPMapEntry> repeated(entries.begin(), entries.begin() + 1001);
    repeated.push_back({0, baseTime, 60, "10.0.0.2", "same.test"});
    ferrow::test::writeFileBytes(small.mapPath(), committedFileWith(repeated));
    auto smallWriter = small.makeWriter();
    smallWriter->start();
    auto smallKept = recordsOf(small.mapPath());
    ASSERT_EQ(smallKept.size(), 2u);
    EXPECT_EQ(smallKept[0], (DNSIPMapEntry{0, baseTime, 60, "10.0.0.1", "same.test"}));
    EXPECT_EQ(smallKept[1].ip, "10.0.0.2");
}

TEST(DNSIPMapWriterTest, StartUpCompactionDropsExpiredAndStopsAtADamagedRecord) {
    Fixture f;
    std::vector<DNSIPMapEntry> entries = {
        {0, baseTime - 100, 100, "10.0.0.1", "edge.test"},    // expires exactly now: kept
        {0, baseTime - 100, 99, "10.0.0.2", "gone.test"},     // expired
        {0, baseTime, 60, "10.0.0.3", "fresh.test"},
        {0, baseTime, 60, "10.0.0.4", "damaged.test"},
        {0, baseTime, 60, "10.0.0.5", "after.test"},
    };
    DNSIPMapHeader header;
    header.writeSequence = 41;
    header.entryCount = 5;
    auto bytes = fileWith(header, entries);
    header.committedOffset = bytes.size();
    auto encoded = header.encoded();
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    // Damage the fourth record's domain.
    size_t fourth = 64;
    for (int i = 0; i < 3; ++i) fourth += entries[i].encoded()->size();
    bytes[fourth + 25] ^= 0x20;
    ferrow::test::writeFileBytes(f.mapPath(), bytes);
    struct stat before {};
    ::stat(f.mapPath().c_str(), &before);

    auto writer = f.makeWriter();
    writer->start();
    auto kept = recordsOf(f.mapPath());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].domain, "edge.test");
    EXPECT_EQ(kept[1].domain, "fresh.test");
    auto after = headerOf(f.mapPath());
    EXPECT_EQ(after.entryCount, 2u);
    EXPECT_EQ(after.writeSequence, 42u);
    EXPECT_EQ(after.lastCompactedAt, baseTime);
    struct stat replaced {};
    ::stat(f.mapPath().c_str(), &replaced);
    EXPECT_NE(replaced.st_ino, before.st_ino);  // a new file renamed over the map
    EXPECT_EQ(replaced.st_mode & 0777, 0640u);
    EXPECT_TRUE(f.events.waitFor(f.events.compacted, 1));
    EXPECT_TRUE(f.log->contains("Compaction complete: 2 entries"));
}

TEST(DNSIPMapWriterTest, MostlyExpiredMapIsCompactedAfterAFlush) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    for (int i = 0; i < 50; ++i) writer->record("short" + std::to_string(i) + ".test", {"10.2.0." + std::to_string(i)}, 5);
    writer->flush();
    ASSERT_EQ(recordsOf(f.mapPath()).size(), 50u);
    const int compactedBefore = f.events.count(f.events.compacted);
    *f.clock += 60;
    writer->record("long.test", {"10.3.0.1"}, 3600);
    writer->flush();
    auto kept = recordsOf(f.mapPath());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].domain, "long.test");
    EXPECT_TRUE(f.log->contains("Compaction trigger T2: >40% entries expired"));
    EXPECT_TRUE(f.events.waitFor(f.events.compacted, compactedBefore + 1));
}

TEST(DNSIPMapWriterTest, UnexpiredMapIsNotCompacted) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    for (int i = 0; i < 30; ++i) writer->record("keep" + std::to_string(i) + ".test", {"10.4.0." + std::to_string(i)}, 600);
    writer->flush();
    EXPECT_FALSE(f.log->contains("Compaction trigger"));
    EXPECT_EQ(headerOf(f.mapPath()).writeSequence, 2u);
}

TEST(DNSIPMapWriterTest, FailedCompactionLeavesTheMapAndPostsNothing) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    for (int i = 0; i < 10; ++i) writer->record("a.test", {"10.5.0." + std::to_string(i)}, 5);
    writer->flush();
    ASSERT_TRUE(f.events.waitFor(f.events.compacted, 1));  // the start-up one
    // A directory in the way of the .new file.
    std::filesystem::create_directories(f.support.path() / "dns-ip-map.bin.new" / "blocker");
    const auto before = ferrow::test::readFileBytes(f.mapPath());
    *f.clock += 60;
    writer->record("b.test", {"10.5.0.2"}, 5);
    writer->flush();
    EXPECT_TRUE(f.log->contains("Compaction failed"));
    auto entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 11u);  // nothing dropped
    EXPECT_EQ(writer->currentHeader(), headerOf(f.mapPath()));
    f.center.queue().sync([] {});
    std::this_thread::sleep_for(100ms);
    f.center.queue().sync([] {});
    EXPECT_EQ(f.events.count(f.events.compacted), 1);
    // Still working.
    writer->record("c.test", {"10.5.0.3"}, 3600);
    writer->flush();
    EXPECT_EQ(recordsOf(f.mapPath()).back().domain, "c.test");
}

// Losing the map never stops the writer for good (a directory took its place
// here; the compaction that followed used to fail its rename there and turn
// the writer off): while no map can be opened the flushed entries are
// dropped, and once the path is free again the next flush writes a map there.
TEST(DNSIPMapWriterTest, LosingTheMapNeverStopsTheWriterForGood) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    for (int i = 0; i < 10; ++i) writer->record("soon.test", {"10.6.0." + std::to_string(i)}, 5);
    writer->flush();
    std::filesystem::remove(f.mapPath());
    std::filesystem::create_directories(f.mapPath() / "in-the-way");
    *f.clock += 60;  // mostly expired: the next flush compacts
    writer->record("dropped.test", {"10.6.1.1"}, 3600);
    writer->flush();
    EXPECT_TRUE(writer->isStarted());
    std::filesystem::remove_all(f.mapPath());
    writer->record("later.test", {"10.6.1.2"}, 3600);
    writer->flush();
    EXPECT_TRUE(writer->isStarted());
    auto entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].domain, "later.test");
    EXPECT_TRUE(f.log->contains("cannot be opened"));
    EXPECT_TRUE(f.log->contains("DNS-IP map is written again"));
}

// A map removed, or replaced by another file, is followed at the next flush.
TEST(DNSIPMapWriterTest, AMapRemovedOrReplacedIsFollowedAtTheNextFlush) {
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    writer->record("first.test", {"10.7.0.1"}, 600);
    writer->flush();
    std::filesystem::remove(f.mapPath());
    writer->record("second.test", {"10.7.0.2"}, 600);
    writer->flush();
    auto entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 1u) << "the flush went into the removed file";
    EXPECT_EQ(entries[0].domain, "second.test");

    DNSIPMapEntry kept{0, baseTime, 600, "10.7.0.9", "kept.test"};
    ferrow::test::writeFileBytes(f.support.path() / "other", committedFileWith({kept}));
    std::filesystem::rename(f.support.path() / "other", f.mapPath());
    writer->record("third.test", {"10.7.0.3"}, 600);
    writer->flush();
    entries = recordsOf(f.mapPath());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].domain, "kept.test");
    EXPECT_EQ(entries[1].domain, "third.test");
}

// The support folder's group (the application's) reads the map.
TEST(DNSIPMapWriterTest, TheMapHasTheFoldersGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
    Fixture f;
    ASSERT_EQ(::chown(f.support.path().c_str(), 0, 54321), 0);
    auto writer = f.makeWriter();
    writer->start();  // creates the map, then compacts it into a new file
    struct stat info {};
    ASSERT_EQ(::stat(f.mapPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 54321u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

namespace {

// The writer's expiry samples come from this generator; a test seeds it just
// before it asks for a decision and replays the same draws itself.
struct SeededPicks {
    std::shared_ptr<std::mt19937_64> engine = std::make_shared<std::mt19937_64>(1);
    DNSIPMapWriter::SamplePick pick() const {
        return [engine = engine](size_t count) {
            return std::uniform_int_distribution<size_t>(0, count - 1)(*engine);
        };
    }
};

// The expiry trigger as decided from the whole file: the records' starts by
// their lengths, then up to 20 draws among them.
bool expiryTriggerFromFile(const std::vector<uint8_t>& file, uint32_t now, const DNSIPMapWriter::SamplePick& pick) {
    auto header = DNSIPMapHeader::decode(file);
    if (!header || header->entryCount == 0) return false;
    const size_t committed = std::min<size_t>(header->committedOffset, file.size());
    if (committed <= DNSIPMapHeader::size) return false;
    std::span<const uint8_t> bytes(file.data() + DNSIPMapHeader::size, committed - DNSIPMapHeader::size);
    std::vector<size_t> offsets;
    for (size_t position = 0; bytes.size() - position >= 2;) {
        size_t length = bytes[position] | (size_t(bytes[position + 1]) << 8);
        if (length < DNSIPMapEntry::minRecordLength || length > DNSIPMapEntry::maxRecordLength ||
            length > bytes.size() - position) {
            break;
        }
        offsets.push_back(position);
        position += length;
    }
    if (offsets.empty()) return false;
    const size_t n = std::min({size_t(header->entryCount), size_t(20), offsets.size()});
    size_t expired = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* record = bytes.data() + offsets[pick(offsets.size())];
        uint32_t recordedAt = uint32_t(record[3]) | uint32_t(record[4]) << 8 | uint32_t(record[5]) << 16 |
                              uint32_t(record[6]) << 24;
        uint32_t ttl = uint32_t(record[7]) | uint32_t(record[8]) << 8 | uint32_t(record[9]) << 16 |
                       uint32_t(record[10]) << 24;
        if (recordedAt + ttl < now) ++expired;
    }
    return double(expired) / double(n) > 0.4;
}

// live + expired records, the expired ones spread evenly among the others.
std::vector<DNSIPMapEntry> agedEntries(int live, int expired) {
    std::vector<DNSIPMapEntry> entries;
    const int total = live + expired;
    for (int i = 0; i < total; ++i) {
        const bool isExpired = (i + 1) * expired / total > i * expired / total;
        entries.push_back({0, isExpired ? baseTime - 100 : baseTime, 60,
                           "10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                           "n" + std::to_string(i) + ".test"});
    }
    return entries;
}

}  // namespace

// The expiry trigger decides from the expiry times the writer keeps in memory
// exactly what reading the whole file decided, with the same draws: on maps it
// only loaded (compaction kept from rewriting them), and after it appended to them.
TEST(DNSIPMapWriterTest, ExpiryTriggerDecidesAsTheWholeFileDoes) {
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"all live", committedFileWith(agedEntries(30, 0))});
    cases.push_back({"all expired", committedFileWith(agedEntries(0, 30))});
    cases.push_back({"a third expired", committedFileWith(agedEntries(40, 20))});
    cases.push_back({"half expired", committedFileWith(agedEntries(25, 25))});
    cases.push_back({"three records", committedFileWith(agedEntries(2, 1))});
    {
        // A record with an impossible length: the records after it are never sampled.
        auto entries = agedEntries(10, 0);
        auto more = agedEntries(0, 30);
        entries.insert(entries.end(), more.begin(), more.end());
        auto bytes = committedFileWith(entries);
        size_t eleventh = DNSIPMapHeader::size;
        for (int i = 0; i < 10; ++i) eleventh += entries[i].encoded()->size();
        bytes[eleventh] = 5;
        bytes[eleventh + 1] = 0;
        cases.push_back({"bad length in the middle", bytes});
    }
    {
        // The committed offset ends inside the last record.
        auto bytes = committedFileWith(agedEntries(5, 10));
        auto header = *DNSIPMapHeader::decode(bytes);
        header.committedOffset -= 7;
        auto encoded = header.encoded();
        std::copy(encoded.begin(), encoded.end(), bytes.begin());
        cases.push_back({"partial last record", bytes});
    }
    {
        // The header counts fewer entries than the file holds.
        auto bytes = committedFileWith(agedEntries(3, 20));
        auto header = *DNSIPMapHeader::decode(bytes);
        header.entryCount = 4;
        auto encoded = header.encoded();
        std::copy(encoded.begin(), encoded.end(), bytes.begin());
        cases.push_back({"entry count below the records", bytes});
    }
    {
        auto header = *DNSIPMapHeader::decode(committedFileWith({}));
        header.entryCount = 9;
        auto encoded = header.encoded();
        cases.push_back({"counted entries but no records", std::vector<uint8_t>(encoded.begin(), encoded.end())});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ferrow::test::writeFileBytes(f.mapPath(), c.file);
        // Keeps the start-up compaction from rewriting the file.
        std::filesystem::create_directories(f.support.path() / "dns-ip-map.bin.new" / "blocker");
        SeededPicks picks;
        DNSIPMapWriter writer(f.support.path(), f.logger, &f.center, [c = f.clock] { return c->load(); }, 100ms,
                              DNSIPMapWriter::defaultMaxPending, picks.pick());
        writer.start();
        ASSERT_TRUE(writer.isStarted());
        auto compare = [&](const char* when) {
            const auto file = ferrow::test::readFileBytes(f.mapPath());
            for (uint64_t seed = 1; seed <= 12; ++seed) {
                picks.engine->seed(seed);
                const bool decided = writer.expiryTriggerFires();
                std::mt19937_64 replay(seed);
                auto replayPick = [&](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(replay); };
                EXPECT_EQ(decided, expiryTriggerFromFile(file, f.clock->load(), replayPick)) << when << ", seed " << seed;
            }
        };
        compare("loaded");
        // Appended records, some of them expiring before the next look.
        for (int i = 0; i < 12; ++i) {
            writer.record("later" + std::to_string(i) + ".test", {"10.8.0." + std::to_string(i)}, i % 3 == 0 ? 3600 : 30);
        }
        writer.flush();
        *f.clock += 45;
        compare("after a flush");
        *f.clock += 100;
        compare("later still");
    }
}

// A cache serving one answer again and again (its TTL counting down): the
// pair's record stays live, so nothing is appended until half its TTL has
// passed, unless an answer outlives it; the reader finds the pair throughout,
// for the longer life, also after a restart.
TEST(DNSIPMapWriterTest, PairRecordedAgainWithinHalfItsTTLAppendsOnlyALongerLife) {
    struct Case {
        const char* name;
        uint32_t delay;          // seconds after the first record
        uint32_t ttl;            // of the second
        std::string domain, ip;  // of the second
        bool appended;
    };
    // The first record: pair.test 192.0.2.7 with TTL 60.
    const std::vector<Case> cases = {
        {"same answer at once", 0, 60, "pair.test", "192.0.2.7", false},
        {"the cached answer before half the TTL", 29, 31, "pair.test", "192.0.2.7", false},
        {"a fresh answer before half the TTL", 29, 60, "pair.test", "192.0.2.7", true},
        {"longer life before half", 10, 3600, "pair.test", "192.0.2.7", true},
        {"same answer at half the TTL", 30, 60, "pair.test", "192.0.2.7", true},
        {"shorter life", 10, 20, "pair.test", "192.0.2.7", false},
        {"the same end later", 10, 50, "pair.test", "192.0.2.7", false},
        {"one second longer", 10, 51, "pair.test", "192.0.2.7", true},
        {"another address", 0, 60, "pair.test", "192.0.2.8", true},
        {"another name", 0, 60, "other.test", "192.0.2.7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto writer = f.makeWriter();
        writer->start();
        writer->record("pair.test", {"192.0.2.7"}, 60);
        writer->flush();
        const auto before = headerOf(f.mapPath());
        *f.clock += c.delay;
        for (int i = 0; i < 100; ++i) writer->record(c.domain, {c.ip}, c.ttl);
        writer->flush();
        const auto after = headerOf(f.mapPath());
        EXPECT_EQ(after.entryCount, before.entryCount + (c.appended ? 1 : 0));
        EXPECT_EQ(after.writeSequence, before.writeSequence + (c.appended ? 1 : 0));
        EXPECT_EQ(ferrow::test::readFileBytes(f.mapPath()).size(), after.committedOffset);

        ferrow::shared::DNSIPMapReader reader(f.support.path(), f.logger, nullptr, [c = f.clock] { return c->load(); },
                                              0ms);
        reader.start();
        auto names = reader.lookup("192.0.2.7");
        EXPECT_NE(std::find(names.begin(), names.end(), "pair.test"), names.end());
        names = reader.lookup(c.ip);
        EXPECT_NE(std::find(names.begin(), names.end(), c.domain), names.end());
        // Still found in the last second of the longer of the two lives.
        *f.clock = baseTime + std::max<uint32_t>(60, c.delay + c.ttl) - 1;
        names = reader.lookup(c.ip);
        EXPECT_NE(std::find(names.begin(), names.end(), c.domain), names.end());
        reader.stop();
    }

    // The pairs a start-up compaction keeps are known to the new writer too,
    // by the canonical spelling of an IPv6 address.
    Fixture f;
    auto writer = f.makeWriter();
    writer->start();
    writer->record("kept.test", {"192.0.2.9", "2001:db8::1"}, 600);
    writer->stop();
    writer = f.makeWriter();
    writer->start();
    const auto compacted = headerOf(f.mapPath());
    ASSERT_EQ(compacted.entryCount, 2u);
    *f.clock += 60;
    writer->record("kept.test", {"192.0.2.9", "2001:0DB8:0000::0001"}, 540);
    writer->flush();
    EXPECT_EQ(headerOf(f.mapPath()), compacted);
}
