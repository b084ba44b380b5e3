#include "shared/DNSIPMapReader.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "shared/ChildProcess.h"
#include "shared/DNSIPMapEntry.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/FileContents.h"
#include "support/QuietLogger.h"

using ferrow::shared::DarwinNotificationCenter;
using ferrow::shared::DNSIPMapEntry;
using ferrow::shared::DNSIPMapHeader;
using ferrow::shared::DNSIPMapReader;
using ferrow::shared::DNSIPMapWriter;
using ferrow::test::TempDir;
using namespace std::chrono_literals;
using Index = DNSIPMapReader::Index;

namespace {

constexpr uint32_t baseTime = 1700000000;

// Header, records, and optionally bytes past the committed end.
std::vector<uint8_t> mapFile(const std::vector<DNSIPMapEntry>& committed, const std::vector<DNSIPMapEntry>& beyond = {},
                             uint64_t writeSequence = 1) {
    std::vector<uint8_t> records;
    for (const auto& entry : committed) {
        auto record = *entry.encoded();
        records.insert(records.end(), record.begin(), record.end());
    }
    DNSIPMapHeader header;
    header.entryCount = static_cast<uint32_t>(committed.size());
    header.writeSequence = writeSequence;
    header.committedOffset = 64 + records.size();
    auto encoded = header.encoded();
    std::vector<uint8_t> tail;
    for (const auto& entry : beyond) {
        auto record = *entry.encoded();
        tail.insert(tail.end(), record.begin(), record.end());
    }
    // Copied into a sized buffer: GCC 12 at -O3 warns falsely when a 64-byte
    // vector grows by insert.
    std::vector<uint8_t> bytes(encoded.size() + records.size() + tail.size());
    std::memcpy(bytes.data(), encoded.data(), encoded.size());
    if (!records.empty()) std::memcpy(bytes.data() + encoded.size(), records.data(), records.size());
    if (!tail.empty()) std::memcpy(bytes.data() + encoded.size() + records.size(), tail.data(), tail.size());
    return bytes;
}

// Replaces the map through a new file and rename, as a compaction does.
void replaceMap(const std::filesystem::path& dir, const std::vector<uint8_t>& bytes) {
    ferrow::test::writeFileBytes(dir / "replacement", bytes);
    std::filesystem::rename(dir / "replacement", dir / "dns-ip-map.bin");
}

DNSIPMapEntry mapEntry(const std::string& ip, const std::string& domain, uint32_t ttl = 600, uint32_t at = baseTime) {
    return DNSIPMapEntry{0, at, ttl, ip, domain};
}

// The committed, decodable records of a map file as an index.
Index indexOfFile(const std::filesystem::path& path, bool* walkedToTheEnd = nullptr) {
    auto bytes = ferrow::test::readFileBytes(path);
    Index index;
    auto header = DNSIPMapHeader::decode(bytes);
    if (!header || !header->isValid()) return index;
    std::span<const uint8_t> committed(bytes.data(), std::min<size_t>(header->committedOffset, bytes.size()));
    size_t position = 64;
    while (position < committed.size()) {
        auto decoded = DNSIPMapEntry::decode(committed, position);
        if (!decoded) break;
        auto& domains = index[decoded->first.ip];
        auto found = std::find_if(domains.begin(), domains.end(),
                                  [&](const auto& known) { return known.domain == decoded->first.domain; });
        if (found == domains.end()) {
            domains.push_back({decoded->first.domain, decoded->first.expiresAt()});
        } else {
            found->expiresAt = std::max(found->expiresAt, decoded->first.expiresAt());
        }
        position += decoded->second;
    }
    if (walkedToTheEnd) *walkedToTheEnd = position == header->committedOffset;
    return index;
}

// Sorted and without entries expired at now.
Index normalised(Index index, uint32_t now) {
    for (auto it = index.begin(); it != index.end();) {
        std::erase_if(it->second, [&](const auto& e) { return e.expiresAt < now; });
        std::sort(it->second.begin(), it->second.end(),
                  [](const auto& a, const auto& b) { return a.domain < b.domain; });
        it = it->second.empty() ? index.erase(it) : std::next(it);
    }
    return index;
}

template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 15s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return predicate();
}

