#include "shared/DNSIPMapBlockPool.h"

#include <sched.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MappingCalls.h"

using ferrow::shared::DNSIPMapBlockPool;
using ferrow::test::MappingCalls;
using namespace std::chrono_literals;

namespace {

constexpr size_t KiB = 1024;

// A pool on a clock the test moves.
struct ClockedPool {
    DNSIPMapBlockPool::Clock::time_point now = DNSIPMapBlockPool::Clock::now();
    int trimsAsked = 0;
    DNSIPMapBlockPool pool{[this] { return now; }};
    ClockedPool() {
        pool.onKept([this] { ++trimsAsked; });
    }
};

}  // namespace

TEST(DNSIPMapBlockPoolTest, BlocksComeInAFewSizesAtMostAQuarterLargerThanAsked) {
    const struct {
        size_t bytes, block;
    } cases[] = {
        {1, 64 * KiB},          {64 * KiB, 64 * KiB},     {64 * KiB + 1, 80 * KiB},
        {96 * KiB, 96 * KiB},   {100 * KiB, 112 * KiB},   {128 * KiB, 128 * KiB},
        {129 * KiB, 160 * KiB}, {5 * 1024 * KiB, 5 * 1024 * KiB}, {5 * 1024 * KiB + 1, 6 * 1024 * KiB},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DNSIPMapBlockPool::blockSize(c.bytes), c.block) << c.bytes << " bytes";
    }
}

// A block given back is the next one of its size taken (the one given back
// last first); one not taken again for keptFor goes back to the system at
// the next trim, so the pool keeps no more than was in use lately.
TEST(DNSIPMapBlockPoolTest, AFreedBlockIsTakenAgainAndOneNotTakenForLongGoesBack) {
    ClockedPool p;
    const auto start = p.now;
    std::vector<void*> burst;
    for (int i = 0; i < 10; ++i) burst.push_back(p.pool.take(100 * KiB));
    std::memset(burst.front(), 7, 100 * KiB);  // writable, as large as asked
    for (void* block : burst) p.pool.give(block, 100 * KiB);
    EXPECT_EQ(p.trimsAsked, 1) << "a trim is asked for once";
    auto figures = p.pool.figures();
    EXPECT_EQ(figures.mapped, 10u);
    EXPECT_EQ(figures.kept, 10u);
    EXPECT_EQ(figures.keptBytes, 10 * 112 * KiB);

    // Steady use of three at a time, another size beside them.
    for (int round = 0; round < 5; ++round) {
        p.now += 5s;
        void* a = p.pool.take(100 * KiB);
        void* b = p.pool.take(112 * KiB);  // the same size of block
        void* c = p.pool.take(97 * KiB);
        EXPECT_EQ(a, burst[9]);
        EXPECT_EQ(b, burst[8]);
        EXPECT_EQ(c, burst[7]);
        void* other = p.pool.take(1024 * KiB);
        p.pool.give(other, 1024 * KiB);
        p.pool.give(c, 97 * KiB);
        p.pool.give(b, 112 * KiB);
        p.pool.give(a, 100 * KiB);
    }
    figures = p.pool.figures();
    EXPECT_EQ(figures.mapped, 11u) << "nothing mapped in steady use but the first block of another size";
    EXPECT_EQ(figures.unmapped, 0u);
    EXPECT_EQ(figures.reused, 5u * 3 + 4);
    EXPECT_EQ(figures.inUse, 0u);

    // The seven the burst left unused go once keptFor has passed since they were given back.
    p.now = start + DNSIPMapBlockPool::keptFor - 1ms;
    EXPECT_TRUE(p.pool.trim().has_value());
    EXPECT_EQ(p.pool.figures().unmapped, 0u);
    p.now = start + DNSIPMapBlockPool::keptFor;
    const auto next = p.pool.trim();
    figures = p.pool.figures();
    EXPECT_EQ(figures.unmapped, 7u);
    EXPECT_EQ(figures.kept, 4u);
    EXPECT_EQ(figures.keptBytes, 3 * 112 * KiB + 1024 * KiB);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, start + 25s + DNSIPMapBlockPool::keptFor) << "due when the rest has waited keptFor";
    // Those in use are not touched, and come back as before.
    void* kept = p.pool.take(100 * KiB);
    EXPECT_EQ(kept, burst[9]);
    p.pool.give(kept, 100 * KiB);

    // Idle long enough, everything goes, and the next block kept asks for a trim again.
    p.now += DNSIPMapBlockPool::maxKeptFor;
    EXPECT_FALSE(p.pool.trim().has_value());
    EXPECT_EQ(p.pool.figures().kept, 0u);
    EXPECT_EQ(p.pool.figures().keptBytes, 0u);
    const int asked = p.trimsAsked;
    p.pool.give(p.pool.take(64 * KiB), 64 * KiB);
    EXPECT_EQ(p.trimsAsked, asked + 1);

    // A block of a size not wanted again soon goes back at once.
    void* burstOnly = p.pool.take(3 * 1024 * KiB);
    const auto before = p.pool.figures();
    {
        DNSIPMapBlockPool::Releasing releasing(p.pool);
        p.pool.give(burstOnly, 3 * 1024 * KiB);
    }
    EXPECT_EQ(p.pool.figures().unmapped, before.unmapped + 1);
    EXPECT_EQ(p.pool.figures().kept, before.kept);
    EXPECT_EQ(p.pool.figures().inUse, 0u);
}

