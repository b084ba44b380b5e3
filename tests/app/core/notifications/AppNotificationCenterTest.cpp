/*
 * Exercises how handlers registered for a notification name are run, removed and dropped. A post
 * is an event file opened and closed in the run directory's notify folder; the Darwin center picks
 * it up and the application center built on it runs its observers. Such arrivals are asynchronous,
 * so the tests use spinUntil for what must happen and spinFor for what must not. One test calls
 * deliver directly instead, with no file and no wait.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <fstream>
#include <set>

#include "app/core/notifications/AppNotificationCenter.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::AppNotificationCenter;
using ferrow::shared::DarwinNotificationCenter;
using ferrow::test::spinFor;
using ferrow::test::spinUntil;
using namespace std::chrono_literals;

namespace {

const QString categories = QString::fromLatin1(DarwinNotificationCenter::Name::categoriesChanged);

// Another process's post: the event file opened for writing and closed.
void postFromOutside(const ferrow::test::TempDir& runDir, const QString& name) {
    // The stream creates a missing file but not a missing folder, so notify has to exist by the
    // time this runs. Nothing is written: opening and closing is the whole event.
    std::ofstream(runDir.path() / "notify" / name.toStdString()).close();
}

// Declaration order matters: members are destroyed in reverse, so the application center goes
// before the Darwin center it points to, and the directory outlives both.
struct Centers {
    ferrow::test::TempDir runDir;
    ferrow::test::TestLogger log;
    DarwinNotificationCenter darwin{runDir.path(), log.logger};
    AppNotificationCenter center{&darwin};
};

}  // namespace

TEST(AppNotificationCenterTest, TwoObserversOfOneNameBothRunOnTheMainThread) {
    Centers c;
    int first = 0;
    int second = 0;
    // Repeated runs on one thread collapse into a single entry, so the comparison at the end holds
    // only if both handlers ran on the test's own thread.
    std::set<QThread*> threads;
    const auto tokenA = c.center.observe(categories, [&] {
        ++first;
        threads.insert(QThread::currentThread());
    });
    const auto tokenB = c.center.observe(categories, [&] {
        ++second;
        threads.insert(QThread::currentThread());
    });
    EXPECT_NE(tokenA, 0u);
    EXPECT_NE(tokenA, tokenB);
    EXPECT_EQ(c.center.observerCount(categories), 2);

    postFromOutside(c.runDir, categories);
    // At least once, not exactly once: the test does not fix how many events one open and close
    // produces.
    ASSERT_TRUE(spinUntil([&] { return first >= 1 && second >= 1; }));
    EXPECT_EQ(threads, std::set<QThread*>{QThread::currentThread()});
}

TEST(AppNotificationCenterTest, RemovingOneObserverLeavesTheOtherAndTheLastUnregisters) {
    Centers c;
    int window = 0;
    int popover = 0;
    c.center.observe(categories, [&] { ++window; });
    const auto popoverToken = c.center.observe(categories, [&] { ++popover; });
    c.center.remove(popoverToken);
    c.center.remove(popoverToken);  // harmless twice
    c.center.remove(0);
    EXPECT_EQ(c.center.observerCount(categories), 1);

    postFromOutside(c.runDir, categories);
    ASSERT_TRUE(spinUntil([&] { return window >= 1; }));
    // The same post would also have run the removed handler, so a late call gets time to show
    // before the zero is checked.
    spinFor(50ms);
    EXPECT_EQ(popover, 0);

    // The last observer gone: the name is no longer watched.
    AppNotificationCenter other(&c.darwin);
    const auto token = other.observe(QStringLiteral("quenmark.tolvanemac.configChanged"), [] {});
    other.remove(token);
    EXPECT_EQ(other.observerCount(QStringLiteral("quenmark.tolvanemac.configChanged")), 0);
}

TEST(AppNotificationCenterTest, HandlerRemovedByAnEarlierHandlerDoesNotRun) {
    Centers c;
    int later = 0;
    AppNotificationCenter::Token laterToken = 0;
    // The token is captured by reference: it is still 0 here and gets its real value on the next
    // line, before anything is delivered.
    c.center.observe(categories, [&] { c.center.remove(laterToken); });
    laterToken = c.center.observe(categories, [&] { ++later; });
    c.center.deliver(categories);
    EXPECT_EQ(later, 0);
}

TEST(AppNotificationCenterTest, PostsReachObserversOfThisProcessAndNothingArrivesWithoutACenter) {
    Centers c;
    int runs = 0;
    c.center.observe(categories, [&] { ++runs; });
    c.center.post(categories);
    ASSERT_TRUE(spinUntil([&] { return runs >= 1; }));

    AppNotificationCenter none(nullptr);
    int never = 0;
    const auto token = none.observe(categories, [&] { ++never; });
    EXPECT_NE(token, 0u);
    none.post(categories);
    spinFor(30ms);
    EXPECT_EQ(never, 0);
}

TEST(AppNotificationCenterTest, DestroyedCenterDropsPendingArrivals) {
    Centers c;
    int runs = 0;
    {
        // The block destroys this center before the event loop spins again, while the counter
        // lives on, so a delivery that was still carried out would be counted.
        AppNotificationCenter shortLived(&c.darwin);
        shortLived.observe(categories, [&] { ++runs; });
        postFromOutside(c.runDir, categories);
        // Let the watcher pick it up and queue the delivery.
        std::this_thread::yield();
    }
    spinFor(50ms);
    EXPECT_EQ(runs, 0);
}
