#include "app/core/lifecycle/AppUninstallService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/SecretStore.h"
#include "app/core/foundation/TimerScheduler.h"
#include "support/EventLoop.h"
#include "support/ScriptedRpcServer.h"
#include "support/TempPreferences.h"

using ferrow::app::AppUninstallService;
using ferrow::app::ManualClock;
using ferrow::app::SecretResult;
using ferrow::shared::UninstallRetention;
using ferrow::test::spinUntil;
using json = nlohmann::json;
using Step = AppUninstallService::Step;

namespace {

// These two strings serve both as keys of the scripted replies and as the expected request names.
// They must match what the service sends exactly, since a method that misses the reply map is left
// unanswered.
constexpr const char* setFiltering = "setFilteringEnabled:systemInitiated:pin:reply:";
constexpr const char* cleanup = "performUninstallCleanupWithRetentionLevel:appPath:reply:";

// Secrets are keyed by the pair of service and account, so equal account names under different
// services stay apart. Every access takes the mutex, which lets the store be used from more than
// one thread.
class MemorySecretStore : public ferrow::app::SecretStore {
public:
    SecretResult read(const QString& service, const QString& account) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find({service, account});
        return it == items_.end() ? SecretResult::notFound() : SecretResult::found(it->second);
    }
    SecretResult write(const QString& service, const QString& account, const QByteArray& secret) override {
        std::lock_guard lock(mutex_);
        // Writing an existing pair replaces its secret instead of adding a second entry.
        items_[{service, account}] = secret;
        return SecretResult::found();
    }
    SecretResult remove(const QString& service, const QString& account) override {
        std::lock_guard lock(mutex_);
        // For a map, erase returns 0 or 1, so removing an absent item reports notFound and changes
        // nothing.
        return items_.erase({service, account}) ? SecretResult::found() : SecretResult::notFound();
    }
    // Flattens each key to "service/account" and leaves the secret itself out, so comparing two
    // sets shows which items exist but not whether their contents changed.
    std::set<std::string> names() {
        std::lock_guard lock(mutex_);
        std::set<std::string> out;
        for (const auto& [key, value] : items_) out.insert((key.first + "/" + key.second).toStdString());
        return out;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<QString, QString>, QByteArray> items_;
};

// The uninstaller over the real daemon client: a scripted daemon on a Unix
// socket (or none at all: every call then fails with connectionFailed), the
// helper, proxy, agent and extensions as recorders, real preferences, an
// in-memory secret store and the manual clock for the time-outs and the quit.
class UninstallWorld {
public:
    // Replies by method; a method without one is left unanswered.
    void startDaemon(std::map<std::string, json> replies) {
        // The replies are in place before the server exists, so its handler cannot look into a
        // half-filled map.
        replies_ = std::move(replies);
        daemon_ = std::make_unique<ferrow::test::ScriptedRpcServer>(
            socket(), [this](const std::string& method, const json&) -> std::optional<json> {
                // The handler may run on another thread than the test, hence the lock; the reply
                // is copied out while it is held.
                std::lock_guard lock(mutex_);
                auto it = replies_.find(method);
                if (it == replies_.end()) return std::nullopt;
                return it->second;
            });
    }
    // The path lies in this object's own temporary directory, so two worlds never share a socket.
    // Without startDaemon nothing listens there.
    std::filesystem::path socket() const { return prefs.dir.path() / "daemon.sock"; }