// Entry i of the generated stream: IPv4 and IPv6 addresses shared by several
// names, TTLs from 2 s to an hour, the clock moving one second per 1000 entries.
struct Generated {
    std::string domain;
    std::string ip;
    uint32_t ttl;
    uint32_t recordedAt;
};

Generated generated(uint32_t i) {
    static const uint32_t ttls[] = {2, 10, 30, 120, 600, 3600, 45};
    Generated g;
    g.domain = "d" + std::to_string(i % 7919) + ".test";
    const uint32_t address = i % 20011;
    if (i % 3 == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "2001:0DB8:0:0:0:0:%X:%X", address >> 8, address & 0xFF);
        g.ip = text;
    } else {
        g.ip = "10." + std::to_string(address >> 16) + "." + std::to_string((address >> 8) & 0xFF) + "." +
               std::to_string(address & 0xFF);
    }
    g.ttl = ttls[i % 7];
    g.recordedAt = baseTime + i / 1000;
    return g;
}

std::string canonical(const std::string& ip) {
    in6_addr address{};
    if (::inet_pton(AF_INET6, ip.c_str(), &address) != 1) return ip;
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
}

Index expectedIndex(uint32_t count, uint32_t now) {
    Index index;
    for (uint32_t i = 0; i < count; ++i) {
        auto g = generated(i);
        auto& domains = index[canonical(g.ip)];
        auto found = std::find_if(domains.begin(), domains.end(), [&](const auto& e) { return e.domain == g.domain; });
        if (found == domains.end()) {
            domains.push_back({g.domain, g.recordedAt + g.ttl});
        } else {
            found->expiresAt = std::max(found->expiresAt, g.recordedAt + g.ttl);
        }
    }
    return normalised(std::move(index), now);
}

// Makes reads of one file fail (EPERM) on request: a fanotify listener for
// read permission, on a thread of its own, answers each read of the file.
// Needs CAP_SYS_ADMIN; available() says whether it could be set up.
class MapReadFailures {
public:
    explicit MapReadFailures(const std::filesystem::path& path) {
        fanotify_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
        if (fanotify_ < 0) return;
        if (::fanotify_mark(fanotify_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            ::close(fanotify_);
            fanotify_ = -1;
            return;
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { answer(); });
    }
    ~MapReadFailures() {
        if (fanotify_ < 0) return;
        const uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
        ::close(fanotify_);  // reads still waiting are let through
    }
    MapReadFailures(const MapReadFailures&) = delete;
    MapReadFailures& operator=(const MapReadFailures&) = delete;

    bool available() const { return fanotify_ >= 0; }
    // Every read fails.
    void failAll() { allowed_ = 0; }
    // The next `count` reads succeed, later ones fail.
    void failAfter(int count) { allowed_ = count; }
    void allowAll() { allowed_ = -1; }

private:
    void answer() {
        std::array<char, 4096> buffer;
        for (;;) {
            pollfd fds[2] = {{fanotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            ssize_t length = ::read(fanotify_, buffer.data(), buffer.size());
            if (length <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer.data());
            while (FAN_EVENT_OK(event, length)) {
                if (event->fd >= 0) {
                    int left = allowed_.load();
                    bool allow = left < 0 || (left > 0 && allowed_.compare_exchange_strong(left, left - 1));
                    fanotify_response response{event->fd, allow ? uint32_t(FAN_ALLOW) : uint32_t(FAN_DENY)};
                    (void)::write(fanotify_, &response, sizeof response);
                    ::close(event->fd);
                }
                event = FAN_EVENT_NEXT(event, length);
            }
        }
    }

    int fanotify_ = -1;
    int wake_ = -1;
    std::atomic<int> allowed_{-1};
    std::thread thread_;
};

}  // namespace

TEST(DNSIPMapReaderTest, ReadsOnlyCommittedIntactRecords) {
    TempDir support;
    auto bytes = mapFile({mapEntry("10.0.0.1", "first.test"), mapEntry("10.0.0.2", "second.test"),
                          mapEntry("10.0.0.3", "third.test")},
                         {mapEntry("10.0.0.9", "uncommitted.test")});
    bytes[64 + mapEntry("10.0.0.1", "first.test").encoded()->size() + 20] ^= 1;  // damage the second
    ferrow::test::writeFileBytes(support / "dns-ip-map.bin", bytes);
    DNSIPMapReader reader(support.path(), ferrow::test::quietLogger(), nullptr, [] { return baseTime; }, 0ms);
    reader.start();
    auto index = reader.snapshot();
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"first.test"});
    EXPECT_TRUE(reader.lookup("10.0.0.3").empty());
    EXPECT_TRUE(reader.lookup("10.0.0.9").empty());
}

