/*
 * Switches the DNS proxy and app proxy managers on and off through the orchestrator, and checks
 * extension health, over fake stores and a clock moved by hand. A test sets the fake store,
 * `config` or the backend listing, starts an operation, then advances the clock so the pending
 * calls run and the completions fire. What happened is read from the collected results, the
 * toggling history, the flush count, the store's saved and removed records, and the log. Starting
 * an operation and expecting its outcome without advancing the clock in between would look too
 * early, as the store's answers come through that clock.
 */
#include "app/core/system/NEManagerOrchestrator.h"

#include <gtest/gtest.h>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/core/system/ExtensionManager.h"
#include "support/ControlFakes.h"
#include "support/TempPreferences.h"

using ferrow::app::ControlError;
using ferrow::app::ControlResult;
using ferrow::app::NEManagerOrchestrator;
using ferrow::app::ToggleResult;
using Record = ferrow::shared::NetworkConfigurationRecord;
using namespace std::chrono_literals;

namespace {

// Members are built in declaration order and destroyed in reverse: the store needs the clock, and
// the orchestrator holds on to both managers, so it is declared after them and goes before them.
// The lambdas capture `this`, so the fixture must stay where it was constructed.
struct OrchestratorFixture {
    OrchestratorFixture() {
        dns = std::make_unique<ferrow::app::DNSProxyManager>(store, clock, log.logger);
        app = std::make_unique<ferrow::app::AppProxyManager>(store, clock, log.logger);
        NEManagerOrchestrator::Options options;
        // The lambda hands out `config` as it is at the time of the call, so a test can change the
        // field after construction and the next operation sees it.
        options.readConfig = [this] { return config; };
        options.flushDNSCache = [this] { ++flushes; };
        orchestrator = std::make_unique<NEManagerOrchestrator>(options, *dns, *app, store, *prefs.preferences, log.logger);
        // Stores the value read back at each change signal, so `toggling` is the sequence of
        // states a listener would have seen.
        QObject::connect(orchestrator.get(), &NEManagerOrchestrator::isTogglingChanged,
                         [this] { toggling.push_back(orchestrator->isToggling()); });
        // Runs what the constructors left due at once, so that a test starts from managers that
        // have finished their first look at the store.
        clock.advance(0ms);
    }

    // Results are appended in the order the switches end, not the order they start; the tests
    // index into `results` on that basis.
    NEManagerOrchestrator::ToggleCompletion record() {
        return [this](ControlResult<ToggleResult> result) { results.push_back(result); };
    }

    ferrow::app::ManualClock clock;
    ferrow::test::TestLogger log;
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeNetworkConfigurationStore store{clock};
    ferrow::shared::SharedConfig::Config config;
    int flushes = 0;
    std::unique_ptr<ferrow::app::DNSProxyManager> dns;
    std::unique_ptr<ferrow::app::AppProxyManager> app;
    std::unique_ptr<NEManagerOrchestrator> orchestrator;
    std::vector<bool> toggling;
    std::vector<ControlResult<ToggleResult>> results;
};

}  // namespace