    // Builds client and service on the first call and hands back the same service afterwards. The
    // callbacks read flags such as lockEngaged and dnsProxyInstalled through this at the moment
    // they are called, so a test may change them after the service exists.
    AppUninstallService& service() {
        if (service_) return *service_;
        // The client gets timers while the service below gets clock, so advancing the manual clock
        // does not drive the client's own timers.
        client_ = std::make_unique<ferrow::app::DaemonClient>(socket(), timers, log.logger);
        auto record = [this](const char* name) { calls.push_back(name); };
        // Makes a callback for one named action. It records the name first, then looks in
        // failures, then in held, and otherwise succeeds; a name in both maps therefore fails at
        // once. The name is kept as a bare pointer, which is fine for string literals but would
        // dangle for a temporary string.
        auto answer = [this, record](const char* name) {
            return [this, record, name](AppUninstallService::Outcome done) {
                record(name);
                auto it = failures.find(name);
                if (it != failures.end()) return done(QString::fromStdString(it->second));
                if (held.count(name)) {
                    // Parks the completion so that the test decides when, or whether, the action
                    // answers. The service stays at this action until then or until its time-out.
                    heldCompletions[name] = std::move(done);
                    return;
                }
                done(std::nullopt);
            };
        };
        AppUninstallService::Services services;
        services.secrets = [this] { return &secrets; };
        services.appPath = QStringLiteral("/usr/lib/ferrow/Ferrow");
        services.lockEngaged = [this] { return lockEngaged; };
        services.helperDisableFiltering = answer("helper set-filtering");
        services.helperCleanup = [this, answer](UninstallRetention level, const QString& path,
                                                AppUninstallService::Outcome done) {
            // Keeps the level as its number next to the path, so a test can compare both in one
            // pair, for example {1, path} for keepSettings.
            helperCleanupInput = {static_cast<int>(level), path.toStdString()};
            answer("helper uninstall")(std::move(done));
        };
        services.disableProxy = answer("disableProxy");
        services.removeProxyConfiguration = answer("removeProxyConfiguration");
        services.unregisterAgent = [record]() -> std::optional<QString> {
            record("unregisterAgent");
            return std::nullopt;
        };
        // The service asks the negative question here, so the flag is inverted; the content filter
        // below is asked the positive one.
        services.dnsProxyNotInstalled = [this] { return !dnsProxyInstalled; };
        services.contentFilterActivatedAndEnabled = [this] { return contentFilterActive; };
        services.deactivateDnsProxy = answer("deactivateDnsProxy");
        services.deactivateContentFilter = answer("deactivateContentFilter");
        // The co_return is what makes this lambda a coroutine. Its captured this lives in the
        // lambda object and not in the coroutine frame, so the stored callback has to outlive the
        // running task.
        services.logout = [this]() -> ferrow::app::Task<void> {
            calls.push_back("logout");
            co_return;
        };
        // Counting instead of quitting keeps the test process alive and shows a double quit as 2.
        services.terminate = [this] { ++terminations; };
        service_ = std::make_unique<AppUninstallService>(*client_, *prefs.preferences, clock, services, log.logger);
        // Without a receiver object the lambda runs directly inside the signal, so the text read
        // back belongs to the step just announced. A queued delivery could read a later step.
        QObject::connect(service_.get(), &AppUninstallService::currentStepChanged,
                         [this] { steps.push_back(service_->currentStepText().toStdString()); });
        return *service_;
    }

    // Starts an uninstall; the result lands in `result` ("ok" or the error).
    void start(UninstallRetention level = UninstallRetention::keepSettings) {
        // Clears the previous outcome, otherwise finish() would return at once with the result of
        // an earlier run.
        result.reset();
        service().uninstall(level, [this](std::optional<QString> error) {
            result = error ? error->toStdString() : std::string("ok");
        });
    }
    // True means that a result has arrived, not that it is "ok"; the caller still has to check the
    // text.
    bool finish() { return spinUntil([this] { return result.has_value(); }); }

    std::vector<std::string> daemonMethods() const {
        std::vector<std::string> out;
        if (daemon_) {
            for (const auto& request : daemon_->requests()) out.push_back(request["method"]);
        }
        return out;
    }