TEST(DNSIPMapReaderTest, EntriesLiveUntilTheirExpirySecondAndPruningDropsTheRest) {
    TempDir support;
    ferrow::test::writeFileBytes(support / "dns-ip-map.bin",
              mapFile({mapEntry("10.0.0.1", "a.test", 10), mapEntry("10.0.0.1", "b.test", 20),
                       mapEntry("10.0.0.1", "a.test", 30, baseTime - 100), mapEntry("10.0.0.2", "c.test", 5)}));
    std::atomic<uint32_t> now{baseTime};
    DNSIPMapReader reader(support.path(), ferrow::test::quietLogger(), nullptr, [&] { return now.load(); }, 0ms);
    reader.start();
    EXPECT_EQ(reader.uniqueAddressCount(), 2u);
    now = baseTime + 9;
    EXPECT_EQ(reader.lookup("10.0.0.1"), (std::vector<std::string>{"a.test", "b.test"}));
    now = baseTime + 10;  // live while expiresAt > now
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"b.test"});
    reader.pruneExpired();
    EXPECT_EQ(reader.uniqueAddressCount(), 1u);
    EXPECT_EQ(reader.snapshot().at("10.0.0.1"), (std::vector<DNSIPMapReader::DomainEntry>{{"b.test", baseTime + 20}}));
}

TEST(DNSIPMapReaderTest, InvalidHeaderResetsTheReadPosition) {
    TempDir support;
    auto bytes = mapFile({mapEntry("10.0.0.1", "a.test")}, {}, 5);
    bytes[4] = 2;  // version 2
    ferrow::test::writeFileBytes(support / "dns-ip-map.bin", bytes);
    DNSIPMapReader reader(support.path(), ferrow::test::quietLogger(), nullptr, [] { return baseTime; }, 0ms);
    reader.start();
    EXPECT_EQ(reader.uniqueAddressCount(), 0u);
    EXPECT_EQ(reader.lastReadOffset(), 64u);
    EXPECT_EQ(reader.lastKnownWriteSequence(), 0u);
}

