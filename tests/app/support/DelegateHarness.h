/*
 * Drives a real AppDelegate through startup, windows and quitting while a test watches the order
 * of its calls and holds back the answers. The constructor builds the AppState and the real
 * managers and points the environment at them; makeDelegate() then bundles that environment with
 * the fakes and factories into the delegate's services. Most fakes append to the one journal
 * inherited from ControlWorld, so calls to different services can be compared in order. Startup
 * completion and the quit answer are stored as callbacks for the test to run, and work put on the
 * manual clock waits until it is advanced.
 */
#pragma once

// An AppDelegate over the ControlWorld, with every service it drives
// recorded in the journal (its own log lines as "log: <line>").

#include <memory>

#include "app/core/foundation/Localizer.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/NotificationSink.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/QuitConfirmer.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/shell/StatusItemHost.h"
#include "app/core/shell/WindowPresenter.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/core/system/InstallerProbe.h"
#include "platform/LogSink.h"
#include "support/AppStateHarness.h"
#include "support/FakeWindowRegistry.h"

namespace ferrow::test {

class JournalLogSink : public platform::LogSink {
public:
    explicit JournalLogSink(Journal& journal) : journal_(journal) {}
    // Log lines share the journal with the service calls, so a test can check whether a line came
    // before or after, say, "presenter.buildPopover".
    void write(const platform::LogRecord& record) override { journal_.push_back("log: " + record.message); }

private:
    Journal& journal_;
};

class FakeNotificationSink : public app::NotificationSink {
public:
    explicit FakeNotificationSink(Journal& journal) : journal_(journal) {}
    void requestAuthorization(AuthorizationHandler handler) override { handler(true, {}); }
    void setCategories(const QList<app::NotificationCategory>&) override { journal_.push_back("sink.setCategories"); }
    // Requests go to `added` and not to the journal, so a shown notification leaves no mark in the
    // recorded order.
    void add(const app::NotificationRequest& request, Completion completion) override {
        added.push_back(request);
        completion({});
    }
    std::vector<app::NotificationRequest> added;

private:
    Journal& journal_;
};

// Window state is kept in plain public flags: the show and close methods change them, and a test
// may set them directly to begin from a given situation. No real window is made.
class FakePresenter : public app::WindowPresenter {
public:
    FakePresenter(Journal& journal, FakeWindowRegistry& registry) : journal_(journal), registry_(registry) {}
    // The environment each root was given, by root.
    std::map<std::string, std::array<const void*, 20>> roots;
    bool popoverShown = false;
    bool startupWindow = false;
    bool mainWindow = false;
    std::function<void()> completeStartup;
    app::StartupCheckManager* startupManager = nullptr;
    bool startupClosable = false;