    ferrow::test::TempPreferences prefs;
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
    ManualClock clock;
    MemorySecretStore secrets;
    bool lockEngaged = false;
    bool dnsProxyInstalled = true;
    bool contentFilterActive = true;
    // Maps an action name to the error text it completes with; held names the actions whose
    // completion is parked in heldCompletions.
    std::map<std::string, std::string> failures;
    std::set<std::string> held;
    std::map<std::string, AppUninstallService::Outcome> heldCompletions;
    std::vector<std::string> calls;
    std::vector<std::string> steps;
    // The -1 marks that the helper was never asked to clean up, as no level has that number in
    // these tests.
    std::pair<int, std::string> helperCleanupInput{-1, ""};
    std::optional<std::string> result;
    int terminations = 0;

private:
    // Members are destroyed in reverse order: the service goes first, then the client it refers
    // to, then the server, and only then the replies and mutex its handler uses. Keep this order
    // when adding members.
    std::mutex mutex_;
    std::map<std::string, json> replies_;
    std::unique_ptr<ferrow::test::ScriptedRpcServer> daemon_;
    std::unique_ptr<ferrow::app::DaemonClient> client_;
    std::unique_ptr<AppUninstallService> service_;
};

// Inheriting the world lets a simple test use its members directly, while the table tests ignore
// the inherited one and create their own for each row.
class UninstallTest : public ::testing::Test, public UninstallWorld {};

const json ok = {{"success", true}, {"message", nullptr}};

}  // namespace

// A whole uninstall: the steps in their order with what each does, the
// daemon asked for the clean-up of the chosen level with the application's
// path, no helper, and the quit only 2 s after the end.
TEST_F(UninstallTest, StepsRunInOrderAndTheQuitFollowsTwoSecondsLater) {
    startDaemon({{setFiltering, ok}, {cleanup, ok}});
    start(UninstallRetention::keepAllData);
    ASSERT_TRUE(finish());
    EXPECT_EQ(*result, "ok");
    EXPECT_EQ(steps, (std::vector<std::string>{"Disabling DNS filtering...", "Deactivating the DNS proxy and content filter...",
                                               "Cleaning up system files...", "Clearing user data...", "Complete"}));
    // Daemon requests are not in this list, so it does not show their place between these calls.
    // The absence of any "helper" entry proves that the daemon did that work.
    EXPECT_EQ(calls, (std::vector<std::string>{"disableProxy", "unregisterAgent", "removeProxyConfiguration",
                                               "deactivateDnsProxy", "deactivateContentFilter", "logout"}));
    EXPECT_EQ(daemonMethods(), (std::vector<std::string>{setFiltering, cleanup}));
    EXPECT_TRUE(log.contains("Starting uninstall with retention level: 2"));
    // A successful uninstall stays marked as running, which is why a later start is still refused.
    EXPECT_TRUE(service().isUninstalling());

    // 1999 ms must not quit and 1 ms more, 2000 in all, must quit exactly once.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(terminations, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(service().isUninstalling());
}

// A second start while one runs, or after one completed, is refused at once
// and changes nothing; while the parental lock is engaged nothing starts.
TEST_F(UninstallTest, SecondStartAndEngagedLockAreRefused) {
    startDaemon({{setFiltering, ok}, {cleanup, ok}});
    lockEngaged = true;
    start();
    // No event loop runs before this check, so the refusal has to be delivered inside the call to
    // uninstall.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, AppUninstallService::lockedText);
    EXPECT_FALSE(service().isUninstalling());
    EXPECT_EQ(service().currentStep(), Step::idle);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(daemonMethods().empty());

    lockEngaged = false;
    // Holding this one action stops the uninstall midway, giving the second start something to
    // collide with.
    held = {"deactivateDnsProxy"};
    start();
    ASSERT_TRUE(spinUntil([&] { return heldCompletions.count("deactivateDnsProxy") == 1; }));
    const auto stepsBefore = steps;
    std::optional<std::string> second;
    // Calls the service directly because start() would reset result, which the first uninstall has
    // yet to fill.
    service().uninstall(UninstallRetention::completeRemoval,
                        [&](std::optional<QString> error) { second = error ? error->toStdString() : "ok"; });
    EXPECT_EQ(second, std::string(AppUninstallService::alreadyInProgressText));
    EXPECT_EQ(steps, stepsBefore);
    heldCompletions["deactivateDnsProxy"](std::nullopt);
    ASSERT_TRUE(finish());
    EXPECT_EQ(*result, "ok");
    second.reset();
    service().uninstall(UninstallRetention::completeRemoval,
                        [&](std::optional<QString> error) { second = error ? error->toStdString() : "ok"; });
    EXPECT_EQ(second, std::string(AppUninstallService::alreadyInProgressText));
}