TEST(DNSIPMapReaderTest, FailedReadsAreLoggedAndLeaveTheReadPosition) {
    TempDir support;
    const auto path = support / "dns-ip-map.bin";
    const std::vector<DNSIPMapEntry> first = {mapEntry("10.0.0.1", "first.test")};
    const std::vector<DNSIPMapEntry> both = {mapEntry("10.0.0.1", "first.test"), mapEntry("10.0.0.2", "second.test")};
    ferrow::test::writeFileBytes(path, mapFile(first, {}, 1));
    MapReadFailures failures(path);
    if (!failures.available()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
    auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    DNSIPMapReader reader(support.path(), ferrow::platform::Logger("test", "reader", {sink}), nullptr,
                          [] { return baseTime; }, 0ms);
    using ferrow::platform::LogLevel;
    const std::string denied = std::strerror(EPERM);

    // The first full read fails at the header: nothing indexed, no position taken.
    failures.failAll();
    reader.start();
    EXPECT_TRUE(sink->contains(LogLevel::error, "Full reload failed: " + denied));
    EXPECT_FALSE(sink->contains("Invalid or missing header"));
    EXPECT_EQ(reader.uniqueAddressCount(), 0u);
    EXPECT_EQ(reader.lastReadOffset(), 0u);
    EXPECT_EQ(reader.lastKnownWriteSequence(), 0u);

    reader.handleMapUpdated();
    EXPECT_TRUE(sink->contains(LogLevel::error, "Update notification handler failed: " + denied));
    EXPECT_EQ(reader.lastReadOffset(), 0u);

    failures.allowAll();
    reader.handleMapUpdated();
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"first.test"});
    const uint64_t firstEnd = mapFile(first).size();
    EXPECT_EQ(reader.lastReadOffset(), firstEnd);
    EXPECT_EQ(reader.lastKnownWriteSequence(), 1u);

    // A commit whose records cannot be read: the header passes, the records fail.
    ferrow::test::writeFileBytes(path, mapFile(both, {}, 2));
    failures.failAfter(1);
    reader.handleMapUpdated();
    EXPECT_TRUE(sink->contains(LogLevel::error, "Incremental read failed: " + denied));
    EXPECT_TRUE(reader.lookup("10.0.0.2").empty());
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"first.test"}) << "what was read stays";
    EXPECT_EQ(reader.lastReadOffset(), firstEnd);
    EXPECT_EQ(reader.lastKnownWriteSequence(), 1u);

    // The next update reads the same records again.
    failures.allowAll();
    reader.handleMapUpdated();
    EXPECT_EQ(reader.lookup("10.0.0.2"), std::vector<std::string>{"second.test"});
    EXPECT_EQ(reader.lastReadOffset(), mapFile(both).size());
    EXPECT_EQ(reader.lastKnownWriteSequence(), 2u);

    // A full read whose records fail: the index is empty, the position kept.
    sink->clear();
    failures.failAfter(1);
    reader.handleMapCompacted();
    EXPECT_TRUE(sink->contains(LogLevel::error, "Full reload failed: " + denied));
    EXPECT_EQ(reader.uniqueAddressCount(), 0u);
    EXPECT_EQ(reader.lastReadOffset(), mapFile(both).size());
    EXPECT_EQ(reader.lastKnownWriteSequence(), 2u);
    failures.allowAll();
    reader.stop();
}

TEST(DNSIPMapReaderTest, InvalidHeaderOnAnUpdateKeepsTheIndexAndThePosition) {
    TempDir support;
    const auto path = support / "dns-ip-map.bin";
    const std::vector<DNSIPMapEntry> first = {mapEntry("10.0.0.1", "first.test")};
    ferrow::test::writeFileBytes(path, mapFile(first, {}, 3));
    auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    DNSIPMapReader reader(support.path(), ferrow::platform::Logger("test", "reader", {sink}), nullptr,
                          [] { return baseTime; }, 0ms);
    reader.start();
    ASSERT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"first.test"});
    const uint64_t firstEnd = reader.lastReadOffset();

    // Rewritten in place with a header of another version (as while the writer re-initialises it).
    auto damaged = mapFile(first, {}, 3);
    damaged[4] = 2;
    ferrow::test::writeFileBytes(path, damaged);
    reader.handleMapUpdated();
    EXPECT_TRUE(sink->contains(ferrow::platform::LogLevel::error, "Invalid header on update notification"));
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"first.test"});
    EXPECT_EQ(reader.lastReadOffset(), firstEnd);
    EXPECT_EQ(reader.lastKnownWriteSequence(), 3u);

    // A valid header again: the reader goes on from where it was.
    ferrow::test::writeFileBytes(path, mapFile({mapEntry("10.0.0.1", "first.test"), mapEntry("10.0.0.2", "second.test")},
                                               {}, 4));
    reader.handleMapUpdated();
    EXPECT_EQ(reader.lookup("10.0.0.2"), std::vector<std::string>{"second.test"});
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"first.test"});
    reader.stop();
}

