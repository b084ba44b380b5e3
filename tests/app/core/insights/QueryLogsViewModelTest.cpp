#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/insights/QueryLogClearMark.h"
#include "app/core/insights/QueryLogListModel.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"
#include "support/EventLoop.h"
#include "support/HeldExecutor.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::ManualClock;
using ferrow::app::QueryLogsViewModel;
using ferrow::shared::QueryStatus;
using ferrow::shared::StatsDatabase;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A support directory with a real ring written by the proxy's writer, a
// stats.db, preferences and view models on a manual clock.
struct LogFixture {
    LogFixture() {
        fs::create_directories(support());
        database = std::make_shared<StatsDatabase>(support(), log.logger);
        preferences = std::make_unique<ferrow::app::Preferences>(QString::fromStdString((dir.path() / "state").string()),
                                                                 log.logger);
    }

    fs::path support() const { return dir.path() / "support"; }
    fs::path ringPath() const { return support() / ferrow::shared::QueryLogRing::fileName; }

    void createRing() {
        ASSERT_TRUE(ferrow::shared::QueryLogRing::ensureFile(ringPath(), log.logger));
        writer = std::make_unique<ferrow::shared::QueryLogMmapWriter>(ringPath(), log.logger);
        ASSERT_TRUE(writer->open());
    }
    void append(const std::string& domain, QueryStatus status = QueryStatus::allowed, int64_t at = 0) {
        if (at == 0) at = ferrow::shared::unixSeconds(std::chrono::system_clock::now());
        ASSERT_TRUE(writer->append(at, status, domain, std::nullopt));
    }

    // Runs the reads held so far and applies their results.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            held.runAll();
            QCoreApplication::processEvents();
        }
    }

    std::unique_ptr<QueryLogsViewModel> make(ferrow::app::AppNotificationCenter* notifications = nullptr,
                                             bool settled = true) {
        QueryLogsViewModel::Dependencies deps;
        deps.supportDir = support();
        deps.database = database;
        deps.notifications = notifications;
        deps.scheduler = &clock;
        deps.preferences = preferences.get();
        deps.logger = log.logger;
        deps.executor = threadPool ? ferrow::app::BackgroundWork::threadPool() : held.executor();
        auto model = std::make_unique<QueryLogsViewModel>(std::move(deps));
        if (settled) settle();
        return model;
    }

    static std::vector<std::string> domains(const std::vector<ferrow::shared::QueryLogItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.domain);
        return out;
    }

    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    std::shared_ptr<StatsDatabase> database;
    std::unique_ptr<ferrow::app::Preferences> preferences;
    std::unique_ptr<ferrow::shared::QueryLogMmapWriter> writer;
    ManualClock clock;
    ferrow::test::HeldExecutor held;
    bool threadPool = false;
};

}  // namespace

TEST(QueryLogsViewModelTest, NewestFirstWithRunningIds) {
    LogFixture f;
    f.createRing();
    for (int i = 0; i < 5; ++i) f.append("d" + std::to_string(i) + ".example");
    auto model = f.make(nullptr, false);
    EXPECT_TRUE(model->entries().empty()) << "read on the worker, not here";
    f.settle();
    ASSERT_EQ(model->entries().size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(model->entries()[k].id, static_cast<int64_t>(5 - k));
        EXPECT_EQ(model->entries()[k].domain, "d" + std::to_string(4 - k) + ".example");
    }
    EXPECT_EQ(model->filteredEntries().size(), 5u);
}

TEST(QueryLogsViewModelTest, WithoutARingTheDatabaseRowsComeFromAWorker) {
    LogFixture f;
    f.database->insertQueryLogEntries({{"one.example", QueryStatus::blocked, std::string("ads")},
                                       {"two.example", QueryStatus::allowed, std::nullopt}});
    f.database->drain();
    auto model = f.make(nullptr, false);
    EXPECT_TRUE(model->entries().empty());  // nothing read on this thread
    ASSERT_EQ(f.held.size(), 1u);
    f.held.runAll();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->entries().size() == 2; }));
    EXPECT_EQ(model->filteredCount(), 2);
}