// An extension deactivation that never answers holds the uninstall for 30 s
// (manual clock), is logged as timed out, and its late answer changes
// nothing; extensions reported absent are not asked at all.
TEST_F(UninstallTest, ExtensionDeactivationTimesOutAfterThirtySeconds) {
    startDaemon({{setFiltering, ok}, {cleanup, ok}});
    held = {"deactivateDnsProxy", "deactivateContentFilter"};
    start();
    ASSERT_TRUE(spinUntil([&] { return heldCompletions.count("deactivateDnsProxy") == 1; }));
    clock.advance(std::chrono::seconds(29));
    // At 29 s the first deactivation is still pending and the content filter has not been asked,
    // so the two run one after the other.
    EXPECT_EQ(service().currentStep(), Step::deactivatingExtension);
    EXPECT_EQ(heldCompletions.count("deactivateContentFilter"), 0u);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(log.contains("DNS proxy extension deactivation error (continuing): Operation timed out"));
    // Checked without spinning: the advance that expires the first wait must also make the next
    // request.
    ASSERT_EQ(heldCompletions.count("deactivateContentFilter"), 1u);
    // The late answer carries an error text on purpose, since a service that still handled it
    // would leave "late" in the log.
    heldCompletions["deactivateDnsProxy"](QStringLiteral("late"));
    EXPECT_FALSE(log.contains("late"));
    // The second wait began when the first expired, so it needs its own 30 s, 60 s in total.
    // Neither time-out makes the uninstall fail.
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(finish());
    EXPECT_EQ(*result, "ok");
    EXPECT_TRUE(log.contains("Content filter extension deactivation error (continuing): Operation timed out"));
}

TEST_F(UninstallTest, AbsentExtensionsAreNotDeactivated) {
    startDaemon({{setFiltering, ok}, {cleanup, ok}});
    dnsProxyInstalled = false;
    contentFilterActive = false;
    start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "deactivateDnsProxy"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "deactivateContentFilter"), 0);
    EXPECT_TRUE(log.contains("DNS proxy extension not installed, skipping deactivation"));
    EXPECT_TRUE(log.contains("Content filter extension not installed, skipping deactivation"));
}