TEST(DNSIPMapReaderTest, CommittedOffsetPastTheEndIsCutToTheFile) {
    TempDir support;
    auto bytes = mapFile({mapEntry("10.0.0.1", "a.test")});
    DNSIPMapHeader header = *DNSIPMapHeader::decode(bytes);
    header.committedOffset += 5000;
    auto encoded = header.encoded();
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    ferrow::test::writeFileBytes(support / "dns-ip-map.bin", bytes);
    DNSIPMapReader reader(support.path(), ferrow::test::quietLogger(), nullptr, [] { return baseTime; }, 0ms);
    reader.start();
    EXPECT_EQ(reader.lookup("10.0.0.1"), std::vector<std::string>{"a.test"});
    EXPECT_EQ(reader.lastReadOffset(), bytes.size());
}

TEST(DNSIPMapReaderTest, UpdateAfterAReplacementReadsTheNewFile) {
    TempDir support;
    ferrow::test::writeFileBytes(support / "dns-ip-map.bin", mapFile({mapEntry("10.0.0.1", "old.test")}, {}, 7));
    DNSIPMapReader reader(support.path(), ferrow::test::quietLogger(), nullptr, [] { return baseTime; }, 0ms);
    reader.start();
    // Same sequence and a longer committed end: only the inode tells.
    replaceMap(support.path(), mapFile({mapEntry("10.0.0.1", "old.test"), mapEntry("10.0.0.2", "new.test"),
                                        mapEntry("10.0.0.3", "newer.test")},
                                       {}, 7));
    reader.handleMapUpdated();
    EXPECT_EQ(reader.lookup("10.0.0.3"), std::vector<std::string>{"newer.test"});
    EXPECT_EQ(reader.lookup("10.0.0.2"), std::vector<std::string>{"new.test"});
}

TEST(DNSIPMapReaderTest, TimerPicksUpAReplacedOrNewFileWithoutNotifications) {
    TempDir support;
    DNSIPMapReader reader(support.path(), ferrow::test::quietLogger(), nullptr, [] { return baseTime; }, 30ms);
    reader.start();  // no file yet
    replaceMap(support.path(), mapFile({mapEntry("10.0.0.1", "first.test")}));
    EXPECT_TRUE(eventually([&] { return !reader.lookup("10.0.0.1").empty(); }));
    replaceMap(support.path(), mapFile({mapEntry("10.0.0.2", "second.test")}, {}, 1));
    EXPECT_TRUE(eventually([&] { return !reader.lookup("10.0.0.2").empty(); }));
    reader.stop();
    EXPECT_FALSE(reader.isStarted());
}

TEST(DNSIPMapReaderTest, FollowsAWriterIncrementallyAndThroughCompaction) {
    TempDir support, run;
    auto logger = ferrow::test::quietLogger();
    DarwinNotificationCenter center(run.path(), logger);
    std::atomic<uint32_t> now{baseTime};
    DNSIPMapWriter writer(support.path(), logger, &center, [&] { return now.load(); });
    writer.start();
    DNSIPMapReader reader(support.path(), logger, &center, [&] { return now.load(); }, 0ms);
    reader.start();
    writer.record("a.test", {"10.9.0.1"}, 5);
    writer.flush();
    ASSERT_TRUE(eventually([&] { return !reader.lookup("10.9.0.1").empty(); }));
    const auto afterFirst = reader.lastReadOffset();
    writer.record("b.test", {"10.9.0.2"}, 3600);
    writer.flush();
    ASSERT_TRUE(eventually([&] { return !reader.lookup("10.9.0.2").empty(); }));
    EXPECT_GT(reader.lastReadOffset(), afterFirst);
    now += 100;  // a.test expires; the next commit compacts
    for (int i = 0; i < 5; ++i) writer.record("c.test", {"10.9.0.3"}, 3600);
    writer.flush();
    writer.record("d.test", {"10.9.0.4"}, 3600);
    writer.flush();
    ASSERT_TRUE(eventually([&] { return !reader.lookup("10.9.0.4").empty(); }));
    // The writer may compact once more after d.test's commit: the reader
    // catches up with that too.
    EXPECT_TRUE(eventually([&] {
        const auto header = writer.currentHeader();
        return reader.lastKnownWriteSequence() == header.writeSequence &&
               reader.lastReadOffset() == header.committedOffset;
    })) << reader.lastKnownWriteSequence() << " " << reader.lastReadOffset();
    EXPECT_EQ(reader.lookup("10.9.0.4"), std::vector<std::string>{"d.test"});
    EXPECT_TRUE(reader.lookup("10.9.0.1").empty()) << "a.test expired";
    reader.stop();
}