TEST(QueryLogsViewModelTest, BadRingFilesFallBackToTheDatabaseNeverToOldEntries) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases = {
        {"removed", [](const fs::path& p) { fs::remove(p); }},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 1000); }},
        {"replaced by a foreign file", [](const fs::path& p) {
             const fs::path other = p.string() + ".other";
             std::ofstream(other) << std::string(ferrow::shared::QueryLogRing::fileSize, 'x');
             fs::rename(other, p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        f.createRing();
        f.append("ring.example");
        f.database->insertQueryLogEntries({{"db.example", QueryStatus::allowed, std::nullopt}});
        f.database->drain();
        auto model = f.make();
        ASSERT_EQ(LogFixture::domains(model->entries()), std::vector<std::string>{"ring.example"});
        f.writer.reset();
        c.damage(f.ringPath());
        model->refresh();
        f.settle();
        ASSERT_TRUE(ferrow::test::spinUntil([&] { return !model->entries().empty() && model->entries()[0].domain == "db.example"; }));
        EXPECT_EQ(model->entries().size(), 1u);
    }
}

TEST(QueryLogsViewModelTest, TenNotificationsAfterARecentRefreshGiveOneTrailingRefresh) {
    LogFixture f;
    f.createRing();
    auto model = f.make();
    model->startStreaming();
    model->handleQueryLogsUpdated();  // a refresh now
    const uint64_t base = model->refreshCount();
    f.clock.advance(50ms);
    for (int i = 0; i < 10; ++i) {
        model->handleQueryLogsUpdated();
        f.clock.advance(10ms);
    }
    // Now +0.15 s after the first of them.
    EXPECT_EQ(model->refreshCount(), base);
    f.clock.advance(49ms);
    EXPECT_EQ(model->refreshCount(), base);
    f.clock.advance(1ms);
    EXPECT_EQ(model->refreshCount(), base + 1);
    f.clock.advance(1s);
    EXPECT_EQ(model->refreshCount(), base + 1);
    // 0.2 s or more after the last refresh: at once.
    model->handleQueryLogsUpdated();
    EXPECT_EQ(model->refreshCount(), base + 2);
}

TEST(QueryLogsViewModelTest, PauseIgnoresNotificationsAndResumeRefreshes) {
    LogFixture f;
    f.createRing();
    f.append("a.example");
    auto model = f.make();
    model->startStreaming();
    model->togglePause();
    EXPECT_FALSE(model->isLive());
    f.append("b.example");
    const uint64_t before = model->refreshCount();
    model->handleQueryLogsUpdated();
    f.clock.advance(31s);  // the fall-back timer ticks too
    EXPECT_EQ(model->refreshCount(), before);
    EXPECT_EQ(model->entries().size(), 1u);
    model->togglePause();
    f.settle();
    EXPECT_TRUE(model->isLive());
    EXPECT_EQ(LogFixture::domains(model->entries()), (std::vector<std::string>{"b.example", "a.example"}));
}

TEST(QueryLogsViewModelTest, FilterAndSearch) {
    LogFixture f;
    f.createRing();
    f.append("ads.tracker.example", QueryStatus::blocked);
    f.append("news.example", QueryStatus::allowed);
    f.append("cdn.example", QueryStatus::cacheHit);
    f.append("broken.example", QueryStatus::failed);
    auto model = f.make();
    struct Case {
        const char* filter;
        QString search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"all", "", {"broken.example", "cdn.example", "news.example", "ads.tracker.example"}},
        {"blocked", "", {"ads.tracker.example"}},
        {"allowed", "", {"broken.example", "cdn.example", "news.example"}},
        {"all", "NEWS", {"news.example"}},
        {"all", " news", {}},
        {"allowed", "tracker", {}},
        {"blocked", "Tracker", {"ads.tracker.example"}},
    };
    for (const Case& c : cases) {
        model->setFilterStatus(c.filter);
        model->setSearchText(c.search);
        EXPECT_EQ(LogFixture::domains(model->filteredEntries()), c.expected) << c.filter << " '" << c.search.toStdString() << "'";
        EXPECT_EQ(model->entryCount(), 4);
        // Entries the search or the filter hides are "no match", never "no queries".
        EXPECT_EQ(model->emptyState(), c.expected.empty() ? "noMatch" : "") << c.filter << " '" << c.search.toStdString() << "'";
    }
    QSignalSpy filtered(model.get(), &QueryLogsViewModel::filteredEntriesChanged);
    model->setSearchText(model->searchText());
    model->setFilterStatus(model->filterStatus());
    EXPECT_EQ(filtered.count(), 0);
}

TEST(QueryLogsViewModelTest, StartingTheFallbackTimerTwiceLeavesOne) {
    LogFixture f;
    f.createRing();
    auto model = f.make();
    model->startFallbackTimer();
    model->startFallbackTimer();
    EXPECT_EQ(f.clock.pendingCount(), 1u);
    const uint64_t before = model->refreshCount();
    f.clock.advance(30s);
    EXPECT_EQ(model->refreshCount(), before + 1);
    EXPECT_EQ(f.clock.pendingCount(), 1u);
    model->startStreaming();  // starts it again: still one
    EXPECT_EQ(f.clock.pendingCount(), 1u);
    model->stopStreaming();
    EXPECT_EQ(f.clock.pendingCount(), 0u);
}