// On, then off while the first still runs (every store call takes 300 ms):
// the first ends with the cancellation and has ended before the second
// touches anything; the state ends off; isToggling holds until the second
// has ended; the flush comes once, for the switch that completed.
TEST(NEManagerOrchestratorTest, ASupersededSwitchIsCancelledAndAwaited) {
    OrchestratorFixture f;
    f.config.filteringEnabled = false;
    // Set after the fixture has run its start-up work, so the delay falls on the switches below.
    f.store.delay = 300ms;
    f.orchestrator->setAllManagersEnabled(true, f.record());
    // 100 ms is inside the first 300 ms store call, so the second switch arrives while the first
    // is in flight.
    f.clock.advance(100ms);
    f.orchestrator->setAllManagersEnabled(false, f.record());
    EXPECT_TRUE(f.orchestrator->isToggling());
    // The first toggle's calls still run; the second's wait for them.
    const auto savedBefore = f.store.saved.size();
    f.clock.advance(10s);
    ASSERT_EQ(f.results.size(), 2u);
    EXPECT_FALSE(f.results[0].ok());
    EXPECT_EQ(f.results[0].error().kind(), ControlError::Kind::cancelled);
    ASSERT_TRUE(f.results[1].ok());
    EXPECT_TRUE(f.results[1].value().succeeded());
    // A single true and a single false: the flag did not drop between the two switches, which a
    // listener would have taken for the end.
    EXPECT_EQ(f.toggling, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.flushes, 1);
    EXPECT_FALSE(f.dns->isEnabled());
    EXPECT_FALSE(f.app->isEnabled());
    EXPECT_FALSE(f.store.stored(Record::Kind::dnsProxy)->enabled);
    EXPECT_FALSE(f.store.stored(Record::Kind::transparentProxy)->enabled);
    // The last two saves are the second toggle's, switching off.
    ASSERT_GE(f.store.saved.size(), savedBefore + 2);
    EXPECT_FALSE(f.store.saved.back().enabled);
    EXPECT_FALSE(f.store.saved[f.store.saved.size() - 2].enabled);
}

// Each manager's failure reaches the caller; the flush still comes.
TEST(NEManagerOrchestratorTest, TheResultCarriesEachManagersError) {
    OrchestratorFixture f;
    f.store.saveError = ControlError::failed("read-only file system", 1);
    f.orchestrator->setAllManagersEnabled(true, f.record());
    f.clock.advance(10s);
    ASSERT_EQ(f.results.size(), 1u);
    // The outer result is ok although both saves failed: it tells that the switch ran to its end,
    // unlike a cancelled one, while each manager's own error travels inside the value.
    ASSERT_TRUE(f.results[0].ok());
    const auto& result = f.results[0].value();
    ASSERT_TRUE(result.dnsProxyError);
    ASSERT_TRUE(result.appProxyError);
    EXPECT_EQ(result.dnsProxyError->description(), "read-only file system");
    EXPECT_EQ(f.flushes, 1);
    EXPECT_TRUE(f.log.contains("NE managers enabled with errors: DNS Proxy: read-only file system; App Proxy: "
                               "read-only file system"));
    EXPECT_FALSE(f.orchestrator->isToggling());
}

// Start-up brings both into the wanted state and removes a leftover filter
// record once.
TEST(NEManagerOrchestratorTest, StartupReconcilesAndCleansUpTheLeftoverFilter) {
    OrchestratorFixture f;
    Record filter = Record::transparentProxyDefault();
    filter.kind = Record::Kind::filter;
    f.store.put(filter, "content-filter.json");
    f.config.filteringEnabled = true;
    bool done = false;
    // The completion is a plain callback without a result, so success has to be read from the
    // store, the preference and the managers.
    f.orchestrator->reconcileOnStartup([&] { done = true; });
    f.clock.advance(10s);
    EXPECT_TRUE(done);
    EXPECT_EQ(f.store.removed, std::vector<Record>{filter});
    // An unset preference reads as false here, so the check passes just when the clean-up has
    // recorded itself as done.
    EXPECT_TRUE(f.prefs.preferences->boolValue(QString::fromUtf16(ferrow::app::PreferenceKeys::orphanedFilterManagerCleaned)).value_or(false));
    EXPECT_TRUE(f.dns->isEnabled());
    EXPECT_TRUE(f.app->isEnabled());

    // Trusted network: both off. Then nothing to do.
    f.config.trustedNetworkActive = true;
    f.orchestrator->reconcileOnStartup([] {});
    f.clock.advance(10s);
    EXPECT_FALSE(f.dns->isEnabled());
    EXPECT_FALSE(f.app->isEnabled());
    EXPECT_TRUE(f.log.contains("Managers enabled but filtering is off — disabling managers"));
    // A completed switch flushes once, so an unchanged count shows that this third start-up,
    // finding both managers already off, started no switch.
    const int flushes = f.flushes;
    f.orchestrator->reconcileOnStartup([] {});
    f.clock.advance(10s);
    EXPECT_EQ(f.flushes, flushes);
    EXPECT_EQ(f.store.removed.size(), 1u);
}

