/*
 * Tests the model behind an application's detail page: the rule picker, the traffic figures and
 * what happens while they load. The fixture joins a real statistics database and discovery service
 * in a temporary folder with a scripted rule service, a fake parental lock and an executor that
 * holds work back. loadData() asks for the rules, which the fake answers at once, while the
 * figures wait until the test runs the held work and then turns the event loop until isLoaded() is
 * true. Database writes are drained before a load that is to see them.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/core/insights/AppDetailModel.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/AppRuleService.h"
#include "shared/StatsDatabase.h"
#include "support/AppFakes.h"
#include "support/EventLoop.h"
#include "support/HeldExecutor.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::AppDetailModel;
using ferrow::app::DaemonAck;
using ferrow::app::DaemonClientError;
using ferrow::app::DaemonResult;
using ferrow::shared::AppRule;
using ferrow::shared::AppRulePolicy;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The daemon's rules as the test scripts them; a change waits for the test.
class FakeAppRuleService : public ferrow::app::AppRuleService {
public:
    std::vector<AppRule> rules;
    bool failGet = false;
    std::vector<std::pair<QString, AppRulePolicy>> setCalls;
    // Holds one answer at a time; a second setAppRule() before answer() would replace it.
    AckCompletion pendingSet;

    // Completes before it returns, so after loadData() the policy can be checked without turning
    // the event loop.
    void getAppRules(RulesCompletion completion) override {
        if (failGet) {
            completion(DaemonClientError::connectionFailed());
        } else {
            completion(rules);
        }
    }
    // Keeps the completion instead of calling it, which lets a test look at the model in the
    // middle of a save.
    void setAppRule(const QString& signingIdentifier, AppRulePolicy policy, AckCompletion completion) override {
        setCalls.emplace_back(signingIdentifier, policy);
        pendingSet = std::move(completion);
    }
    // Needs a change that is waiting. The completion is moved out and the member emptied before
    // the call, so a new change started from inside the completion is not overwritten.
    void answer(bool ok) {
        auto completion = std::move(pendingSet);
        pendingSet = {};
        if (ok) {
            completion(DaemonAck(std::monostate{}));
        } else {
            completion(DaemonClientError::connectionFailed());
        }
    }
};

struct DetailFixture {
    // The folder must exist before the database is opened in it. The wait at the end lets
    // discovery finish its own loading, so it does not mix with the model's.
    DetailFixture() {
        fs::create_directories(support());
        database = std::make_shared<ferrow::shared::StatsDatabase>(support(), log.logger);
        ferrow::app::AppDiscoveryService::Options options;
        options.supportDir = support();
        // With no desktop folders and no search path, applications installed on the machine cannot
        // influence the results.
        options.desktopDirectories = {};
        options.searchPath = {};
        discovery = std::make_unique<ferrow::app::AppDiscoveryService>(options, log.logger);
        ferrow::test::spinUntil([&] { return discovery->isLoaded(); });
    }
    fs::path support() const { return dir.path() / "support"; }

    // Without an executor the background work is held until the test runs it; pass a real one to
    // have it run on its own.
    std::unique_ptr<AppDetailModel> make(const QString& id, ferrow::app::BackgroundWork::Executor executor = {}) {
        AppDetailModel::Dependencies deps;
        deps.database = database;
        // The model gets plain pointers to fixture members, so the fixture must outlive it. The
        // tests declare the fixture first, which makes the model go first.
        deps.discovery = discovery.get();
        deps.rules = &rules;
        deps.parentalLock = &lock;
        deps.logger = log.logger;
        deps.executor = executor ? executor : held.executor();
        return std::make_unique<AppDetailModel>(id, std::move(deps));
    }

    // Declared first and therefore destroyed last: the folder is removed only after the database
    // and the discovery service are gone.
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    std::shared_ptr<ferrow::shared::StatsDatabase> database;
    std::unique_ptr<ferrow::app::AppDiscoveryService> discovery;
    FakeAppRuleService rules;
    ferrow::test::FakeParentalLockManager lock;
    ferrow::test::HeldExecutor held;
};

const QString browser = "/usr/bin/browser";

}  // namespace

TEST(AppDetailModelTest, TheStoredRuleSetsThePicker) {
    DetailFixture f;
    // A rule for another application comes first, so taking the first entry instead of matching
    // the identifier would give blockAll.
    f.rules.rules = {{"/usr/bin/other", AppRulePolicy::blockAll}, {browser.toStdString(), AppRulePolicy::allowAll}};
    auto model = f.make(browser);
    EXPECT_EQ(model->title(), "App");  // before the first load
    EXPECT_EQ(model->displayName(), browser);
    model->loadData();
    EXPECT_EQ(model->currentPolicy(), AppRulePolicy::allowAll);
    EXPECT_EQ(model->currentPolicyText(), "allowAll");

    // A failed request leaves the picker on useGlobal and not on a guess.
    f.rules.failGet = true;
    auto other = f.make("/usr/bin/none");
    other->loadData();
    EXPECT_EQ(other->currentPolicy(), AppRulePolicy::useGlobal);
}

TEST(AppDetailModelTest, ARefusedChangeReturnsToThePreviousPolicyAndEnablesThePicker) {
    DetailFixture f;
    f.rules.rules = {{browser.toStdString(), AppRulePolicy::allowAll}};
    auto model = f.make(browser);
    model->loadData();
    model->choosePolicy(QString("blockAll"));
    // The new policy shows before the service has answered. The old one must be remembered
    // meanwhile, because a refusal brings it back.
    EXPECT_EQ(model->currentPolicy(), AppRulePolicy::blockAll);
    EXPECT_TRUE(model->isSavingRule());
    EXPECT_FALSE(model->pickerEnabled());
    model->choosePolicy(QString("useGlobal"));  // disabled while saving
    ASSERT_EQ(f.rules.setCalls.size(), 1u);
    EXPECT_EQ(f.rules.setCalls[0].second, AppRulePolicy::blockAll);

    f.rules.answer(false);
    EXPECT_EQ(model->currentPolicy(), AppRulePolicy::allowAll);
    EXPECT_FALSE(model->isSavingRule());
    EXPECT_TRUE(model->pickerEnabled());

    // The same choice is accepted after the refusal, so the failed attempt has not left the model
    // in its saving state.
    model->choosePolicy(QString("blockAll"));
    f.rules.answer(true);
    EXPECT_EQ(model->currentPolicy(), AppRulePolicy::blockAll);
    EXPECT_TRUE(model->pickerEnabled());
}

TEST(AppDetailModelTest, TheParentalLockDisablesThePicker) {
    DetailFixture f;
    auto model = f.make(browser);
    QSignalSpy enabled(model.get(), &AppDetailModel::pickerEnabledChanged);
    // The picker is disabled only when both flags are true; the calls below with just one of them
    // set enable it again.
    f.lock.set(true, true);
    EXPECT_TRUE(model->isLocked());
    EXPECT_FALSE(model->pickerEnabled());
    EXPECT_GE(enabled.count(), 1);
    // The model itself turns the change down, so the lock does not depend on the view greying out
    // its control.
    model->choosePolicy(QString("blockAll"));
    EXPECT_TRUE(f.rules.setCalls.empty());
    f.lock.set(true, false);
    EXPECT_TRUE(model->pickerEnabled());
    f.lock.set(false, true);
    EXPECT_TRUE(model->pickerEnabled());
}

TEST(AppDetailModelTest, DomainRowsByBlockedShare) {
    DetailFixture f;
    // Keys join application and domain with a bar; the pair is the total and the blocked part.
    // Allowed is the difference: 12 - 3 = 9 for some.example. Nothing blocked gives "times", a
    // part "mixed", and all of it "blocked".
    f.database->recordAppDomainStats({{browser.toStdString() + "|none.example", {12, 0}},
                                      {browser.toStdString() + "|some.example", {12, 3}},
                                      {browser.toStdString() + "|all.example", {12, 12}}});
    // The application's totals match its domains: 3 * 12 = 36 connections and 0 + 3 + 12 = 15
    // blocked.
    f.database->recordAppStats({{browser.toStdString(), {36, 15}}});
    f.database->drain();
    auto model = f.make(browser);
    model->loadData();
    f.held.runAll();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->isLoaded(); }));
    const QVariantList rows = model->domainRows();
    ASSERT_EQ(rows.size(), 3);
    // Looked up by domain, so the test does not depend on the order of the rows.
    std::map<QString, QVariantMap> byDomain;
    for (const QVariant& row : rows) byDomain[row.toMap()["domain"].toString()] = row.toMap();
    struct Case {
        const char* domain;
        const char* kind;
        qint64 allowed;
    };
    for (const Case& c : {Case{"none.example", "times", 12}, Case{"some.example", "mixed", 9},
                          Case{"all.example", "blocked", 0}}) {
        EXPECT_EQ(byDomain[c.domain]["kind"].toString(), c.kind) << c.domain;
        EXPECT_EQ(byDomain[c.domain]["allowed"].toLongLong(), c.allowed) << c.domain;
    }
    EXPECT_TRUE(rows.back().toMap()["last"].toBool());
}

TEST(AppDetailModelTest, SystemWithoutCachedSystemProcessesShowsDashesAndNoWebsites) {
    DetailFixture f;
    // The database has figures for this process, but nothing has asked discovery about it, so it
    // is not among the known system processes that "_system" adds up.
    f.database->recordAppStats({{"/usr/sbin/daemon", {5, 1}}});
    f.database->drain();
    auto model = f.make("_system");
    model->loadData();
    f.held.runAll();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->isLoaded(); }));
    EXPECT_FALSE(model->hasStats());
    for (const QString& text : {model->receivedText(), model->sentText(), model->connectionsText(), model->blockedText()}) {
        EXPECT_EQ(text, QString::fromUtf8("\u2014"));
    }
    EXPECT_FALSE(model->hasBlocked());
    EXPECT_TRUE(model->domainRows().isEmpty());
}

TEST(AppDetailModelTest, FiguresArrivingAfterThePageWentAreDropped) {
    DetailFixture f;
    auto model = f.make(browser);
    model->loadData();
    // Taking the held job and calling it does the background part and returns a second callable,
    // the hand-over to the model. The model is destroyed between the two steps, and running the
    // hand-over must then not touch it. Turning the loop afterwards lets queued calls run as well;
    // the test passes by getting to its end.
    auto handOver = f.held.take()();
    model.reset();
    handOver();
    ferrow::test::spinFor(10ms);
    SUCCEED();
}

TEST(AppDetailModelTest, AWriteLockHeldByAnotherProcessLeavesTheEventLoopTurning) {
    DetailFixture f;
    f.database->recordAppStats({{browser.toStdString(), {3, 1}}});
    f.database->drain();
    const QString path = QString::fromStdString((f.support() / "stats.db").string());
    QProcess holder;
    // A separate process holds the database for one second. It prints "locked" only after its
    // update, so reading that line guarantees that the lock is held before the model loads. The
    // update writes the values back unchanged, leaving the statistics as they were.
    holder.start(FERROW_SYSTEM_PYTHON3,
                 {"-c",
                  "import sqlite3, sys, time\n"
                  "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                  "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                  "c.execute('BEGIN EXCLUSIVE')\n"
                  "c.execute('UPDATE app_stats_raw SET connections = connections')\n"
                  "print('locked', flush=True)\n"
                  "time.sleep(1)\n"
                  "c.execute('COMMIT')\n",
                  path});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "locked");

    // The real thread pool is needed here, since held work would run on the test's own thread and
    // block the loop that is being measured.
    auto model = f.make(browser, ferrow::app::BackgroundWork::threadPool());
    // A 1 ms probe measures how late the event loop runs it.
    QElapsedTimer since;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // restart() returns the milliseconds since the last tick and starts again, so the maximum
        // is the longest pause. Waiting for the lock on this thread would show up as a gap near
        // 1000, far above the limit of 250.
        longestGap = std::max(longestGap, since.restart());
    });
    since.start();
    probe.start();
    model->loadData();
    // Loading may have to wait for the other process to commit, so the limit is well above the one
    // second it sleeps.
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return model->isLoaded(); }, 20s));
    probe.stop();
    EXPECT_LT(longestGap, 250) << "the event loop stalled";
    holder.waitForFinished(10000);
}