TEST(QueryLogsViewModelTest, ClearHidesTheShownEntriesAlsoForANewViewModel) {
    LogFixture f;
    f.createRing();
    const int64_t past = ferrow::shared::unixSeconds(std::chrono::system_clock::now()) - 60;
    f.append("old1.example", QueryStatus::allowed, past);
    f.append("old2.example", QueryStatus::blocked, past);
    auto model = f.make();
    ASSERT_EQ(model->entries().size(), 2u);
    model->clearLogs();
    EXPECT_TRUE(model->entries().empty());
    EXPECT_TRUE(model->filteredEntries().empty());
    model->refresh();
    f.settle();
    EXPECT_TRUE(model->entries().empty()) << "the ring still holds them";

    f.append("new.example");
    model->refresh();
    f.settle();
    EXPECT_EQ(LogFixture::domains(model->entries()), std::vector<std::string>{"new.example"});

    auto second = f.make();
    EXPECT_EQ(LogFixture::domains(second->entries()), std::vector<std::string>{"new.example"});
    // Preferences written and read again, as after a restart.
    f.preferences->flush();
    f.preferences = std::make_unique<ferrow::app::Preferences>(
        QString::fromStdString((f.dir.path() / "state").string()), f.log.logger);
    auto third = f.make();
    EXPECT_EQ(LogFixture::domains(third->entries()), std::vector<std::string>{"new.example"});
    f.held.runAll();  // the database clean-up request
}

TEST(QueryLogsViewModelTest, ARecreatedRingShowsItsEntries) {
    LogFixture f;
    f.createRing();
    const int64_t past = ferrow::shared::unixSeconds(std::chrono::system_clock::now()) - 60;
    for (int i = 0; i < 5; ++i) f.append("old.example", QueryStatus::allowed, past);
    auto model = f.make();
    model->clearLogs();
    f.writer.reset();
    fs::remove(f.ringPath());
    f.createRing();  // ids start again at 1
    f.append("fresh.example", QueryStatus::allowed, past + 120);
    model->refresh();
    f.settle();
    EXPECT_EQ(LogFixture::domains(model->entries()), std::vector<std::string>{"fresh.example"});
    f.held.runAll();
}

TEST(QueryLogsViewModelTest, RowsAreInsertedAtTheTopAndRemovedAtTheBottom) {
    LogFixture f;
    f.createRing();
    for (int i = 0; i < QueryLogsViewModel::maxEntries; ++i) f.append("d" + std::to_string(i) + ".example");
    auto model = f.make();
    auto* rows = qobject_cast<ferrow::app::QueryLogListModel*>(model->rows());
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    f.append("x.example");
    f.append("y.example");
    model->refresh();
    f.settle();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), QueryLogsViewModel::maxEntries);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rows->data(rows->index(0), ferrow::app::QueryLogListModel::DomainRole).toString(), "y.example");
}

TEST(QueryLogsViewModelTest, ClearingTheSearchShowsTheWholeLogAgain) {
    LogFixture f;
    f.createRing();
    auto empty = f.make();
    EXPECT_EQ(empty->emptyState(), "noEntries");
    empty->setSearchText("anything");
    EXPECT_EQ(empty->emptyState(), "noEntries") << "nothing logged at all";

    f.append("ads.tracker.example", QueryStatus::blocked);
    f.append("news.example", QueryStatus::allowed);
    auto model = f.make();
    model->setFilterStatus("blocked");
    model->setSearchText("news");
    ASSERT_EQ(model->emptyState(), "noMatch");
    QSignalSpy changed(model.get(), &QueryLogsViewModel::filteredEntriesChanged);
    model->clearSearch();
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->filterStatus(), "all");
    EXPECT_EQ(model->filteredCount(), 2);
    EXPECT_EQ(model->emptyState(), "");
    EXPECT_GE(changed.count(), 1);
}

