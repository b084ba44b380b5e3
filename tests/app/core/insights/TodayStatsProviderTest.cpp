// Today's statistics: a read at once and every 5 s on the manual clock,
// each on a worker thread; publishing only changes; pausing with the
// activity tier; the cards' fill.

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <mutex>

#include "app/core/foundation/ManualClock.h"
#include "app/core/insights/TodayStatsProvider.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "support/EventLoop.h"
#include "support/TestLogger.h"

using namespace ferrow;
using app::TodayStatsProvider;
using namespace std::chrono_literals;

namespace {

// The members are built in declaration order, so log and clock must stay above activity, whose
// constructor takes both.
struct StatsWorld {
    StatsWorld() : activity(clock, false, log.logger) {
        activity.setMainWindowVisible(true);
        activity.setAppActive(true);  // the main window in front: active use
        provider = std::make_unique<TodayStatsProvider>(
            [this] {
                // The count goes up before the row is copied, so a test that sees it cannot yet
                // rely on the result having reached the provider. That is why waitForReads settles
                // afterwards.
                reads.fetch_add(1);
                if (QThread::currentThread() == mainThread) onMain.fetch_add(1);
                // Tests change the row from their own thread while a worker may be copying it.
                std::lock_guard lock(mutex);
                return row;
            },
            clock, &activity);
    }
    // The reader captures this. The provider goes first, then the wait lets a reader still in the
    // global pool finish before the mutex, row and counters it touches are destroyed.
    ~StatsWorld() {
        provider.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    void setRow(int64_t total, int64_t blocked) {
        std::lock_guard lock(mutex);
        row.totalQueries = total;
        row.blockedQueries = blocked;
    }
    // Waits for at least count reads, not exactly that many, so tests that care compare reads
    // themselves afterwards.
    bool waitForReads(int count) { return test::spinUntil([&] { return reads.load() >= count; }) && settle(); }
    // Spins for 20 ms of real time, whatever the manual clock says. That lets a late result
    // arrive, or an unwanted read show itself. It returns true only so that waitForReads can chain
    // it.
    bool settle() {
        test::spinFor(20ms);
        return true;
    }

    test::TestLogger log;
    app::ManualClock clock;
    app::ActivityCoordinator activity;
    QThread* mainThread = QThread::currentThread();
    std::mutex mutex;
    shared::QueryStatsSnapshot row;
    std::atomic<int> reads{0};
    std::atomic<int> onMain{0};
    std::unique_ptr<TodayStatsProvider> provider;
};

}  // namespace

TEST(TodayStatsProviderTest, ReadsAtOnceThenEveryFiveSecondsOnAWorker) {
    StatsWorld world;
    world.setRow(1000, 250);
    int published = 0;
    QObject::connect(world.provider.get(), &TodayStatsProvider::todayStatsChanged, [&] { ++published; });
    world.provider->startMonitoring();
    world.provider->startMonitoring();  // already running: one timer
    ASSERT_TRUE(world.waitForReads(1));
    EXPECT_EQ(world.reads.load(), 1);
    EXPECT_EQ(world.onMain.load(), 0);
    EXPECT_EQ(world.provider->blockedQueries(), 250);
    EXPECT_EQ(world.provider->blockedFraction(), 0.25);
    EXPECT_EQ(published, 1);
    // One millisecond short of the period; the next step of 1 ms completes the 5000.
    world.clock.advance(4999ms);
    world.settle();
    EXPECT_EQ(world.reads.load(), 1);
    world.clock.advance(1ms);
    ASSERT_TRUE(world.waitForReads(2));
    EXPECT_EQ(published, 1);  // unchanged: nobody woken
    // Only the total moves, from 1000 to 1001. The blocked count stays at 250, yet this must count
    // as a change.
    world.setRow(1001, 250);
    world.clock.advance(5s);
    ASSERT_TRUE(world.waitForReads(3));
    EXPECT_EQ(published, 2);
    EXPECT_EQ(world.reads.load(), 3);
}

TEST(TodayStatsProviderTest, PausesBelowActiveUseAndResumesWithARead) {
    StatsWorld world;
    world.provider->startMonitoring();
    ASSERT_TRUE(world.waitForReads(1));
    world.activity.setAppActive(false);  // the window behind others: foreground
    EXPECT_FALSE(world.provider->isRunning());
    // Twelve periods of 5 s pass without a read while paused.
    world.clock.advance(60s);
    world.settle();
    EXPECT_EQ(world.reads.load(), 1);
    world.activity.setAppActive(true);
    EXPECT_TRUE(world.provider->isRunning());
    ASSERT_TRUE(world.waitForReads(2));
    // Stopped by the screen: a later tier change does not restart it.
    world.provider->stopMonitoring();
    // The same off and on that brought a read above must bring none after stopMonitoring.
    world.activity.setAppActive(false);
    world.activity.setAppActive(true);
    world.clock.advance(60s);
    world.settle();
    EXPECT_EQ(world.reads.load(), 2);
}

TEST(TodayStatsProviderTest, GoneBeforeTheWorkerAnswers) {
    StatsWorld world;
    world.provider->startMonitoring();
    world.provider.reset();
    // The provider is already null here; the read it started must still run to its end without
    // harm.
    ASSERT_TRUE(world.waitForReads(1));
    SUCCEED();
}

TEST(TodayStatsProviderTest, CardFill) {
    EXPECT_EQ(TodayStatsProvider::fraction(250, 1000), 0.25);
    EXPECT_EQ(TodayStatsProvider::fraction(0, 0), 0.0);
    EXPECT_EQ(TodayStatsProvider::fraction(5, -1), 0.0);
    // 20 of 10 would be 2.0 and is capped at 1.0; the negative count below is raised to 0.0.
    EXPECT_EQ(TodayStatsProvider::fraction(20, 10), 1.0);
    EXPECT_EQ(TodayStatsProvider::fraction(-3, 10), 0.0);
}