// Child: records count generated entries with a clock that moves with them.
TEST(DNSIPMapWriterChild, DISABLED_RecordGenerated) {
    auto support = ferrow::test::childArgument("support-dir");
    auto run = ferrow::test::childArgument("run-dir");
    auto count = ferrow::test::childArgument("count");
    ASSERT_TRUE(support && run && count);
    auto logger = ferrow::test::quietLogger();
    DarwinNotificationCenter center(*run, logger);
    std::atomic<uint32_t> now{baseTime};
    {
        // Room for every entry: on a loaded machine the writer's queue can fall
        // behind this loop, and past maxPending, or past the pending block it
        // grew ahead (64 KiB at first), it drops entries by design; a commit
        // every thousand keeps within both.
        const uint32_t total = static_cast<uint32_t>(std::stoul(*count));
        DNSIPMapWriter writer(*support, logger, &center, [&] { return now.load(); }, std::chrono::milliseconds(100),
                              total);
        writer.start();
        for (uint32_t i = 0; i < total; ++i) {
            auto g = generated(i);
            now = g.recordedAt;
            writer.record(g.domain, {g.ip}, g.ttl);
            if (i % 1000 == 999) writer.flush();
        }
        writer.stop();
    }
    std::ofstream(std::filesystem::path(*run) / "writer-done") << now.load();
}

namespace {

void followWriterOfGeneratedEntries(bool observeCompaction) {
    TempDir support, run;
    auto logger = ferrow::test::quietLogger();
    DarwinNotificationCenter center(run.path(), logger);
    DNSIPMapReader reader(support.path(), logger, observeCompaction ? &center : nullptr, [] { return baseTime; },
                          observeCompaction ? 5000ms : 200ms);
    std::atomic<int> compactions{0};
    if (!observeCompaction) {
        center.observe(DarwinNotificationCenter::Name::dnsIPMapUpdated, [&] { reader.handleMapUpdated(); });
        center.observe(DarwinNotificationCenter::Name::dnsIPMapCompacted, [&] { ++compactions; });
    }
    reader.start();
    constexpr uint32_t count = 100000;
    pid_t child = ferrow::test::spawnTest("DNSIPMapWriterChild.DISABLED_RecordGenerated",
                                          {"--support-dir=" + support.path().string(),
                                           "--run-dir=" + run.path().string(), "--count=" + std::to_string(count)});
    ASSERT_EQ(ferrow::test::waitForChild(child), 0);
    uint32_t finalNow = 0;
    std::ifstream(run / "writer-done") >> finalNow;
    ASSERT_EQ(finalNow, generated(count - 1).recordedAt);
    const auto expected = expectedIndex(count, finalNow);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(normalised(indexOfFile(support / "dns-ip-map.bin"), finalNow), expected);
    EXPECT_TRUE(eventually([&] { return normalised(reader.snapshot(), finalNow) == expected; }));
    if (!observeCompaction) {
        // The reader really missed some (posts of a burst may coalesce, so
        // one observed post can stand for several compactions).
        EXPECT_GE(compactions.load(), 1);
    }
    reader.stop();
}

}  // namespace

TEST(DNSIPMapReaderTest, AnotherProcessFollowingAWriterEndsWithItsUnexpiredSet) {
    followWriterOfGeneratedEntries(true);
}

TEST(DNSIPMapReaderTest, MissingTheCompactionNotificationStillEndsWithTheUnexpiredSet) {
    followWriterOfGeneratedEntries(false);
}