TEST(QueryLogsViewModelTest, RowsCarryTheEnglishStatusAndCategoryNamesTheRowLooksUp) {
    LogFixture f;
    f.createRing();
    const int64_t now = ferrow::shared::unixSeconds(std::chrono::system_clock::now());
    struct Case {
        QueryStatus status;
        std::optional<std::string> category;
        QString statusText;
        QString categoryText;
    };
    // Oldest first; the rows are newest first.
    const std::vector<Case> cases = {
        // A level of a home tile names how much is blocked: the tile says what.
        {QueryStatus::blocked, "adsTrackersPro", "BLOCKED", "Ads & Tracking"},
        {QueryStatus::blocked, "adsTrackersUltimate", "BLOCKED", "Ads & Tracking"},
        {QueryStatus::blocked, "threatIntelligenceMini", "BLOCKED", "Threats & Malware"},
        {QueryStatus::blocked, "gamblingMedium", "BLOCKED", "Gambling"},
        {QueryStatus::blocked, "popUpAds", "BLOCKED", "Pop-up Ads"},
        {QueryStatus::allowed, std::nullopt, "ALLOWED", ""},
        {QueryStatus::cacheHit, "malwarePhishing", "CACHE", "Malware & Phishing"},
        {QueryStatus::failed, "casinoAffiliates", "FAILED", "Casino Affiliates"},
    };
    for (const Case& c : cases) ASSERT_TRUE(f.writer->append(now, c.status, "host.example", c.category));
    auto model = f.make();
    auto* rows = qobject_cast<ferrow::app::QueryLogListModel*>(model->rows());
    ASSERT_EQ(rows->rowCount(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QModelIndex index = rows->index(static_cast<int>(cases.size() - 1 - i));
        EXPECT_EQ(rows->data(index, ferrow::app::QueryLogListModel::StatusTextRole).toString(), cases[i].statusText);
        EXPECT_EQ(rows->data(index, ferrow::app::QueryLogListModel::CategoryRole).toString(), cases[i].categoryText);
    }
}

TEST(QueryLogsViewModelTest, DomainsAreTextAndBadBytesBecomeReplacementCharacters) {
    LogFixture f;
    f.createRing();
    f.append("<b>bold</b>.example");
    f.append(std::string("bad\xff\xfe.example"));
    auto model = f.make();
    auto* rows = qobject_cast<ferrow::app::QueryLogListModel*>(model->rows());
    EXPECT_EQ(rows->data(rows->index(0), ferrow::app::QueryLogListModel::DomainRole).toString(),
              QString::fromUtf8("bad\uFFFD\uFFFD.example"));
    EXPECT_EQ(rows->data(rows->index(1), ferrow::app::QueryLogListModel::DomainRole).toString(), "<b>bold</b>.example");
}

TEST(QueryLogsViewModelTest, TwoViewModelsOnOneRunDirectoryBothFollow) {
    LogFixture f;
    f.createRing();
    const fs::path runDir = f.dir.path() / "run";
    fs::create_directories(runDir / "notify");
    ferrow::shared::DarwinNotificationCenter center(runDir, f.log.logger);
    ferrow::app::AppNotificationCenter notifications(&center);
    ferrow::shared::DarwinNotificationCenter poster(runDir, f.log.logger);  // the proxy's side
    f.threadPool = true;  // reads on real workers

    auto window = f.make(&notifications);
    auto popover = f.make(&notifications);
    window->startStreaming();
    popover->startStreaming();
    EXPECT_EQ(notifications.observerCount(ferrow::shared::DarwinNotificationCenter::Name::queryLogsUpdated), 2);

    f.append("first.example");
    poster.post(ferrow::shared::DarwinNotificationCenter::Name::queryLogsUpdated);
    ASSERT_TRUE(ferrow::test::spinUntil([&] {
        return window->entries().size() == 1 && popover->entries().size() == 1 && !window->isReading() &&
               !popover->isReading();
    }));

    popover->stopStreaming();
    f.clock.advance(1s);  // past the throttle
    f.append("second.example");
    poster.post(ferrow::shared::DarwinNotificationCenter::Name::queryLogsUpdated);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return window->entries().size() == 2; }));
    EXPECT_EQ(popover->entries().size(), 1u);
}

TEST(QueryLogsViewModelTest, LeavingTheActiveTierSuspendsFollowingAndReturningRefreshesOnce) {
    LogFixture f;
    f.createRing();
    const fs::path runDir = f.dir.path() / "run";
    fs::create_directories(runDir / "notify");
    ferrow::shared::DarwinNotificationCenter center(runDir, f.log.logger);
    ferrow::app::AppNotificationCenter notifications(&center);
    ferrow::app::ActivityCoordinator activity(f.clock, true, f.log.logger);
    activity.setMainWindowVisible(true);
    activity.recomputeTier();
    QueryLogsViewModel::Dependencies deps;
    deps.supportDir = f.support();
    deps.database = f.database;
    deps.notifications = &notifications;
    deps.scheduler = &f.clock;
    deps.activity = &activity;
    deps.preferences = f.preferences.get();
    deps.logger = f.log.logger;
    deps.executor = f.held.executor();
    QueryLogsViewModel model(std::move(deps));
    model.startStreaming();
    f.settle();
    EXPECT_TRUE(model.isObservingNotifications());
    EXPECT_TRUE(model.hasFallbackTimer());

    activity.setAppActive(false);  // foreground
    EXPECT_TRUE(model.wasPausedByTier());
    EXPECT_FALSE(model.isObservingNotifications());
    EXPECT_FALSE(model.hasFallbackTimer());
    const uint64_t before = model.refreshCount();
    activity.setAppActive(true);
    EXPECT_FALSE(model.wasPausedByTier());
    EXPECT_TRUE(model.isObservingNotifications());
    EXPECT_TRUE(model.hasFallbackTimer());
    EXPECT_EQ(model.refreshCount(), before + 1);

    model.stopStreaming();
    activity.setAppActive(false);
    EXPECT_FALSE(model.wasPausedByTier());
    f.settle();
}