    void buildPopover(const app::AppEnvironment& environment) override {
        journal_.push_back("presenter.buildPopover");
        // Keeps the addresses of the services this root was given, so a test can compare them
        // between roots; building the same root again overwrites its entry.
        roots["popover"] = environment.inOrder();
    }
    bool isPopoverShown() const override { return popoverShown; }
    void showPopover() override {
        journal_.push_back("presenter.showPopover");
        popoverShown = true;
    }
    void closePopover() override { popoverShown = false; }
    // Only journals the request: popoverShown stays as it was, unlike after closePopover(), which
    // clears the flag without a journal entry.
    void closePopoverOnFocusLoss() override { journal_.push_back("presenter.closePopoverOnFocusLoss"); }
    bool hasStartupWindow() const override { return startupWindow; }
    void showStartupWindow(app::StartupCheckManager& manager, bool closable, const app::AppEnvironment& environment,
                           std::function<void()> onComplete) override {
        journal_.push_back("presenter.showStartupWindow");
        roots["startup"] = environment.inOrder();
        startupWindow = true;
        startupManager = &manager;
        startupClosable = closable;
        // Stored, not run: startup goes on only when the test calls completeStartup.
        // startupManager is a bare pointer to an object owned elsewhere, so use it only while that
        // manager lives.
        completeStartup = std::move(onComplete);
    }
    void raiseStartupWindow() override { journal_.push_back("presenter.raiseStartupWindow"); }
    void closeStartupWindow() override {
        journal_.push_back("presenter.closeStartupWindow");
        startupWindow = false;
    }
    bool hasMainWindow() const override { return mainWindow; }
    void showMainWindow(const app::AppEnvironment& environment) override {
        journal_.push_back("presenter.showMainWindow");
        roots["main"] = environment.inOrder();
        mainWindow = true;
        // Keeps the fake registry in step with the presenter. The first call finds no "main" entry
        // and appends one; a later call marks the existing entry visible again, so repeated shows
        // do not add duplicates.
        bool listed = false;
        for (auto& window : registry_.list) {
            if (window.objectName == "main") listed = window.visible = true;
        }
        if (!listed) registry_.list.push_back({"main", "Ferrow", true, true, false});
    }
    void activate() override {}

private:
    Journal& journal_;
    FakeWindowRegistry& registry_;
};

class FakeQuitConfirmer : public app::QuitConfirmer {
public:
    explicit FakeQuitConfirmer(Journal& journal) : journal_(journal) {}
    std::function<void(bool)> pending;
    void ask(std::function<void(bool)> answer) override {
        journal_.push_back("confirmer.ask");
        // The question stays open until the test calls pending(true) or pending(false); a second
        // ask() replaces the callback of the first.
        pending = std::move(answer);
    }

private:
    Journal& journal_;
};

class FakeStatusItemHost : public app::StatusItemHost {
public:
    explicit FakeStatusItemHost(Journal& journal) : journal_(journal) {}
    std::optional<app::MenuBarIconState> state;
    QString label;
    app::StatusMenuModel* menu = nullptr;
    void show() override { journal_.push_back("statusItem.show"); }
    // Keeps only the latest icon and label and writes no journal entry, so icon updates do not
    // disturb checks on the order of calls. `state` is empty until the first call.
    void setIcon(app::MenuBarIconState s, const QString& l) override {
        state = s;
        label = l;
    }
    void setMenu(app::StatusMenuModel* m) override {
        journal_.push_back("statusItem.setMenu");
        menu = m;
    }

private:
    Journal& journal_;
};

class AnsweringInstallerProbe : public app::InstallerProbe {
public:
    explicit AnsweringInstallerProbe(app::ManualClock& clock) : clock_(clock) {}
    void isInstallerRunning(std::function<void(bool)> answer) override {
        // The answer is always no, but it comes through the clock and not inside the call, so the
        // caller continues first and the test must advance the clock, for example with settle().
        clock_.schedule(app::Clock::Duration(0), [answer] { answer(false); });
    }

private:
    app::ManualClock& clock_;
};

struct DelegateHarness : AppStateHarness {
    DelegateHarness() {
        // Replaces the plain logger from the member initialiser, so the delegate's lines reach
        // both the test log and the journal. It must happen before makeDelegate(), which hands
        // this logger over.
        delegateLog = platform::Logger("quenmark.Tolvane2", "AppDelegate",
                                       {log.sink, std::make_shared<JournalLogSink>(journal)});
        // The state must exist before the environment takes its address below. Calling make()
        // again later would destroy this state and leave environment.appState pointing at it.
        make();
        localizer = std::make_unique<app::Localizer>(QStringLiteral(":/no-translations"), log.logger);
        notifications = std::make_unique<app::NotificationManager>(*prefs.preferences, sink, *localizer, log.logger);
        router = std::make_unique<app::DeepLinkRouter>(log.logger);
        expert = std::make_unique<app::ExpertModeManager>(*prefs.preferences);
        // Reads `config` at each call, so a test can change the configuration after construction
        // and the checker gets the new values.
        health = std::make_unique<app::ExtensionHealthChecker>(*extensions, *dns, *appProxy, [this] { return config; },
                                                                clock, log.logger);
        environment.appState = state.get();
        environment.blocklistManager = &blocklist;
        environment.blocklistUpdateService = &updates;
        environment.notificationManager = notifications.get();
        environment.deepLinkRouter = router.get();
        environment.daemonClient = daemon.get();
        environment.parentalLockManager = &lock;
        environment.expertModeManager = expert.get();
        environment.wifiDetector = &wifi;
        environment.extensionManager = extensions.get();
        environment.appUpdateDelegate = &updateDelegate;
        environment.uninstallService = &uninstall;
    }

