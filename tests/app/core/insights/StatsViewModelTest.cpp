/*
 * Drives StatsViewModel over a real StatsDatabase and checks what it publishes, when it refreshes
 * and which results it discards. Two clocks are in play: `now` is the wall time that dates rows
 * and refreshes, while the ManualClock fires timers, and a test moves the one it needs. A refresh
 * reads on an executor and returns a second function that hands the result over to the model.
 * HeldExecutor keeps the read back until the test runs it, so late and reordered results can be
 * repeated exactly. Constructing a model starts a refresh, so a test that wants rows in it fills
 * the database first.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/core/foundation/ManualClock.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "shared/LocalCalendar.h"
#include "shared/StatsDatabase.h"
#include "support/EventLoop.h"
#include "support/HeldExecutor.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::ActivityCoordinator;
using ferrow::app::ActivityTier;
using ferrow::app::ManualClock;
using ferrow::app::StatsViewModel;
using ferrow::shared::StatsDatabase;
using namespace std::chrono_literals;
using SystemTime = std::chrono::system_clock::time_point;

namespace {

// A stats.db in a temporary support directory, filled through the
// database's own writers, and a view model over it on a manual clock.
struct StatsFixture {
    StatsFixture() {
        // The middle of the current hour, so rows of a few minutes ago stay
        // in this hour's minute table.
        now = ferrow::shared::startOfHour(std::chrono::system_clock::now()) + 30min;
        // Brings the coordinator to the active tier, from which the tests that change tiers start.
        activity.setMainWindowVisible(true);
        activity.recomputeTier();
        // The database reads `now` through `this`, so a change of `now` is what it sees from then
        // on, and the fixture has to stay where it was built.
        database = std::make_shared<StatsDatabase>(dir.path(), log.logger, [this] { return now; });
    }

    void fill() {
        // Writers read the clock when their queued work runs.
        database->recordQueryCounts(10, 3, 6, 1);
        database->recordBlockedDomains({{"ads.example", {5, {"adsTrackersPro"}}}, {"bad.example", {2, {"malwarePhishing"}}}});
        database->recordCategoryBlocks({{"adsTrackersPro", 30}, {"popUpAds", 10}, {"malwarePhishing", 10}}, now);
        // Application rows five minutes ago, folded into minutes now.
        const SystemTime real = now;
        // The writes above may still be queued when the clock steps back. As `now` is at half
        // past, five minutes earlier is the same hour and day, so their rows land in the same
        // place either way. The application rows, though, need this earlier time, and the drain
        // has to finish before the clock is put back.
        now = real - 5min;
        database->recordAppStats({{"/usr/bin/browser", {7, 2}}, {"/usr/bin/editor", {3, 0}}});
        database->drain();
        now = real;
        // The roll-up is queued too, so a second drain completes it before a model reads the
        // tables.
        database->rollupAppStats();
        database->drain();
    }

    // Without an executor the model gets the held one, and the refresh begun by its constructor
    // waits until the test runs it. The model keeps plain pointers to the clock, the coordinator
    // and the discovery service, so these must outlive it; the tests declare the model last, and
    // it is destroyed first.
    std::unique_ptr<StatsViewModel> make(ferrow::app::BackgroundWork::Executor executor = {},
                                         ferrow::app::AppDiscoveryService* discovery = nullptr) {
        StatsViewModel::Dependencies deps;
        deps.discovery = discovery;
        deps.database = database;
        deps.scheduler = &clock;
        deps.activity = &activity;
        deps.logger = log.logger;
        deps.wallClock = [this] { return now; };
        deps.executor = executor ? executor : held.executor();
        return std::make_unique<StatsViewModel>(std::move(deps));
    }

    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    SystemTime now;
    std::shared_ptr<StatsDatabase> database;
    ManualClock clock;
    // Members are initialised in the order of declaration, so `clock` and `log` have to stand
    // above the coordinator that is built from them.
    ActivityCoordinator activity{clock, true, log.logger};
    ferrow::test::HeldExecutor held;
};

}  // namespace

TEST(StatsViewModelTest, FirstRefreshOnAWorkerLoadsTheSevenValues) {
    StatsFixture f;
    f.fill();
    auto model = f.make(ferrow::app::BackgroundWork::threadPool());
    EXPECT_TRUE(model->isLoading());
    // Connecting the spy after the construction misses nothing, even with a real worker: the
    // result is applied from the event loop, which first turns in spinUntil. For the same reason
    // the model is still loading just before.
    QSignalSpy applied(model.get(), &StatsViewModel::refreshApplied);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return applied.count() == 1; }));

    EXPECT_FALSE(model->isLoading());
    ASSERT_TRUE(model->lastRefresh().has_value());
    EXPECT_EQ(model->todayStats().totalQueries, 10);
    EXPECT_EQ(model->todayStats().blockedQueries, 3);
    EXPECT_EQ(model->allTimeStats().totalQueries, 10);
    ASSERT_EQ(model->hourlyStats().size(), 1u);
    EXPECT_EQ(model->hourlyStats()[0].stats.totalQueries, 10);
    ASSERT_EQ(model->dailyStats().size(), 1u);
    ASSERT_EQ(model->topBlockedDomains().size(), 2u);
    EXPECT_EQ(model->topBlockedDomains()[0], (std::pair<std::string, int64_t>{"ads.example", 5}));
    ASSERT_EQ(model->categoryBreakdown().size(), 2u);
    EXPECT_EQ(model->categoryBreakdown()[0].count, 40);
    ASSERT_EQ(model->appActivity().size(), 2u);
    EXPECT_EQ(model->appActivity()[0].signingId, "/usr/bin/browser");
    EXPECT_EQ(model->appActivity()[0].blockedConnections, 2);
    EXPECT_EQ(model->todayTotalText(), "10");
    EXPECT_EQ(model->blockedShareText(), "30%");
    EXPECT_TRUE(f.log.contains("Stats refreshed (changed: true)"));
}

// A refresh that reads the shown data changes no value, yet it is the last
// refresh: "Updated N s ago" counts from it (every 5 s it stays under 5 s).
TEST(StatsViewModelTest, AnIdenticalRefreshEmitsNoDataAndIsTheLastRefresh) {
    StatsFixture f;
    f.fill();
    auto model = f.make();
    // This does the read, but the values reach the model when the event loop turns, so the test
    // waits before it takes the first refresh time.
    f.held.runAll();
    ferrow::test::spinUntil([&] { return model->lastRefresh().has_value(); });
    const auto first = model->lastRefresh();

    // Only the wall clock moves, so no timer fires and the refresh below is the one asked for by
    // hand. The rows it reads are the same, while its time is 3 s later.
    f.now += 3s;
    QSignalSpy today(model.get(), &StatsViewModel::todayStatsChanged);
    QSignalSpy hourly(model.get(), &StatsViewModel::hourlyStatsChanged);
    QSignalSpy apps(model.get(), &StatsViewModel::appActivityChanged);
    QSignalSpy categories(model.get(), &StatsViewModel::categoryBreakdownChanged);
    QSignalSpy last(model.get(), &StatsViewModel::lastRefreshChanged);
    QSignalSpy applied(model.get(), &StatsViewModel::refreshApplied);
    model->refresh();
    f.held.runAll();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return applied.count() == 1; }));
    // The signal's argument tells whether the refresh changed a value. It is false here, yet the
    // signal is sent and lastRefreshChanged with it.
    EXPECT_EQ(applied.at(0).at(0).toBool(), false);
    EXPECT_EQ(today.count() + hourly.count() + apps.count() + categories.count(), 0);
    EXPECT_EQ(last.count(), 1);
    EXPECT_EQ(model->lastRefresh(), *first + 3s);
    EXPECT_EQ(model->secondsSinceRefresh(), 0);
}

TEST(StatsViewModelTest, AnOlderRefreshFinishingLateChangesNothing) {
    StatsFixture f;
    auto model = f.make();  // refresh 1: the empty database
    ASSERT_EQ(f.held.size(), 1u);
    // take() gives the queued read. Calling that reads the still empty database and returns the
    // function that delivers the result, which is kept for later.
    auto olderHandOver = f.held.take()();  // read now, handed over later
    EXPECT_TRUE(model->isLoading());

    f.fill();
    model->refresh();  // refresh 2 sees the rows
    f.held.runAll();
    // The value is 2 although refresh 1 has not been delivered, so it is the number of the newest
    // refresh applied and not a count of deliveries.
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->refreshesApplied() == 2; }));
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(model->todayStats().totalQueries, 10);
    const auto last = model->lastRefresh();

    QSignalSpy today(model.get(), &StatsViewModel::todayStatsChanged);
    QSignalSpy loading(model.get(), &StatsViewModel::isLoadingChanged);
    // Refresh 1 carries the zeros of the empty database; applied now, it would put the total back
    // from 10 to 0. The short spin lets a queued delivery arrive before the checks.
    olderHandOver();
    ferrow::test::spinFor(20ms);
    EXPECT_EQ(model->todayStats().totalQueries, 10);
    EXPECT_EQ(today.count(), 0);
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(model->lastRefresh(), last);
}

TEST(StatsViewModelTest, IntervalChangeRestartsTheTimerWithoutRefreshing) {
    StatsFixture f;
    auto model = f.make();
    f.held.runAll();
    model->startAutoRefresh();
    EXPECT_EQ(model->refreshesStarted(), 2u);  // construction and start
    model->startAutoRefresh();
    EXPECT_EQ(model->refreshesStarted(), 2u);

    f.clock.advance(3s);
    // The new period counts from the change: set at 3 s, it fires at 13 s. At 12 s there is still
    // no refresh, and one second later there is.
    model->setRefreshIntervalSeconds(10);
    EXPECT_EQ(model->refreshesStarted(), 2u);
    f.clock.advance(9s);  // the old 5 s period would have fired at 5 s
    EXPECT_EQ(model->refreshesStarted(), 2u);
    f.clock.advance(1s);
    // The refresh from the start call is still held at this point, so a new refresh does not wait
    // for the one before it to finish.
    EXPECT_EQ(model->refreshesStarted(), 3u);
    f.clock.advance(10s);
    EXPECT_EQ(model->refreshesStarted(), 4u);

    model->setRefreshIntervalSeconds(7);  // not offered
    EXPECT_EQ(model->refreshIntervalSeconds(), 10);
}

// The chip's interval holds while the page can be seen, focused or not
// (the foreground tier): "Updated … ago" never climbs past it. Only a window
// gone from sight (the background tier, 30 s after) stops the refresh, and
// coming back refreshes once and goes on at the chip's pace.
TEST(StatsViewModelTest, TheChipsIntervalHoldsWhileThePageCanBeSeen) {
    StatsFixture f;
    auto model = f.make();
    f.held.runAll();
    model->onAppear();
    EXPECT_TRUE(model->isAutoRefreshRunning());
    const uint64_t started = model->refreshesStarted();

    ASSERT_EQ(f.activity.currentTier(), ActivityTier::activeUI);
    f.activity.setAppActive(false);
    ASSERT_EQ(f.activity.currentTier(), ActivityTier::foreground);
    EXPECT_TRUE(model->isAutoRefreshRunning());
    f.clock.advance(60s);
    // 60 s at one refresh every 5 s makes 12.
    EXPECT_EQ(model->refreshesStarted(), started + 12) << "every 5 s, as the chip says";

    f.activity.setMainWindowVisible(false);
    f.activity.recomputeTier();
    f.clock.advance(ferrow::app::ActivityCoordinator::backgroundDebounceInterval);
    ASSERT_EQ(f.activity.currentTier(), ActivityTier::background);
    EXPECT_FALSE(model->isAutoRefreshRunning());
    // Read after the wait, because the foreground tier and its refreshes go on until the debounce
    // time is over.
    const uint64_t hidden = model->refreshesStarted();
    f.clock.advance(60s);
    EXPECT_EQ(model->refreshesStarted(), hidden);

    // The window is still hidden, so an active application gives the foreground tier and not the
    // active one. The step up takes effect at once, without the delay that the step down has.
    f.activity.setAppActive(true);
    ASSERT_EQ(f.activity.currentTier(), ActivityTier::foreground);
    EXPECT_EQ(model->refreshesStarted(), hidden + 1);
    EXPECT_TRUE(model->isAutoRefreshRunning());
    // The period starts again with the refresh made on return, so the next one is due a full 5 s
    // later.
    f.clock.advance(5s);
    EXPECT_EQ(model->refreshesStarted(), hidden + 2);

    // After the page went away tier changes do nothing.
    model->onDisappear();
    f.activity.setAppActive(false);
    f.activity.setAppActive(true);
    EXPECT_FALSE(model->isAutoRefreshRunning());
    EXPECT_EQ(model->refreshesStarted(), hidden + 2);
}

// Under the 5 s chip with data that does not change, "Updated N s ago"
// counts from the last refresh: it never climbs past the chip's interval.
TEST(StatsViewModelTest, UpdatedAgoCountsFromTheLastRefreshNotTheLastChange) {
    StatsFixture f;
    f.fill();
    auto model = f.make();
    f.held.runAll();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->lastRefresh().has_value(); }));
    model->setRefreshIntervalSeconds(5);
    model->onAppear();
    int most = 0;
    for (int second = 1; second <= 60; ++second) {
        // The wall clock moves before the timers, so a refresh set off in this second is dated
        // with it and not with the second before.
        f.now += 1s;
        f.clock.advance(1s);
        const uint64_t started = model->refreshesStarted();
        f.held.runAll();
        // Waits for the newest refresh started. In a second without a new one the two numbers are
        // already equal and the wait ends at once.
        ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->refreshesApplied() == started; }));
        most = std::max(most, model->secondsSinceRefresh());
    }
    // The age runs 1, 2, 3, 4 and is back at 0 in the fifth second, when the new refresh is
    // applied before the age is read. Counted from the last change of data, it would have climbed
    // to 60.
    EXPECT_EQ(most, 4);
    EXPECT_EQ(model->todayStats().totalQueries, 10);
    model->onDisappear();
}

TEST(StatsViewModelTest, ResultsArrivingAfterThePageWentAreDropped) {
    StatsFixture f;
    f.fill();
    auto model = f.make();
    auto handOver = f.held.take()();
    // The result is read while the model exists and delivered after it is gone, as when a page
    // closes in the middle of a refresh. The delivery must not touch the destroyed model, and the
    // spin gives a queued part of it the chance to run.
    model.reset();
    handOver();
    ferrow::test::spinFor(10ms);  // nothing to crash on
    SUCCEED();
}

TEST(StatsViewModelTest, MissingOrDamagedDatabasesGiveZerosAndEmptyLists) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> prepare;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::filesystem::path&) {}},
        {"damaged", [](const std::filesystem::path& dir) {
             std::ofstream(dir / "stats.db") << std::string(8192, '\x5a');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ferrow::test::TempDir dir;
        ferrow::test::TestLogger log;
        c.prepare(dir.path());
        ManualClock clock;
        StatsViewModel::Dependencies deps;
        // The missing case points at a subfolder that the test does not create; the damaged one
        // uses the folder where the unreadable file was just written.
        deps.database = std::make_shared<StatsDatabase>(dir.path() / (std::string(c.name) == "missing" ? "none" : ""), log.logger);
        // No coordinator, discovery service or wall clock is given here, so the model has to work
        // without them.
        deps.scheduler = &clock;
        deps.logger = log.logger;
        deps.executor = ferrow::app::BackgroundWork::threadPool();
        StatsViewModel model(std::move(deps));
        // A refresh that finds nothing readable still completes: it sets the refresh time and ends
        // the loading state, so the page does not wait forever.
        ASSERT_TRUE(ferrow::test::spinUntil([&] { return model.lastRefresh().has_value(); }));
        EXPECT_FALSE(model.isLoading());
        EXPECT_EQ(model.todayStats(), ferrow::shared::QueryStatsSnapshot{});
        EXPECT_TRUE(model.hourlyStats().empty());
        EXPECT_TRUE(model.appActivity().empty());
        EXPECT_EQ(model.todayTotalText(), "0");
        EXPECT_EQ(model.blockedShareText(), "0%");
    }
}

// Copies of one program in several folders (a build tree's, an install
// folder's) are one application: one row with their summed counts, and the
// application's figures cover every copy.
TEST(StatsViewModelTest, CopiesOfOneProgramAreOneApplication) {
    StatsFixture f;
    const SystemTime real = f.now;
    f.now = real - 5min;
    // The three Ferrow paths add up to 9 + 7 + 2 = 18 connections and the three devbackend paths
    // to 8 + 4 + 1 = 13. Each merged row carries the path of the copy with the highest count, here
    // those with 9 and 8.
    f.database->recordAppStats({{"/home/dev/main/build/release/src/app/Ferrow", {9, 1}},
                                {"/home/dev/main/build/release/demo/root/usr/lib/ferrow/Ferrow", {7, 0}},
                                {"/home/dev/wt/pages/build/test/src/app/Ferrow", {2, 0}},
                                {"/home/dev/main/build/release/tools/devbackend/devbackend", {8, 0}},
                                {"/home/dev/wt/pages/build/test/tools/devbackend/devbackend", {4, 0}},
                                {"/home/dev/wt/other/build/release/tools/devbackend/devbackend", {1, 0}},
                                {"/usr/bin/editor", {3, 0}}});
    f.database->drain();
    f.now = real;
    f.database->rollupAppStats();
    f.database->drain();

    ferrow::app::AppDiscoveryService::Options options;
    options.supportDir = f.dir.path();
    options.desktopDirectories = {f.dir.path() / "applications"};
    // With no search path and a desktop directory inside the temporary folder, programs installed
    // on the machine cannot affect the grouping or the names.
    options.searchPath = {};
    ferrow::app::AppDiscoveryService discovery(options, f.log.logger);
    // Discovery loads in the background, and the model is built after it has finished, so that its
    // first refresh already has the full lookup.
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return discovery.isLoaded(); }));

    auto model = f.make(ferrow::app::BackgroundWork::threadPool(), &discovery);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->refreshesApplied() == 1; }));
    const auto& apps = model->appActivity();
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].signingId, "/home/dev/main/build/release/src/app/Ferrow");
    EXPECT_EQ(apps[0].totalConnections, 18);
    EXPECT_EQ(apps[0].blockedConnections, 1);
    EXPECT_EQ(apps[1].signingId, "/home/dev/main/build/release/tools/devbackend/devbackend");
    EXPECT_EQ(apps[1].totalConnections, 13);
    EXPECT_EQ(apps[2].signingId, "/usr/bin/editor");

    // No desktop entry describes these programs, so the names shown are the last parts of their
    // paths.
    QStringList names;
    for (const QVariant& row : model->appActivityVariant()) names << row.toMap().value("displayName").toString();
    EXPECT_EQ(names, (QStringList{"Ferrow", "devbackend", "editor"}));
    // Asked about the path that stands for the group, discovery returns all three copies, which is
    // how figures for one application can cover them. A program without copies is related to
    // itself alone.
    EXPECT_EQ(discovery.relatedSigningIds("/home/dev/main/build/release/src/app/Ferrow").size(), 3);
    EXPECT_EQ(discovery.relatedSigningIds("/usr/bin/editor"), QStringList{"/usr/bin/editor"});
}