// A search reaches every entry the product keeps: the whole ring, and the
// rows of stats.db's query log older than the ring's oldest entry (those
// newer are the ring's own, so none shows twice); it says how many queries
// it searched.
TEST(QueryLogsViewModelTest, SearchCoversTheWholeRingAndTheOlderDatabaseRows) {
    LogFixture f;
    f.createRing();
    const int64_t now = ferrow::shared::unixSeconds(std::chrono::system_clock::now());
    {
        // Rows the proxy wrote an hour ago, before the ring's entries.
        StatsDatabase hourAgo(f.support(), f.log.logger,
                              [now] { return ferrow::shared::dateFromUnixSeconds(now - 3600); });
        hourAgo.insertQueryLogEntries({{"localhost", QueryStatus::allowed, std::nullopt},
                                       {"old-ads.example", QueryStatus::blocked, std::string("adsTrackersPro")},
                                       {"gone.example", QueryStatus::allowed, std::nullopt}});
        hourAgo.drain();
    }
    f.database->insertQueryLogEntries({{"dup.example", QueryStatus::allowed, std::nullopt}});  // also in the ring
    f.database->drain();
    f.append("gone.example", QueryStatus::allowed, now - 60);  // lapped below
    for (int i = 0; i < 1500; ++i) f.append("filler-" + std::to_string(i) + ".example", QueryStatus::allowed, now - 30);
    f.append("deep.example", QueryStatus::allowed, now - 20);  // beyond the newest 200
    f.append("dup.example", QueryStatus::allowed, now - 20);
    for (int i = 1500; i < 2000; ++i) f.append("filler-" + std::to_string(i) + ".example", QueryStatus::cacheHit, now);
    auto model = f.make();
    ASSERT_EQ(model->entryCount(), QueryLogsViewModel::maxEntries);
    // What the page's count says is logged: the ring's 2 000 entries and the three older rows.
    EXPECT_EQ(model->loggedCount(), 2003);

    struct Case {
        const char* filter;
        QString search;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"all", "localhost", {"localhost"}},          // only in stats.db, older than the ring
        {"all", "LocalHost", {"localhost"}},
        {"all", "deep", {"deep.example"}},            // in the ring, past the newest 200
        {"all", "gone", {"gone.example"}},            // lapped out of the ring, kept in stats.db
        {"all", "dup.", {"dup.example"}},             // in both: once, from the ring
        {"blocked", "localhost", {}},
        {"blocked", "old-ads", {"old-ads.example"}},
        {"allowed", "old-ads", {}},
        {"all", "_", {}},                             // LIKE's wildcards are plain text
        {"all", "%", {}},
        {"all", "nowhere", {}},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.filter) + " '" + c.search.toStdString() + "'";
        model->setFilterStatus(c.filter);
        model->setSearchText(c.search);
        EXPECT_TRUE(model->searchPending()) << trace;
        f.settle();
        EXPECT_FALSE(model->searchPending()) << trace;
        EXPECT_EQ(LogFixture::domains(model->filteredEntries()), c.expected) << trace;
        // The ring's 2 000 entries and the three older rows.
        EXPECT_EQ(model->searchedCount(), 2003) << trace;
        EXPECT_FALSE(model->searchCapped()) << trace;
        EXPECT_EQ(model->emptyState(), c.expected.empty() ? "noMatch" : "") << trace;
    }

    // More matches than are shown: the newest 200.
    model->setFilterStatus("all");
    model->setSearchText("filler-");
    f.settle();
    ASSERT_EQ(model->filteredCount(), QueryLogsViewModel::maxEntries);
    EXPECT_TRUE(model->searchCapped());
    EXPECT_EQ(model->filteredEntries().front().domain, "filler-1999.example");

    // Live: an entry that arrives while searching shows with the next refresh.
    model->setSearchText("localhost");
    f.settle();
    f.append("localhost.example", QueryStatus::allowed, now + 1);
    model->refresh();
    f.settle();
    EXPECT_EQ(LogFixture::domains(model->filteredEntries()), (std::vector<std::string>{"localhost.example", "localhost"}));

    // Without the search text, the newest 200 again.
    model->setSearchText({});
    EXPECT_EQ(model->searchedCount(), -1);
    EXPECT_EQ(model->filteredCount(), QueryLogsViewModel::maxEntries);
}