    // Overrides and flags are read here, so set them before the call. A repeated call builds the
    // new delegate before the assignment destroys the old one.
    app::AppDelegate& makeDelegate(bool withStatusItem = true) {
        // Without a status item the delegate gets null, even when statusItemOverride is set.
        app::StatusItemHost* item = withStatusItem ? (statusItemOverride ? statusItemOverride : &statusItem) : nullptr;
        // Values go by position, so their order must match the declaration of Services. The five
        // empty braces hold the places of the callables assigned by name below, which must be
        // filled in before the delegate is constructed.
        app::AppDelegate::Services services{environment,
                                            *prefs.preferences,
                                            clock,
                                            sink,
                                            upgradeServer,
                                            registryOverride ? *registryOverride : registry,
                                            presenterOverride ? *presenterOverride : presenter,
                                            confirmer,
                                            *health,
                                            installer,
                                            *appProxy,
                                            item,
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            localizerOverride,
                                            startedAtLogin};
        services.makeUpdater = [this](app::AppUpdateDelegate&) -> std::unique_ptr<app::AppUpdater> {
            journal.push_back("makeUpdater");
            auto updater = std::make_unique<FakeAppUpdater>(journal);
            // Taken before ownership passes to the caller: null until the factory has run, and
            // valid only while the returned updater lives.
            updaterFake = updater.get();
            return updater;
        };
        services.makeActivityCoordinator = [this] {
            journal.push_back("makeActivityCoordinator");
            return std::make_unique<app::ActivityCoordinator>(clock, false, log.logger);
        };
        services.makeStartupCheckManager = [this] {
            journal.push_back("makeStartupCheckManager");
            app::StartupCheckManager::Services s{*extensions, *dns, *appProxy, *prefs.preferences, clock, {}, {}, {}};
            // Looks up `state` when called, so the request goes to the AppState held at that
            // moment.
            s.enableDNSProtection = [this]() { return state->enableDNSProtection(); };
            return std::make_unique<app::StartupCheckManager>(s, log.logger);
        };
        services.setAlwaysOnMode = [this](bool enabled, app::FailureReason& error) {
            journal.push_back(enabled ? "alwaysOn(true)" : "alwaysOn(false)");
            // The journal entry above records the request, not its success: with alwaysOnWorks
            // false, turning the mode on still logs "alwaysOn(true)", then fills in `error` and
            // returns false.
            if (!alwaysOnWorks) error = app::FailureReason::serviceManager(false, QStringLiteral("no user manager"));
            return alwaysOnWorks;
        };
        // Only journals, so the test process keeps running and can check what came before the
        // exit.
        services.exit = [this] { journal.push_back("exit"); };
        delegate = std::make_unique<app::AppDelegate>(services, delegateLog);
        return *delegate;
    }
    void setPreference(const char16_t* name, const QJsonValue& value) {
        prefs.preferences->setValue(QString::fromUtf16(name), value);
    }

    platform::Logger delegateLog{"quenmark.Tolvane2", "AppDelegate"};
    FakeNotificationSink sink{journal};
    FakeParentalLockManager lock;
    FakeBlocklistUpdateService updates{journal};
    FakeUpgradeServer upgradeServer{journal};
    FakeUninstallService uninstall;
    FakeAppUpdateDelegate updateDelegate{journal};
    FakeWindowRegistry registry;
    // Must follow `registry`, whose reference it keeps and whose list it edits.
    FakePresenter presenter{journal, registry};
    FakeQuitConfirmer confirmer{journal};
    FakeStatusItemHost statusItem{journal};
    // Set before makeDelegate() to drive real windows or a real status item.
    app::WindowRegistry* registryOverride = nullptr;
    app::WindowPresenter* presenterOverride = nullptr;
    app::StatusItemHost* statusItemOverride = nullptr;
    // The status menu's texts; none: English.
    const app::Localizer* localizerOverride = nullptr;
    // A start by the session at login (`--autostart`).
    bool startedAtLogin = false;
    AnsweringInstallerProbe installer{clock};
    FakeAppUpdater* updaterFake = nullptr;
    bool alwaysOnWorks = true;
    std::unique_ptr<app::Localizer> localizer;
    std::unique_ptr<app::NotificationManager> notifications;
    std::unique_ptr<app::DeepLinkRouter> router;
    std::unique_ptr<app::ExpertModeManager> expert;
    std::unique_ptr<app::ExtensionHealthChecker> health;
    app::AppEnvironment environment;
    // Declared after the services and fakes above, so it is destroyed before them; the AppState,
    // clock and journal belong to the base classes and outlive it too.
    std::unique_ptr<app::AppDelegate> delegate;
    app::TaskScope scope;
};

}  // namespace ferrow::test