namespace {

// Runs in a forked child: records fresh entries until it is killed.
[[noreturn]] void recordUntilKilled(const std::filesystem::path& support, const std::filesystem::path& run, int cycle) {
    auto logger = ferrow::test::quietLogger();
    DarwinNotificationCenter center(run, logger);
    DNSIPMapWriter writer(support, logger, &center, [] { return baseTime; }, 2ms);
    // An ordinary thread, as the proxy makes it when it falls behind: in the
    // idle class a loaded machine keeps it off the CPU for seconds, before
    // its first flush and again when killed, as its dying thread waits too.
    writer.hurry();
    writer.start();
    for (uint32_t i = 0;; ++i) {
        // Addresses of this writer's own, so a later writer's records replace none of them.
        writer.record("k" + std::to_string(cycle) + "-" + std::to_string(i) + ".test",
                      {i % 2 ? "2001:db8:" + std::to_string(cycle) + "::" + std::to_string(i % 9999)
                             : "10." + std::to_string(cycle % 250) + "." + std::to_string(i % 250) + ".1"},
                      600);
        std::this_thread::sleep_for(50us);
    }
}

// Forks the writers from a process with no other thread. A fork from the
// test's own process, whose reader threads run, can copy a lock that one of
// them holds at that moment (the allocator's among them): that writer then
// never starts.
class WriterLauncher {
public:
    WriterLauncher(const std::filesystem::path& support, const std::filesystem::path& run) {
        int requests[2];
        int replies[2];
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            int cycle = 0;
            while (readWhole(requests[0], cycle)) {
                const pid_t writer = ::fork();
                if (writer == 0) {
                    ::close(requests[0]);
                    ::close(replies[1]);
                    recordUntilKilled(support, run, cycle);
                }
                writeWhole(replies[1], writer);
                const int status = writer > 0 ? ferrow::test::waitForChild(writer) : 0;
                writeWhole(replies[1], status);
            }
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(replies[1]);
        requests_ = requests[1];
        replies_ = replies[0];
    }
    ~WriterLauncher() {
        if (requests_ >= 0) ::close(requests_);
        if (replies_ >= 0) ::close(replies_);
        if (pid_ > 0) ferrow::test::waitForChild(pid_);
    }
    WriterLauncher(const WriterLauncher&) = delete;
    WriterLauncher& operator=(const WriterLauncher&) = delete;