// The rows of the ring's oldest second that have left the ring are still
// the database's: the search finds them and the count holds them, while
// the ones the ring still has count once.
TEST(QueryLogsViewModelTest, RowsOfTheRingsOldestSecondThatLeftTheRingAreSearchedAndCounted) {
    LogFixture f;
    f.createRing();
    const int64_t second = ferrow::shared::unixSeconds(std::chrono::system_clock::now()) - 5;
    std::vector<StatsDatabase::QueryLogEntry> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back({"edge-" + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
        f.append("edge-" + std::to_string(i) + ".example", QueryStatus::allowed, second);
    }
    for (int i = 0; i < 1998; ++i) {
        rows.push_back({"same-second-" + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
        f.append("same-second-" + std::to_string(i) + ".example", QueryStatus::allowed, second);
    }
    {
        // The proxy logged every one of them in that second.
        StatsDatabase proxy(f.support(), f.log.logger, [second] { return ferrow::shared::dateFromUnixSeconds(second); });
        proxy.insertQueryLogEntries(rows);
        proxy.drain();
    }
    auto model = f.make();
    // The ring holds edge-3, edge-4 and the 1 998 others, all of one second.
    EXPECT_EQ(model->loggedCount(), 2003);
    model->setSearchText("edge-");
    f.settle();
    EXPECT_EQ(LogFixture::domains(model->filteredEntries()),
              (std::vector<std::string>{"edge-4.example", "edge-3.example", "edge-2.example", "edge-1.example",
                                        "edge-0.example"}));
    EXPECT_EQ(model->searchedCount(), 2003);
    model->setSearchText("same-second-1997.");
    f.settle();
    EXPECT_EQ(LogFixture::domains(model->filteredEntries()), std::vector<std::string>{"same-second-1997.example"});
}

// Without a ring the search reads stats.db alone; a clear hides what was
// logged before it from the search too, in both sources.
TEST(QueryLogsViewModelTest, SearchWithoutARingAndAfterAClear) {
    LogFixture f;
    const int64_t now = ferrow::shared::unixSeconds(std::chrono::system_clock::now());
    {
        StatsDatabase earlier(f.support(), f.log.logger, [now] { return ferrow::shared::dateFromUnixSeconds(now - 120); });
        std::vector<StatsDatabase::QueryLogEntry> rows;
        for (int i = 0; i < 300; ++i) rows.push_back({"row-" + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
        rows.push_back({"localhost", QueryStatus::allowed, std::nullopt});
        earlier.insertQueryLogEntries(rows);
        earlier.drain();
    }
    auto model = f.make();
    ASSERT_EQ(model->entryCount(), QueryLogsViewModel::maxEntries);
    EXPECT_EQ(model->loggedCount(), 301);
    model->setSearchText("row-1");
    f.settle();
    EXPECT_EQ(model->filteredCount(), 111);  // row-1, row-10..19, row-100..199
    EXPECT_EQ(model->searchedCount(), 301);
    model->setSearchText("localhost");
    f.settle();
    EXPECT_EQ(LogFixture::domains(model->filteredEntries()), std::vector<std::string>{"localhost"});

    model->clearLogs();
    f.settle();
    EXPECT_TRUE(model->filteredEntries().empty());
    // This database may be written: the clear emptied its log.
    EXPECT_EQ(model->emptyState(), "noEntries");
    EXPECT_EQ(model->searchedCount(), 0);
    EXPECT_EQ(model->loggedCount(), 0);

    // With a ring: its entries before the clear and the database's rows are hidden alike.
    LogFixture g;
    g.createRing();
    {
        StatsDatabase earlier(g.support(), g.log.logger, [now] { return ferrow::shared::dateFromUnixSeconds(now - 600); });
        earlier.insertQueryLogEntries({{"localhost", QueryStatus::allowed, std::nullopt}});
        earlier.drain();
    }
    g.append("localhost.ring.example", QueryStatus::allowed, now - 60);
    auto ringModel = g.make();
    ringModel->setSearchText("localhost");
    g.settle();
    ASSERT_EQ(LogFixture::domains(ringModel->filteredEntries()),
              (std::vector<std::string>{"localhost.ring.example", "localhost"}));
    ringModel->clearLogs();
    g.settle();
    EXPECT_TRUE(ringModel->filteredEntries().empty());
    // The database's rows up to the clear are hidden where it cannot be emptied.
    EXPECT_EQ(ferrow::app::QueryLogClearMark(g.preferences.get()).databaseId(), 1);
    EXPECT_EQ(ferrow::app::QueryLogClearMark(g.preferences.get()).ringId(), 1);
    auto again = g.make();
    again->setSearchText("localhost");
    g.settle();
    EXPECT_TRUE(again->filteredEntries().empty()) << "hidden after a restart too";
}

// The application reads stats.db and may not write it (the file is the
// daemon's): a clear only marks what it hides. The page's count then holds
// what the mark does not hide: nothing just after the clear, then what was
// logged since, from the ring and from the database, also after a restart
// (the whole log is counted at most once per interval).
TEST(QueryLogsViewModelTest, AfterAClearTheCountHoldsOnlyWhatTheMarkDoesNotHide) {
    const int64_t now = ferrow::shared::unixSeconds(std::chrono::system_clock::now());
    // The proxy's rows at `at`, written into the file as the proxy writes them.
    auto proxyRows = [](const fs::path& support, ferrow::test::TestLogger& log, int64_t at, const std::string& prefix,
                        int count) {
        StatsDatabase proxy(support, log.logger, [at] { return ferrow::shared::dateFromUnixSeconds(at); });
        std::vector<StatsDatabase::QueryLogEntry> rows;
        for (int i = 0; i < count; ++i) rows.push_back({prefix + std::to_string(i) + ".example", QueryStatus::allowed, std::nullopt});
        proxy.insertQueryLogEntries(rows);
        proxy.drain();
    };
    // The application's reader over a file it cannot write.
    auto readOnly = [](LogFixture& f) {
        f.database.reset();
        fs::permissions(f.support() / StatsDatabase::fileName, fs::perms(0444));
        f.database = std::make_shared<StatsDatabase>(f.support(), f.log.logger, std::chrono::system_clock::now,
                                                     StatsDatabase::defaultQueryLogRowLimit, StatsDatabase::Role::reader);
        ASSERT_TRUE(f.database->isReadOnly());
    };

    {
        SCOPED_TRACE("without a ring");
        LogFixture f;
        proxyRows(f.support(), f.log, now - 600, "before-", 300);
        readOnly(f);
        auto model = f.make();
        ASSERT_EQ(model->loggedCount(), 300);
        model->clearLogs();
        f.settle();
        EXPECT_EQ(model->loggedCount(), 0);
        EXPECT_EQ(ferrow::app::QueryLogClearMark(f.preferences.get()).databaseId(), 300) << "marked, not deleted";
        f.clock.advance(QueryLogsViewModel::loggedCountInterval);
        model->refresh();
        f.settle();
        EXPECT_EQ(model->loggedCount(), 0) << "the 300 rows are still in the file";
        EXPECT_EQ(model->entryCount(), 0);
        proxyRows(f.support(), f.log, now + 5, "after-", 7);
        f.clock.advance(QueryLogsViewModel::loggedCountInterval);
        model->refresh();
        f.settle();
        EXPECT_EQ(model->loggedCount(), 7);
        EXPECT_EQ(model->entryCount(), 7);
        EXPECT_EQ(f.make()->loggedCount(), 7) << "a new page";
    }
    {
        SCOPED_TRACE("with a ring");
        LogFixture f;
        f.createRing();
        proxyRows(f.support(), f.log, now - 600, "before-", 300);
        for (int i = 0; i < 40; ++i) f.append("ring-before-" + std::to_string(i) + ".example", QueryStatus::allowed, now - 60);
        readOnly(f);
        auto model = f.make();
        ASSERT_EQ(model->loggedCount(), 340);
        model->clearLogs();
        f.settle();
        f.clock.advance(QueryLogsViewModel::loggedCountInterval);
        model->refresh();
        f.settle();
        EXPECT_EQ(model->loggedCount(), 0);
        for (int i = 0; i < 3; ++i) f.append("ring-after-" + std::to_string(i) + ".example", QueryStatus::allowed, now + 5);
        f.clock.advance(QueryLogsViewModel::loggedCountInterval);
        model->refresh();
        f.settle();
        EXPECT_EQ(model->loggedCount(), 3);
        EXPECT_EQ(model->entryCount(), 3);

        // The daemon recreated the ring after the clear: the rows logged
        // since, older than its entries, count; the hidden ones still do not.
        proxyRows(f.support(), f.log, now + 20, "between-", 4);
        f.writer.reset();
        fs::remove(f.ringPath());
        f.createRing();
        for (int i = 0; i < 2; ++i) f.append("fresh-" + std::to_string(i) + ".example", QueryStatus::allowed, now + 60);
        f.clock.advance(QueryLogsViewModel::loggedCountInterval);
        model->refresh();
        f.settle();
        EXPECT_EQ(model->loggedCount(), 6);
        // After a restart too.
        f.preferences->flush();
        f.preferences = std::make_unique<ferrow::app::Preferences>(
            QString::fromStdString((f.dir.path() / "state").string()), f.log.logger);
        EXPECT_EQ(f.make()->loggedCount(), 6);
    }
}

// Under load the list follows every refresh, while the whole log's count
// (every entry of the ring and the database's older rows) is taken at most
// once per interval: it catches up when the interval has passed, also when
// nothing more arrives; a search, and the first read after a clear, count
// at once; while paused nothing is read.
TEST(QueryLogsViewModelTest, TheWholeLogIsCountedAtMostOncePerInterval) {
    LogFixture f;
    f.createRing();
    for (int i = 0; i < 300; ++i) f.append("old-" + std::to_string(i) + ".example");
    auto model = f.make();
    model->startStreaming();
    f.settle();
    ASSERT_EQ(model->loggedCount(), 300);

    struct Step {
        const char* what;
        int appended;
        std::chrono::milliseconds after;  // since the last counting read
        int counted;  // the count the page shows then
    };
    const Step steps[] = {
        {"a refresh within the interval", 10, 0ms, 300},
        {"another one", 10, 400ms, 300},
        {"the interval passed: the count catches up by itself", 0, 600ms, 320},
        {"one entry just after", 1, 100ms, 320},
        {"nothing more arrives", 0, 900ms, 321},
    };
    int newest = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.appended; ++i) f.append("new-" + std::to_string(newest++) + ".example");
        f.clock.advance(step.after);
        if (step.appended > 0) model->refresh();
        f.settle();
        EXPECT_EQ(model->loggedCount(), step.counted) << step.what;
        if (newest > 0) {
            EXPECT_EQ(model->entries().front().domain, "new-" + std::to_string(newest - 1) + ".example")
                << step.what;
        }
    }

    // A search counts with every read.
    f.append("new-" + std::to_string(newest++) + ".example");
    model->setSearchText("new-");
    f.settle();
    EXPECT_EQ(model->loggedCount(), 322);
    EXPECT_EQ(model->searchedCount(), 322);
    model->setSearchText({});

    // Paused just after a read that did not count: the count still catches
    // up, the list stays as it was, and nothing more is read.
    f.clock.advance(1s);
    f.settle();
    f.append("shown.example");
    model->refresh();
    f.settle();
    EXPECT_EQ(model->loggedCount(), 322);
    model->togglePause();
    f.append("paused.example");
    const uint64_t before = model->refreshCount();
    f.clock.advance(1s);
    f.settle();
    EXPECT_EQ(model->loggedCount(), 324);
    EXPECT_EQ(model->entries().front().domain, "shown.example");
    f.clock.advance(2s);
    f.settle();
    EXPECT_EQ(model->refreshCount(), before);
    EXPECT_EQ(model->entries().front().domain, "shown.example");
    model->togglePause();
    f.settle();
    EXPECT_EQ(model->entries().front().domain, "paused.example");

    // Paused while a read that does not count is still on the worker when
    // the interval ends: the count follows once that read is in.
    f.clock.advance(1s);
    f.settle();
    f.append("counted.example");
    model->refresh();
    f.settle();
    f.append("behind.example");
    model->refresh();
    ASSERT_TRUE(model->isReading());
    model->togglePause();
    f.clock.advance(1s);
    f.settle();
    EXPECT_EQ(model->loggedCount(), 326);
    EXPECT_EQ(model->entries().front().domain, "behind.example");
    model->togglePause();
    f.settle();

    // After a clear the next read counts at once.
    model->clearLogs();
    f.append("after-clear.example");
    model->refresh();
    f.settle();
    EXPECT_EQ(model->loggedCount(), 1);
}

// Under load every refresh brings only new entries: the rows change their
// values in place (and rows come or go at the end), never a reset.
TEST(QueryLogsViewModelTest, AnAllNewListChangesTheRowsInPlace) {
    LogFixture f;
    f.createRing();
    for (int i = 0; i < 150; ++i) f.append("old-" + std::to_string(i) + ".example");
    auto model = f.make();
    auto* rows = qobject_cast<ferrow::app::QueryLogListModel*>(model->rows());
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    for (int i = 0; i < 300; ++i) f.append("new-" + std::to_string(i) + ".example");
    model->refresh();
    f.settle();
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 149);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 150);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), QueryLogsViewModel::maxEntries - 1);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(rows->rowCount(), QueryLogsViewModel::maxEntries);
    EXPECT_EQ(rows->data(rows->index(0), ferrow::app::QueryLogListModel::DomainRole).toString(), "new-299.example");
    EXPECT_EQ(rows->data(rows->index(199), ferrow::app::QueryLogListModel::DomainRole).toString(), "new-100.example");

    // A search that admits fewer: rows go at the end.
    model->setSearchText("new-2");
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    f.settle();
    EXPECT_EQ(reset.count(), 0);
}