// A size whose blocks come back at longer intervals than keptFor (a
// compaction every 40 s) is kept twice the interval once a trim let one go
// too early, so that its steady use maps nothing more; a size that comes
// back after maxKeptFor or more is not recent use and keeps keptFor, and no
// size is kept longer than maxKeptFor.
TEST(DNSIPMapBlockPoolTest, ASizeThatComesBackAtLongerIntervalsIsKeptTwiceThemUpToAMaximum) {
    ClockedPool p;
    const auto start = p.now;
    auto at = [&](int seconds) { p.now = start + std::chrono::seconds(seconds); };
    auto use = [&](size_t bytes) { p.pool.give(p.pool.take(bytes), bytes); };
    const struct {
        const char* name;
        int interval;         // seconds between uses
        int keptAfterwards;  // seconds a block of it is kept once it has been used at that interval
        size_t bytes;        // a size of its own
    } cases[] = {
        {"every 40 s", 40, 80, 4096 * KiB},
        {"every 100 s", 100, 120, 5120 * KiB},
        {"every 200 s", 200, static_cast<int>(DNSIPMapBlockPool::keptFor.count()), 6144 * KiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t bytes = c.bytes;
        at(0);
        use(bytes);
        at(DNSIPMapBlockPool::keptFor.count());
        p.pool.trim();
        const auto figures = p.pool.figures();
        EXPECT_EQ(figures.kept, 0u) << "the first time, kept keptFor";
        at(c.interval);
        use(bytes);
        EXPECT_EQ(p.pool.figures().mapped, figures.mapped + 1);
        for (int round = 2; round <= 3; ++round) {
            at(c.interval * round - 1);
            p.pool.trim();
            if (c.keptAfterwards >= c.interval) {
                ASSERT_EQ(p.pool.figures().kept, 1u) << "round " << round;
            }
            at(c.interval * round);
            use(bytes);
        }
        const size_t mapped = p.pool.figures().mapped;
        EXPECT_EQ(mapped, figures.mapped + (c.keptAfterwards >= c.interval ? 1 : 3)) << "mapped again in steady use";
        at(c.interval * 3 + c.keptAfterwards - 1);
        p.pool.trim();
        EXPECT_EQ(p.pool.figures().kept, 1u);
        at(c.interval * 3 + c.keptAfterwards);
        EXPECT_FALSE(p.pool.trim().has_value());
        EXPECT_EQ(p.pool.figures().kept, 0u) << "kept longer than it should be";
        p.now += std::chrono::hours(1);  // the next case far from this one
    }
}

// The writer's thread runs in the idle class: what the pool maps or unmaps
// there (taking the process's memory-map lock, which the answering threads
// wait for), it does as an ordinary thread, then goes back.
TEST(DNSIPMapBlockPoolTest, ABackgroundThreadMapsAndUnmapsAsAnOrdinaryThread) {
    if (!MappingCalls::backgroundThreadsCanBeRaised()) {
        GTEST_SKIP() << "a thread in the idle class may not leave it here (needs CAP_SYS_NICE or RLIMIT_NICE)";
    }
    ClockedPool p;
    MappingCalls calls;
    std::string why;
    bool watched = false;
    bool backAfterwards = false;
    size_t made = 0, inBackground = 0;
    std::string described;
    std::thread background([&] {
        sched_param parameters{};
        ASSERT_EQ(::sched_setscheduler(0, SCHED_IDLE, &parameters), 0);
        // The thread's own allocator set up before it is watched.
        std::vector<std::vector<char>> warm(64, std::vector<char>(512));
        warm.clear();
        watched = calls.watchThisThread(why);
        if (!watched) return;
        void* block = p.pool.take(256 * KiB);
        p.pool.give(block, 256 * KiB);
        p.now += DNSIPMapBlockPool::keptFor;
        p.pool.trim();
        backAfterwards = ::sched_getscheduler(0) == SCHED_IDLE;
        made = calls.count();
        inBackground = calls.inBackground();
        described = calls.describe();
    });
    background.join();
    if (!watched) GTEST_SKIP() << why;
    EXPECT_EQ(made, 2u) << described;
    EXPECT_EQ(inBackground, 0u) << described;
    EXPECT_TRUE(backAfterwards) << "the thread stays in the idle class";
}