namespace {

// The base constructor has finished before this one runs, so the managers, store and clock it
// passes on exist. The base's own look at the store came before the two records are put there.
struct HealthFixture : OrchestratorFixture {
    HealthFixture() {
        extensions = std::make_unique<ferrow::app::ExtensionManager>(
            ferrow::app::ExtensionManager::Options{"/usr/lib/ferrow/Ferrow", "/usr/lib/ferrow"}, backend, *dns,
            *prefs.preferences, clock, log.logger);
        checker = std::make_unique<ferrow::app::ExtensionHealthChecker>(*extensions, *dns, *app,
                                                                        [this] { return config; }, clock, log.logger);
        backend.listing = QByteArray("quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n"
                                     "quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n");
        store.put(Record::dnsProxyDefault());
        store.put(Record::transparentProxyDefault());
        config.filteringEnabled = true;
        clock.advance(0ms);
    }
    // Runs one health check across its pause between two looks. At 500 ms the first look is over
    // and the second has not begun, so `duringPause` can change the world between them; by 1500 ms
    // the second must have reported. The callback writes to a local, so an answer has to come
    // before this returns; an empty optional means none came.
    std::optional<ferrow::app::ExtensionHealthReport> check(std::function<void()> duringPause = {}) {
        std::optional<ferrow::app::ExtensionHealthReport> report;
        checker->checkHealth({}, [&](ferrow::app::ExtensionHealthReport r) { report = r; });
        clock.advance(500ms);
        if (duringPause) duringPause();
        clock.advance(1s);
        return report;
    }

    ferrow::test::FakeExtensionBackend backend{clock};
    std::unique_ptr<ferrow::app::ExtensionManager> extensions;
    std::unique_ptr<ferrow::app::ExtensionHealthChecker> checker;
};

}  // namespace

TEST(ExtensionHealthCheckerTest, HealthyOnlyWhenBothLooksAre) {
    {
        HealthFixture f;
        // Counted from here, as building the fixture may have listed extensions already. The
        // difference is then one listing per look.
        const int listings = f.backend.listings;
        auto report = f.check();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->isHealthy());
        EXPECT_EQ(f.backend.listings - listings, 2);
    }
    {
        // A first look that fails is final: no second look.
        HealthFixture f;
        // Leaves out the content filter's line, which is what makes `appProxyExtensionActive`
        // false below.
        f.backend.listing = QByteArray("quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n");
        const int listings = f.backend.listings;
        auto report = f.check();
        ASSERT_TRUE(report);
        EXPECT_FALSE(report->isHealthy());
        EXPECT_FALSE(report->appProxyExtensionActive);
        EXPECT_EQ(f.backend.listings - listings, 1);
    }
    {
        // A configuration dropped during the pause: the second look decides.
        HealthFixture f;
        // The entry erased is the DNS proxy's, the first one the fixture put, hence the
        // expectation on `dnsManagerEnabled`.
        auto report = f.check([&] { f.store.configurations.erase(f.store.configurations.begin()); });
        ASSERT_TRUE(report);
        EXPECT_FALSE(report->isHealthy());
        EXPECT_FALSE(report->dnsManagerEnabled);
        EXPECT_TRUE(f.log.contains("Extension became unhealthy after delay"));
    }
    {
        // Switched off on purpose: healthy with both configurations off.
        HealthFixture f;
        f.config.filteringEnabled = false;
        // The stored records still say enabled; the override makes the live state read as off,
        // which is what the managers report.
        f.store.liveOverride = false;
        auto report = f.check();
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->isHealthy());
        EXPECT_TRUE(report->intentionallyDisabled);
    }
}

namespace {

// Takes the error level and whatever ranks above it. Returning the messages rather than a count
// lets a failed comparison print the offending lines.
std::vector<std::string> errorLines(const ferrow::test::TestLogger& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.sink->records()) {
        if (record.level >= ferrow::platform::LogLevel::error) lines.push_back(record.message);
    }
    return lines;
}

}  // namespace