// What each level leaves of the preferences and the stored secrets.
TEST_F(UninstallTest, EachLevelClearsItsPreferencesAndSecrets) {
    struct Case {
        UninstallRetention level;
        std::set<std::string> keys;
        std::set<std::string> secrets;
    };
    const std::set<std::string> allKeys = {"trustedNetworks", "hasCompletedSetup", "launchAtLogin",
                                           "cachedUserAccount", "selectedLanguage", "alwaysOnEnabled"};
    // The last entry is unrelated to the application and has to survive even completeRemoval. The
    // device identifier goes only at that level, while keepSettings already drops both tokens.
    const std::set<std::string> allSecrets = {"quenmark.Tolvane2.auth/refreshToken",
                                              "quenmark.Tolvane2.auth/pendingRefreshToken",
                                              "FerrowDeviceIdentifier/zunia.ferrow.device-id", "other/item"};
    const std::vector<Case> cases = {
        {UninstallRetention::completeRemoval, {}, {"other/item"}},
        {UninstallRetention::keepSettings,
         {"trustedNetworks", "hasCompletedSetup", "launchAtLogin"},
         {"FerrowDeviceIdentifier/zunia.ferrow.device-id", "other/item"}},
        {UninstallRetention::keepAllData, allKeys, allSecrets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        UninstallWorld world;
        world.startDaemon({{setFiltering, ok}, {cleanup, ok}});
        for (const auto& key : allKeys) world.prefs.preferences->setString(QString::fromStdString(key), "x");
        for (const auto& name : allSecrets) {
            // Splits at the first slash, the reverse of how names() joins the two parts:
            // "other/item" becomes service "other" and account "item".
            const auto slash = name.find('/');
            world.secrets.write(QString::fromStdString(name.substr(0, slash)),
                                QString::fromStdString(name.substr(slash + 1)), "s");
        }
        world.start(c.level);
        ASSERT_TRUE(world.finish());
        EXPECT_EQ(*world.result, "ok");
        std::set<std::string> keys;
        for (const auto& key : world.prefs.preferences->keys()) keys.insert(key.toStdString());
        EXPECT_EQ(keys, c.keys);
        // Checks the file on disk as well as the object in memory. Parsing with exceptions off
        // yields a discarded value for broken text, whose size of 1 matches none of the expected
        // 0, 3 or 6.
        const json file = json::parse(world.prefs.fileText(), nullptr, false);
        EXPECT_EQ(file.size(), c.keys.size());
        EXPECT_EQ(world.secrets.names(), c.secrets);
    }
}

// The helper stands in for the daemon only when no connection can be made;
// a daemon that answers with a refusal fails the uninstall with
// cleanupFailed and no helper call, and a failed uninstall can start again.
TEST_F(UninstallTest, HelperOnlyWhenTheDaemonCannotBeReached) {
    struct Case {
        std::string name;
        // An empty map would mean something else: a daemon that accepts calls and never answers
        // them.
        std::optional<std::map<std::string, json>> daemon;  // none: no daemon at all
        std::map<std::string, std::string> failures;
        std::string result;
        std::vector<std::string> helperCalls;
    };
    const json refused = {{"success", false}, {"message", "Refused by daemon"}};
    // The refusals weigh differently: refused filtering still ends in "ok" without the helper,
    // whereas a refused clean-up ends the uninstall with the daemon's message appended.
    const std::vector<Case> cases = {
        {"no daemon", std::nullopt, {}, "ok", {"helper set-filtering", "helper uninstall"}},
        {"no daemon, helper cancelled",
         std::nullopt,
         {{"helper uninstall", "Administrator authentication was cancelled."}},
         "Administrator authentication was cancelled.",
         {"helper set-filtering", "helper uninstall"}},
        {"daemon refuses filtering", std::map<std::string, json>{{setFiltering, refused}, {cleanup, ok}}, {}, "ok", {}},
        {"daemon refuses clean-up",
         std::map<std::string, json>{{setFiltering, ok}, {cleanup, refused}},
         {},
         "Failed to clean up system files: Refused by daemon",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UninstallWorld world;
        if (c.daemon) world.startDaemon(*c.daemon);
        world.failures = c.failures;
        world.start(UninstallRetention::keepSettings);
        ASSERT_TRUE(world.finish());
        EXPECT_EQ(*world.result, c.result);
        std::vector<std::string> helperCalls;
        for (const auto& call : world.calls) {
            // rfind with position 0 can match only at the start, so this is a prefix test.
            if (call.rfind("helper", 0) == 0) helperCalls.push_back(call);
        }
        EXPECT_EQ(helperCalls, c.helperCalls);
        if (!c.helperCalls.empty()) {
            EXPECT_EQ(world.helperCleanupInput, (std::pair<int, std::string>{1, "/usr/lib/ferrow/Ferrow"}));
        }
        // The rest applies to failed rows only: the service must be startable again and must not
        // have reached the logout.
        if (c.result == "ok") continue;
        EXPECT_FALSE(world.service().isUninstalling());
        EXPECT_EQ(world.service().currentStep(), Step::failed);
        EXPECT_EQ(world.service().lastError(), QString::fromStdString(c.result));
        EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "logout"), 0);
        // Again from the start: filtering and extensions once more.
        world.calls.clear();
        // This cures the cancelled helper, but the refusing daemon still refuses, so the second
        // run may fail again. Only the restart itself is checked, not its outcome.
        world.failures.clear();
        world.start(UninstallRetention::keepSettings);
        // Read before the event loop runs, so the old error must be cleared by the start itself.
        EXPECT_EQ(world.service().lastError(), std::nullopt);
        ASSERT_TRUE(world.finish());
        // As calls was emptied, a count of 1 shows that the second run began at the first step
        // instead of resuming at the clean-up.
        EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "disableProxy"), 1);
    }
}