    // A new writer recording as `cycle`; its pid, or -1.
    pid_t start(int cycle) {
        pid_t writer = -1;
        if (!writeWhole(requests_, cycle) || !readWhole(replies_, writer)) return -1;
        return writer;
    }
    // How the last writer ended: its exit code, or -1 when it was killed.
    int ended() {
        int status = 0;
        return readWhole(replies_, status) ? status : -2;
    }

private:
    template <typename T>
    static bool readWhole(int fd, T& value) {
        ssize_t n;
        while ((n = ::read(fd, &value, sizeof value)) < 0 && errno == EINTR) {
        }
        return n == static_cast<ssize_t>(sizeof value);
    }
    template <typename T>
    static bool writeWhole(int fd, const T& value) {
        ssize_t n;
        while ((n = ::write(fd, &value, sizeof value)) < 0 && errno == EINTR) {
        }
        return n == static_cast<ssize_t>(sizeof value);
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

}  // namespace

namespace {

// What a map file holds: how many records its header commits, and the
// intact records past the committed end.
struct MapState {
    uint32_t committedCount = 0;
    std::vector<DNSIPMapEntry> uncommitted;
};

MapState mapState(const std::filesystem::path& path) {
    MapState state;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(DNSIPMapHeader::size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return state;
    auto header = DNSIPMapHeader::decode(bytes);
    if (!header || !header->isValid()) return state;
    state.committedCount = header->entryCount;
    // Only the bytes past the committed end: the map grows to half a megabyte.
    in.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(in.tellg());
    if (size <= header->committedOffset) return state;
    bytes.resize(size - header->committedOffset);
    in.seekg(static_cast<std::streamoff>(header->committedOffset));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return state;
    for (size_t position = 0; position < bytes.size();) {
        auto decoded = DNSIPMapEntry::decode(bytes, position);
        if (!decoded) break;
        state.uncommitted.push_back(decoded->first);
        position += decoded->second;
    }
    return state;
}

}  // namespace

TEST(DNSIPMapReaderTest, KilledWritersNeverExposeUncommittedRecordsAndRecover) {
    TempDir support, run;
    // Before any thread of this process starts.
    WriterLauncher writers(support.path(), run.path());
    auto logger = ferrow::test::quietLogger();
    DarwinNotificationCenter center(run.path(), logger);
    DNSIPMapReader reader(support.path(), logger, &center, [] { return baseTime; }, 100ms);
    reader.start();
    std::mt19937 random(12345);
    // A forked writer starts in milliseconds where a spawned test binary
    // needs half a second; 120 kills keep the test near fifteen seconds in
    // the sanitizer build, about half a minute under eight busy loops.
    constexpr int kills = 120;
    uint32_t committedCount = 0;
    int killsBeforeACommit = 0;
    for (int cycle = 0; cycle < kills; ++cycle) {
        std::error_code ignored;
        const auto sizeBefore = std::filesystem::file_size(support / "dns-ip-map.bin", ignored);
        const pid_t child = writers.start(cycle);
        ASSERT_GT(child, 0);
        // Once the child has appended (however loaded the machine is), kill it
        // at a random point of its next few flushes. The limit only ends a
        // writer that never starts.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::filesystem::file_size(support / "dns-ip-map.bin", ignored) == sizeBefore &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_NE(std::filesystem::file_size(support / "dns-ip-map.bin", ignored), sizeBefore)
            << "writer " << cycle << " never wrote the map";
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(child, SIGKILL);
        ASSERT_EQ(writers.ended(), -1);
        // The writer is gone and the file holds still. Every pair is new and
        // none expires, and the map stays far below what a compaction keeps:
        // the committed records of the killed writers all stay.
        const auto state = mapState(support / "dns-ip-map.bin");
        ASSERT_GE(state.committedCount, committedCount)
            << "committed records lost with writer " << cycle << " (map of "
            << std::filesystem::file_size(support / "dns-ip-map.bin", ignored) << " bytes)";
        committedCount = state.committedCount;
        // What it wrote past the committed end is never committed, and the
        // reader holds none of it (until the next writer's compaction drops it).
        if (!state.uncommitted.empty()) ++killsBeforeACommit;
        for (const auto& entry : state.uncommitted) {
            const auto names = reader.lookup(entry.ip);
            ASSERT_EQ(std::count(names.begin(), names.end(), entry.domain), 0)
                << entry.ip << " " << entry.domain << " read before its commit";
        }
    }
    RecordProperty("killsBetweenRecordsAndHeader", killsBeforeACommit);
    // The restarted writer recovers the committed records.
    {
        DNSIPMapWriter writer(support.path(), logger, &center, [] { return baseTime; });
        writer.start();
        ASSERT_TRUE(writer.isStarted());
        writer.record("final.test", {"192.0.2.77"}, 600);
        writer.stop();
    }
    EXPECT_FALSE(std::filesystem::exists(support / "dns-ip-map.bin.new"));
    bool walkedToTheEnd = false;
    const auto committed = normalised(indexOfFile(support / "dns-ip-map.bin", &walkedToTheEnd), baseTime);
    EXPECT_TRUE(walkedToTheEnd);
    ASSERT_TRUE(committed.count("192.0.2.77"));
    std::set<std::string> cyclesCommitted;
    for (const auto& [ip, domains] : committed) {
        for (const auto& e : domains) cyclesCommitted.insert(e.domain.substr(0, e.domain.find('-')));
    }
    // Many writers got records in before the kill (over 90 of 120, quiet or
    // under eight busy loops): the kills fell after commits too. On a disk,
    // where a flush waits for its syncs, some 30 of them fell between a
    // flush's records and its header; on tmpfs only a few do.
    EXPECT_GT(cyclesCommitted.size(), size_t{kills / 10});
    // And the reader follows to exactly the committed set.
    EXPECT_TRUE(eventually([&] { return normalised(reader.snapshot(), baseTime) == committed; }));
    reader.stop();
}