// A switch in the background that a newer one replaced is no failure: the
// newer one decides, and the log says so without an error line; whichever
// way each goes, the last one's state holds.
TEST(NEManagerOrchestratorTest, ABackgroundSwitchReplacedByANewerOneLogsNoError) {
    struct Case {
        const char* name;
        bool first;
        bool second;
        // The text names the direction of the switch that was replaced, not of its successor:
        // "enable then disable" logs "Background enable replaced".
        const char* replaced;
    } cases[] = {
        {"enable then enable", true, true, "Background enable replaced by a newer switch"},
        {"enable then disable", true, false, "Background enable replaced by a newer switch"},
        {"disable then enable", false, true, "Background disable replaced by a newer switch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrchestratorFixture f;
        f.store.delay = 300ms;
        // The background calls take no completion, so the log and the managers' final states are
        // the evidence a case can check.
        auto run = [&f](bool enabled) {
            if (enabled) {
                f.orchestrator->enableManagersInBackground();
            } else {
                f.orchestrator->disableManagersInBackground();
            }
        };
        run(c.first);
        f.clock.advance(100ms);
        run(c.second);
        f.clock.advance(10s);
        EXPECT_FALSE(f.orchestrator->isToggling());
        EXPECT_TRUE(f.log.contains(c.replaced)) << f.log.all();
        EXPECT_EQ(errorLines(f.log), std::vector<std::string>{}) << f.log.all();
        EXPECT_EQ(f.dns->isEnabled(), c.second);
        EXPECT_EQ(f.app->isEnabled(), c.second);
    }
}

// Waiting for the switches to settle (as quitting does): at once when none
// runs, in the turn the last one ends, or at the limit when it has not
// ended by then; `done` runs once either way.
TEST(NEManagerOrchestratorTest, WhenSettledWaitsForTheLastSwitchOrItsLimit) {
    struct Case {
        const char* name;
        int switches;  // started before the wait, alternately on and off
        std::chrono::milliseconds storeDelay;
        bool endsFirst;  // the switches end before the limit
    } cases[] = {
        {"none runs", 0, 0ms, true},
        {"one switch", 1, 300ms, true},
        {"a replaced switch and its successor", 2, 300ms, true},
        {"a switch longer than the limit", 1, 4s, false},
    };
    constexpr std::chrono::milliseconds limit = 5s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrchestratorFixture f;
        f.store.delay = c.storeDelay;
        // Even indexes switch on, odd ones off. The clock stands still between them, so with two
        // switches the second replaces the first before any store call has returned.
        for (int i = 0; i < c.switches; ++i) f.orchestrator->setAllManagersEnabled(i % 2 == 0, f.record());
        const auto start = f.clock.now();
        auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(f.clock.now() - start); };
        std::optional<std::chrono::milliseconds> ended;
        // With nothing running no change signal will come, so the end is set by hand to the start
        // of the wait.
        if (!f.orchestrator->isToggling()) ended = 0ms;
        QObject::connect(f.orchestrator.get(), &NEManagerOrchestrator::isTogglingChanged, [&] {
            // Written at each drop to false, so the last one counts.
            if (!f.orchestrator->isToggling()) ended = since();
        });
        std::vector<std::chrono::milliseconds> done;
        f.orchestrator->whenSettled(f.clock, limit, [&] { done.push_back(since()); });
        // 300 steps of 100 ms make 30 s, well past the 5 s limit, so a second call of `done`, say
        // from the switch ending after the limit had already fired, would show in the size check.
        for (int step = 0; step < 300; ++step) f.clock.advance(100ms);
        ASSERT_EQ(done.size(), 1u);
        ASSERT_TRUE(ended.has_value());
        if (c.endsFirst) {
            EXPECT_LT(*ended, limit);
            EXPECT_EQ(done[0], *ended);
        } else {
            // One 4 s store call would end before the limit; two in a row already take 8 s. The
            // switch is not cut short by the limit: it still ends later, while `done` came at
            // exactly 5 s.
            EXPECT_GT(*ended, limit);
            EXPECT_EQ(done[0], limit);
        }
    }
}
