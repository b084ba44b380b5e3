#include <gtest/gtest.h>

#include <QCloseEvent>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <QColor>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/lifecycle/FeedAppUpdater.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/SavedWindowFrame.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/core/shell/WindowTracker.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/insights/InsightModels.h"
#include "app/ui/shell/QuickAppWindows.h"
#include "screens/PageFixtures.h"
#include "support/AppStateHarness.h"
#include "support/DelegateHarness.h"
#include "support/DrawnArea.h"
#include "support/EventLoop.h"

using namespace ferrow::app;
using ferrow::test::spinUntil;
namespace Keys = ferrow::app::PreferenceKeys;
using namespace std::chrono_literals;

namespace {

// The windows over the control world's preferences and clock, no services.
struct Windows : ferrow::test::AppStateHarness {
    Palette palette{nullptr};
    std::unique_ptr<QuickAppWindows> windows;
    AppEnvironment environment;

    Windows() {
        AppFonts::install();
        Palette::setShared(&palette);
        open();
    }
    ~Windows() {
        windows.reset();
        Palette::setShared(nullptr);
    }
    void open() {
        QuickAppWindows::Options options;
        options.preferences = prefs.preferences.get();
        options.scheduler = &clock;
        windows = std::make_unique<QuickAppWindows>(options, log.logger);
    }
    std::unique_ptr<StartupCheckManager> startupManager() {
        StartupCheckManager::Services s{*extensions, *dns, *appProxy, *prefs.preferences, clock, {}, {}, {}};
        return std::make_unique<StartupCheckManager>(s, log.logger);
    }
    // A close as the window manager sends it; whether the window stays.
    static bool refusesClose(QWindow* window) {
        window->close();
        QCoreApplication::processEvents();
        return window->isVisible();
    }
};

// The delegate over the real windows on a healthy system, with a status
// item (a desktop with a tray) unless `tray` is false.
struct DelegateWindows : ferrow::test::DelegateHarness {
    Palette palette{nullptr};
    std::unique_ptr<QuickAppWindows> windows;
    std::vector<ActivationPolicy> policies;

    // `mainWindowAtLaunch`: the main window opens before the launch's
    // delayed steps run (a link on the command line); its frames, as they
    // reach the main thread, go into the journal as "main.frameSwapped".
    explicit DelegateWindows(bool setUp, bool mainWindowAtLaunch = false, bool tray = true) {
        AppFonts::install();
        Palette::setShared(&palette);
        setHealthy();
        settle();
        if (setUp) setPreference(Keys::hasCompletedSetup, true);
        QuickAppWindows::Options options;
        options.preferences = prefs.preferences.get();
        options.scheduler = &clock;
        windows = std::make_unique<QuickAppWindows>(options, log.logger);
        registryOverride = windows.get();
        presenterOverride = windows.get();
        makeDelegate(tray).applicationDidFinishLaunching();
        if (mainWindowAtLaunch) {
            delegate->openMainView();
            QObject::connect(
                windows->mainWindow(), &QQuickWindow::frameSwapped, windows.get(),
                [this] { journal.push_back("main.frameSwapped"); }, Qt::QueuedConnection);
        }
        clock.advance(0ms);
        settle();
        QObject::connect(delegate.get(), &AppDelegate::activationPolicyChanged, delegate.get(),
                         [this] { policies.push_back(delegate->activationPolicy()); });
    }
    ~DelegateWindows() {
        delegate.reset();
        windows.reset();
        Palette::setShared(nullptr);
    }
    // The wizard runs to its end and its window reports it finished.
    void completeWizard() {
        StartupCheckManager* manager = delegate->startupCheckManager();
        ASSERT_NE(manager, nullptr);
        QQuickWindow* startup = windows->startupWindow();
        ASSERT_NE(startup, nullptr);
        scope.spawn(manager->completeOnboarding());
        finishInitialisation();
        QMetaObject::invokeMethod(startup, "finished");
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(WindowsTest, StartupWindowRefusesToCloseUntilSetUpIsDoneAndIsShownOnce) {
    Windows w;
    auto manager = w.startupManager();
    w.windows->showStartupWindow(*manager, false, w.environment, {});
    QQuickWindow* startup = w.windows->startupWindow();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->objectName(), "startup");
    EXPECT_EQ(startup->size(), QSize(540, 600));
    EXPECT_TRUE(startup->isVisible());
    EXPECT_TRUE(Windows::refusesClose(startup));

    // Shown again: the one window is raised, no second one.
    w.windows->showStartupWindow(*manager, false, w.environment, {});
    EXPECT_EQ(w.windows->startupWindow(), startup);
    int startupWindows = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) startupWindows += window->objectName() == "startup";
    EXPECT_EQ(startupWindows, 1);

    w.windows->setStartupWindowClosable(true);
    EXPECT_FALSE(Windows::refusesClose(startup));
}

// A window manager that shows a close button all the same: a refused close
// says in the window why it stays and how to quit, by the tray icon's menu;
// without a tray the refusal asks to quit (the application's quit question)
// and the note says so. Once closable, no note.
TEST(WindowsTest, ARefusedCloseSaysWhyTheWindowStaysAndHowToQuit) {
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        Windows w;
        int quitQuestions = 0;
        QuickAppWindows::Options options;
        options.preferences = w.prefs.preferences.get();
        options.scheduler = &w.clock;
        options.withTray = tray;
        options.startupCloseRefused = [&quitQuestions, tray] {
            if (!tray) ++quitQuestions;
        };
        w.windows = std::make_unique<QuickAppWindows>(options, w.log.logger);
        auto manager = w.startupManager();
        w.windows->showStartupWindow(*manager, false, w.environment, {});
        QQuickWindow* startup = w.windows->startupWindow();
        ASSERT_NE(startup, nullptr);
        // Items hang in the visual tree.
        auto item = [startup](const QString& name) -> QQuickItem* {
            QList<QQuickItem*> items{startup->contentItem()};
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (items[i]->objectName() == name) return items[i];
                items.append(items[i]->childItems());
            }
            return nullptr;
        };
        auto note = [&item] {
            QQuickItem* box = item(QStringLiteral("closeNote"));
            QQuickItem* text = item(QStringLiteral("closeNoteText"));
            return box && text && box->isVisible() ? text->property("text").toString() : QString();
        };
        EXPECT_EQ(note(), "") << "nothing to say before a close";
        EXPECT_TRUE(Windows::refusesClose(startup));
        const QString said = note();
        EXPECT_TRUE(said.startsWith("This window stays open until Ferrow's set-up is complete.")) << said.toStdString();
        EXPECT_EQ(said.contains("\"Quit Ferrow\" in the menu of its tray icon"), tray) << said.toStdString();
        EXPECT_EQ(said.contains("closing it asks whether to quit Ferrow"), !tray) << said.toStdString();
        EXPECT_EQ(quitQuestions, tray ? 0 : 1);
        EXPECT_TRUE(w.log.contains("The set-up window stays open until the set-up is complete"));
        // The note leaves the step's buttons in the window.
        QQuickItem* actions = item(QStringLiteral("actionArea"));
        ASSERT_NE(actions, nullptr);
        EXPECT_LE(actions->mapToScene(QPointF(0, actions->height())).y(), startup->height());
        w.windows->setStartupWindowClosable(true);
        EXPECT_EQ(note(), "");
        EXPECT_FALSE(Windows::refusesClose(startup));
    }
}

// The window starts its manager and draws the step it finds: the welcome
// card first, then the first unmet step; "Continue" reaches the manager.
TEST(WindowsTest, StartupWindowDrawsTheWizardsStepAndRunsItsButtons) {
    Windows w;
    auto manager = w.startupManager();
    w.windows->showStartupWindow(*manager, false, w.environment, {});
    QQuickWindow* startup = w.windows->startupWindow();
    ASSERT_NE(startup, nullptr);
    auto text = [&](const char* name) {
        QObject* item = startup->findChild<QObject*>(name);
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(text("stepTitle"), "Installation Complete");
    EXPECT_EQ(text("primaryButton"), "Continue");
    QObject* button = startup->findChild<QObject*>("primaryButton");
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(manager->currentStep(), StartupCheckManager::OnboardingStep::dnsProxyExtension);
    EXPECT_EQ(text("stepTitle"), "Enable DNS Proxy Extension");
    EXPECT_EQ(text("primaryButton"), "Enable DNS Proxy Extension");
    // Repeater items are found by their visual parents.
    std::function<QQuickItem*(QQuickItem*, const QString&)> item = [&](QQuickItem* from, const QString& name) {
        if (from->objectName() == name) return from;
        for (QQuickItem* child : from->childItems()) {
            if (QQuickItem* found = item(child, name)) return found;
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    // The indicator marks the page's step current, not done: circle 1 is
    // neither green nor drawn as the upcoming circle 2.
    QQuickItem* first = item(startup->contentItem(), "stepCircle1");
    QQuickItem* second = item(startup->contentItem(), "stepCircle2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->property("color").value<QColor>(), QColor("#1a6e2d"));  // the done green
    EXPECT_NE(first->property("color").value<QColor>(), second->property("color").value<QColor>());
}

// The update window shows the version found, and the download's progress
// only once it runs; showing it again raises the same window.
TEST(WindowsTest, UpdateWindowShowsTheVersionFoundAndIsShownOnce) {
    Windows w;
    FeedUpdateDelegate delegate({}, w.log.logger);
    ferrow::app::ManualClock clock;
    FeedAppUpdater updater({}, delegate, clock, w.log.logger);
    const ferrow::shared::UpdateFeed::Item item{"1.5.0", 42, "https://127.0.0.1/a.deb", 10, std::string(64, 'a')};
    delegate.didFindValidUpdate(item);
    w.windows->showUpdateWindow(&updater, &delegate);
    auto updateWindows = [] {
        std::vector<QWindow*> found;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() == "update") found.push_back(window);
        }
        return found;
    };
    ASSERT_EQ(updateWindows().size(), 1u);
    QWindow* window = updateWindows()[0];
    EXPECT_TRUE(window->isVisible());
    QObject* version = window->findChild<QObject*>("updateVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->property("text").toString(), "Version 1.5.0 is ready to install.");
    QObject* progress = window->findChild<QObject*>("updateProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->property("visible").toBool());
    delegate.willDownload(item);
    delegate.downloadProgressed(5, 10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress->property("visible").toBool());
    EXPECT_DOUBLE_EQ(progress->property("value").toDouble(), 0.5);

    w.windows->showUpdateWindow(&updater, &delegate);
    EXPECT_EQ(updateWindows().size(), 1u);
    w.windows.reset();
}

TEST(WindowsTest, MainWindowFrameIsKeptAndAFrameOnNoScreenLandsOnThePrimary) {
    Windows w;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    w.windows->showMainWindow(w.environment);
    QQuickWindow* main = w.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), "main");
    EXPECT_EQ(main->minimumSize(), QSize(640, 500));
    const QRect frame(area.left() + 10, area.top() + 20, 700, 520);
    main->setGeometry(frame);
    main->close();
    QCoreApplication::processEvents();
    const auto saved = SavedWindowFrame::fromJson(w.prefs.preferences->value("FerrowMainWindow"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, frame);

    // Reopened (a new start): at the saved frame.
    w.windows.reset();
    w.open();
    w.windows->showMainWindow(w.environment);
    EXPECT_EQ(w.windows->mainWindow()->geometry(), frame);

    // A frame far off every screen comes back onto the primary one.
    w.windows.reset();
    w.prefs.preferences->setObject("FerrowMainWindow", SavedWindowFrame::toJson(QRect(9000, 9000, 700, 520)));
    w.open();
    w.windows->showMainWindow(w.environment);
    EXPECT_TRUE(area.intersects(w.windows->mainWindow()->geometry()));
}

// The start-up's first frame waits for nothing it does not show: the
// popover asked for at launch is built once the main window has drawn (or
// when first shown), and the page of a window is built once.
TEST(WindowsTest, ThePopoverIsBuiltAfterTheMainWindowsFirstFrameAndThePageOnce) {
    Windows w;
    w.windows->buildPopover(w.environment);
    EXPECT_EQ(w.windows->popoverWindow(), nullptr);
    w.windows->showMainWindow(w.environment);
    QQuickWindow* main = w.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    QSignalSpy drawn(main, &QQuickWindow::frameSwapped);
    w.clock.advance(2s);
    if (drawn.isEmpty()) {
        EXPECT_EQ(w.windows->popoverWindow(), nullptr) << "built before the first frame";
    }
    ASSERT_TRUE(spinUntil([&] { return w.windows->popoverWindow() != nullptr; }));
    EXPECT_FALSE(drawn.isEmpty());
    EXPECT_FALSE(w.windows->isPopoverShown());

    std::function<QQuickItem*(QQuickItem*)> contentView = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == QLatin1String("contentView")) return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = contentView(child)) return found;
        }
        return nullptr;
    };
    QQuickItem* content = contentView(main->contentItem());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->property("pagesBuilt").toInt(), 1);
    w.windows->ensurePopover();
    QQuickItem* popoverContent = contentView(w.windows->popoverWindow()->contentItem());
    ASSERT_NE(popoverContent, nullptr);
    EXPECT_EQ(popoverContent->property("pagesBuilt").toInt(), 1);

    // Without a window waiting, the warm-up builds it; a click before that builds it at once.
    Windows tray;
    tray.windows->buildPopover(tray.environment);
    tray.clock.advance(2s);
    EXPECT_NE(tray.windows->popoverWindow(), nullptr);
    Windows click;
    click.windows->buildPopover(click.environment);
    click.windows->showPopover();
    ASSERT_NE(click.windows->popoverWindow(), nullptr);
    EXPECT_TRUE(click.windows->isPopoverShown());
}

// The main window's types loading ahead on the engine's loader thread: a
// main window asked for meanwhile is built at once, from the same types when
// it opens again, and the popover shares the engine.
// The launch's delayed work (the Wi-Fi detector, the start-up checks) waits
// for the first frame of a window opened at launch, then runs as before; a
// window hidden before it drew holds nothing up.
TEST(WindowsTest, StartupWorkRunsAfterTheFirstFrameOfAWindowOpenedAtLaunch) {
    using ferrow::test::journalContains;
    const std::string checks = "log: Running startup checks...";
    {
        DelegateWindows w(true, true);
        ASSERT_NE(w.windows->mainWindow(), nullptr);
        ASSERT_TRUE(spinUntil([&] { return journalContains(w.journal, checks); })) << w.log.all();
        auto at = [&](const std::string& entry) {
            return std::find(w.journal.begin(), w.journal.end(), entry) - w.journal.begin();
        };
        EXPECT_LT(at("main.frameSwapped"), at("wifi.recoverStaleTrustedNetworkFlag"));
        EXPECT_LT(at("main.frameSwapped"), at(checks));
        w.finishInitialisation();
        EXPECT_TRUE(journalContains(w.journal, "wifi.startMonitoring"));
        EXPECT_TRUE(w.log.contains("Extension health check passed")) << w.log.all();
    }

    ferrow::test::DelegateHarness hidden;
    Palette palette(nullptr);
    Palette::setShared(&palette);
    QuickAppWindows::Options options;
    options.preferences = hidden.prefs.preferences.get();
    options.scheduler = &hidden.clock;
    auto windows = std::make_unique<QuickAppWindows>(options, hidden.log.logger);
    hidden.registryOverride = windows.get();
    hidden.presenterOverride = windows.get();
    hidden.setHealthy();
    hidden.setPreference(Keys::hasCompletedSetup, true);
    hidden.makeDelegate().applicationDidFinishLaunching();
    hidden.delegate->openMainView();
    ASSERT_NE(windows->mainWindow(), nullptr);
    hidden.clock.advance(0ms);
    EXPECT_FALSE(journalContains(hidden.journal, checks)) << "ran before the main window drew";
    windows->mainWindow()->hide();
    EXPECT_TRUE(spinUntil([&] { return journalContains(hidden.journal, checks); }));
    hidden.delegate.reset();
    windows.reset();
    Palette::setShared(nullptr);
}

// Without a tray (GNOME's default) the user's start opens the main window
// once the launch has returned, and the launch's delayed work still waits for
// its first frame; a start at login opens none.
TEST(WindowsTest, WithoutATrayTheUsersStartOpensTheMainWindow) {
    using ferrow::test::journalContains;
    const std::string checks = "log: Running startup checks...";
    for (bool atLogin : {false, true}) {
        SCOPED_TRACE(atLogin ? "at login" : "by the user");
        ferrow::test::DelegateHarness h;
        Palette palette(nullptr);
        Palette::setShared(&palette);
        QuickAppWindows::Options options;
        options.preferences = h.prefs.preferences.get();
        options.scheduler = &h.clock;
        auto windows = std::make_unique<QuickAppWindows>(options, h.log.logger);
        h.registryOverride = windows.get();
        h.presenterOverride = windows.get();
        h.setHealthy();
        h.setPreference(Keys::hasCompletedSetup, true);
        h.startedAtLogin = atLogin;
        h.makeDelegate(false).applicationDidFinishLaunching();
        EXPECT_EQ(windows->mainWindow(), nullptr) << "opened inside the launch handler";
        h.clock.advance(0ms);
        if (atLogin) {
            EXPECT_TRUE(spinUntil([&] { return journalContains(h.journal, checks); }));
            EXPECT_EQ(windows->mainWindow(), nullptr);
            EXPECT_EQ(h.delegate->activationPolicy(), ActivationPolicy::accessory);
            EXPECT_TRUE(journalContains(
                h.journal, "log: No status item, started at login: no window until Ferrow is started again"));
        } else {
            QQuickWindow* main = windows->mainWindow();
            ASSERT_NE(main, nullptr);
            EXPECT_TRUE(main->isVisible());
            EXPECT_EQ(h.delegate->activationPolicy(), ActivationPolicy::regular);
            EXPECT_TRUE(journalContains(h.journal, "log: No status item: opening the main window"));
            QSignalSpy drawn(main, &QQuickWindow::frameSwapped);
            EXPECT_FALSE(journalContains(h.journal, checks)) << "ran before the main window drew";
            EXPECT_TRUE(spinUntil([&] { return journalContains(h.journal, checks); }));
            EXPECT_FALSE(drawn.isEmpty());
        }
        h.finishInitialisation();
        h.delegate.reset();
        windows.reset();
        Palette::setShared(nullptr);
    }
}

// Without a tray nothing is left to reach Ferrow by once its window has
// closed: it quits as the menu's Quit would (quit protection asks first, and
// its Cancel brings the window back); where it may not quit (the parental
// lock, always-on mode) a notification says that it still runs and how to
// open or quit it. With a tray nothing changes.
TEST(WindowsTest, WithoutATrayClosingTheLastWindowQuitsOrSaysWhereFerrowWent) {
    using ferrow::test::journalContains;
    enum class Then { quits, asks, noticeLocked, noticeAlwaysOn, nothing };
    struct Case {
        const char* name;
        bool tray;
        std::optional<bool> quitProtection;  // none: never set (on)
        bool locked;
        bool alwaysOn;
        Then then;
    };
    const Case cases[] = {
        {"no tray", false, false, false, false, Then::quits},
        {"no tray, quit protection", false, std::nullopt, false, false, Then::asks},
        {"no tray, locked", false, false, true, false, Then::noticeLocked},
        {"no tray, always-on", false, std::nullopt, false, true, Then::noticeAlwaysOn},
        {"tray", true, std::nullopt, false, false, Then::nothing},
        {"tray, no quit protection", true, false, false, false, Then::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelegateWindows w(true, false, c.tray);
        if (c.quitProtection) w.setPreference(Keys::quitProtectionEnabled, *c.quitProtection);
        w.setPreference(Keys::alwaysOnEnabled, c.alwaysOn);
        w.lock.set(c.locked, c.locked);
        auto closeMainWindow = [&] {
            // Without a tray the user's start opened it already.
            w.delegate->openMainView();
            QPointer<QQuickWindow> main = w.windows->mainWindow();
            ASSERT_NE(main, nullptr);
            main->close();
            ASSERT_TRUE(spinUntil([&] { return main.isNull(); }));
            w.clock.advance(WindowTracker::mainWindowSettleDelay);
            QCoreApplication::processEvents();
        };
        closeMainWindow();
        EXPECT_EQ(w.delegate->activationPolicy(), ActivationPolicy::accessory);
        EXPECT_EQ(journalContains(w.journal, "exit"), c.then == Then::quits);
        EXPECT_EQ(journalContains(w.journal, "confirmer.ask"), c.then == Then::asks);
        const bool notice = c.then == Then::noticeLocked || c.then == Then::noticeAlwaysOn;
        ASSERT_EQ(w.sink.added.size(), notice ? 1u : 0u);
        if (notice) {
            EXPECT_EQ(w.sink.added[0].title, "Ferrow is still running");
            EXPECT_TRUE(w.sink.added[0].body.startsWith(c.then == Then::noticeLocked ? "Parental controls are locked"
                                                                                      : "Always-On Mode keeps"))
                << w.sink.added[0].body.toStdString();
            EXPECT_TRUE(w.sink.added[0].body.contains("Start Ferrow again to open its window"));
            EXPECT_FALSE(w.delegate->isTerminated());
        }
        if (c.then == Then::asks) {
            // Cancel: the window is all there is, so it opens again.
            ASSERT_TRUE(w.confirmer.pending);
            std::exchange(w.confirmer.pending, nullptr)(false);
            ASSERT_NE(w.windows->mainWindow(), nullptr);
            EXPECT_TRUE(w.windows->mainWindow()->isVisible());
            EXPECT_FALSE(journalContains(w.journal, "exit"));
            // Closed again and confirmed: Ferrow quits.
            closeMainWindow();
            ASSERT_TRUE(w.confirmer.pending);
            std::exchange(w.confirmer.pending, nullptr)(true);
            EXPECT_TRUE(journalContains(w.journal, "exit"));
        }
        EXPECT_EQ(w.delegate->isTerminated(), c.then == Then::quits || c.then == Then::asks);
        w.finishInitialisation();
    }
}

TEST(WindowsTest, AMainWindowAskedForWhileItsTypesLoadAheadIsBuiltAtOnce) {
    Windows w;
    QuickAppWindows::Options options;
    options.preferences = w.prefs.preferences.get();
    options.scheduler = &w.clock;
    options.engine = QuickAppWindows::loadingEngine();
    QPointer<QQmlEngine> engine(options.engine.get());
    w.windows = std::make_unique<QuickAppWindows>(options, w.log.logger);
    options.engine.reset();

    w.windows->showMainWindow(w.environment);
    QPointer<QQuickWindow> main = w.windows->mainWindow();
    ASSERT_NE(main, nullptr) << w.log.all();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(qmlEngine(main->contentItem()), engine.data());
    EXPECT_TRUE(engine->findChildren<QQmlComponent*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        << "what loaded ahead is kept past the window";
    QSignalSpy drawn(main, &QQuickWindow::frameSwapped);
    ASSERT_TRUE(spinUntil([&] { return !drawn.isEmpty(); }));

    main->close();
    ASSERT_TRUE(spinUntil([&] { return main.isNull(); }));
    w.windows->showMainWindow(w.environment);
    ASSERT_NE(w.windows->mainWindow(), nullptr);
    w.windows->buildPopover(w.environment);
    w.windows->ensurePopover();
    ASSERT_NE(w.windows->popoverWindow(), nullptr);
    EXPECT_EQ(qmlEngine(w.windows->popoverWindow()->contentItem()), engine.data());
    EXPECT_FALSE(w.log.contains("could not be loaded")) << w.log.all();

    // Windows that never build one drop what loaded ahead with the engine.
    QuickAppWindows::Options unused = options;
    unused.engine = QuickAppWindows::loadingEngine();
    QPointer<QQmlEngine> unusedEngine(unused.engine.get());
    auto idle = std::make_unique<QuickAppWindows>(unused, w.log.logger);
    unused.engine.reset();
    idle.reset();
    EXPECT_TRUE(unusedEngine.isNull());
}

// Activation elsewhere closes the popover, except while it is held open.
TEST(WindowsTest, ActivationElsewhereClosesThePopoverUnlessItIsHeldOpen) {
    Windows w;
    w.windows->buildPopover(w.environment);
    w.windows->closePopoverOnFocusLoss();
    w.windows->showMainWindow(w.environment);
    QQuickWindow* main = w.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    auto activate = [&](QWindow* window) {
        window->requestActivate();
        return spinUntil([&] { return QGuiApplication::focusWindow() == window; });
    };

    w.windows->holdPopoverOpen(true);
    w.windows->showPopover();
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == w.windows->popoverWindow(); }));
    ASSERT_TRUE(activate(main));
    EXPECT_TRUE(w.windows->isPopoverShown()) << "held open";

    w.windows->holdPopoverOpen(false);
    w.windows->showPopover();
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == w.windows->popoverWindow(); }));
    ASSERT_TRUE(activate(main));
    EXPECT_FALSE(w.windows->isPopoverShown());
}

// The popover is the status-bar window: it never keeps the application in
// the regular mode once the main window has closed.
TEST(WindowsTest, ThePopoverIsListedAsTheStatusBarWindow) {
    Windows w;
    w.windows->buildPopover(w.environment);
    w.windows->holdPopoverOpen(true);
    w.windows->showPopover();
    ASSERT_TRUE(spinUntil([&] { return w.windows->isPopoverShown(); }));
    int popovers = 0;
    for (const WindowSnapshot& window : w.windows->windows()) {
        EXPECT_EQ(window.statusBar, window.objectName == QLatin1String("popover")) << window.objectName.toStdString();
        if (window.statusBar) {
            ++popovers;
            EXPECT_TRUE(window.visible);
        }
    }
    EXPECT_EQ(popovers, 1);

    std::vector<ActivationPolicy> policies;
    WindowTracker tracker(*w.windows, w.clock, {[&](ActivationPolicy policy) { policies.push_back(policy); }, {}, {}},
                          w.log.logger);
    tracker.observeMainWindowClose();
    emit w.windows->windowWillClose(QStringLiteral("main"));
    w.clock.advance(WindowTracker::mainWindowSettleDelay);
    EXPECT_EQ(policies, std::vector<ActivationPolicy>{ActivationPolicy::accessory}) << w.log.all();
    w.windows->holdPopoverOpen(false);
}

TEST(WindowsTest, MinimisingStopsAnimationsAndIsReported) {
    Windows w;
    w.windows->showMainWindow(w.environment);
    QSignalSpy minimized(w.windows.get(), &QuickAppWindows::mainWindowMinimizedChanged);
    SurfaceModel* surface = w.windows->windowSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->animationsRunning());
    w.windows->mainWindow()->showMinimized();
    ASSERT_TRUE(spinUntil([&] { return minimized.count() == 1; }));
    EXPECT_TRUE(minimized.at(0).at(0).toBool());
    EXPECT_FALSE(surface->animationsRunning());
    w.windows->showMainWindow(w.environment);
    ASSERT_TRUE(spinUntil([&] { return minimized.count() == 2; }));
    EXPECT_TRUE(surface->animationsRunning());
}

TEST(WindowsTest, FinishingTheWizardRunsTheCompletionAndAllowsClosing) {
    Windows w;
    auto manager = w.startupManager();
    int completions = 0;
    w.windows->showStartupWindow(*manager, false, w.environment, [&] { ++completions; });
    QQuickWindow* startup = w.windows->startupWindow();
    ASSERT_NE(startup, nullptr);
    QMetaObject::invokeMethod(startup, "finished");
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(Windows::refusesClose(startup));
}

// A fresh install's wizard finishes: back to the status item alone, then
// the main window opens on the account page with the registration pending.
TEST(WindowsTest, FreshInstallCompletionOpensTheMainWindowForRegistration) {
    DelegateWindows w(false);
    ASSERT_TRUE(w.windows->hasStartupWindow());
    EXPECT_FALSE(w.windows->hasMainWindow());
    w.completeWizard();
    EXPECT_FALSE(w.windows->hasStartupWindow());
    EXPECT_EQ(w.policies, (std::vector{ActivationPolicy::accessory, ActivationPolicy::regular}));
    ASSERT_NE(w.windows->mainWindow(), nullptr);
    EXPECT_TRUE(w.windows->mainWindow()->isVisible());
    EXPECT_EQ(w.router->pendingDestination().kind, DeepLinkDestination::Kind::registration);
    EXPECT_EQ(w.windows->windowSurface()->selectedTab(), "account");
}

// The repair wizard finishes: its window closes, the activation policy
// stays, and neither the main window nor the registration opens.
TEST(WindowsTest, RepairCompletionOpensNoRegistration) {
    DelegateWindows w(true);
    EXPECT_FALSE(w.windows->hasStartupWindow());
    w.delegate->openRepairWindow();
    ASSERT_TRUE(w.windows->hasStartupWindow());
    EXPECT_TRUE(w.windows->startupWindow()->property("closable").toBool());
    ASSERT_TRUE(w.delegate->startupCheckManager()->isRepairMode());
    w.policies.clear();
    w.completeWizard();
    EXPECT_FALSE(w.windows->hasStartupWindow());
    EXPECT_TRUE(w.policies.empty());
    EXPECT_FALSE(w.windows->hasMainWindow());
    EXPECT_EQ(w.router->pendingDestination().kind, DeepLinkDestination::Kind::none);
}

// A closed main window goes (its frame saved first); the next opening builds
// a fresh window, with fresh pages, at that frame, and says so in the log.
TEST(WindowsTest, AClosedMainWindowIsReleasedAndReopensAfreshAtItsFrame) {
    DelegateWindows w(true);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    w.delegate->openMainView();
    QPointer<QQuickWindow> first = w.windows->mainWindow();
    ASSERT_NE(first, nullptr);
    // State of this opening: a page of its own and a mark on the window.
    w.windows->windowSurface()->select(QStringLiteral("settings"));
    // Pages hang in the visual tree (a Loader's item).
    auto findItem = [](QQuickItem* root, const QString& name) -> QQuickItem* {
        QList<QQuickItem*> items{root};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == name) return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    };
    QPointer<QQuickItem> page;
    ASSERT_TRUE(spinUntil([&] {
        page = findItem(first->contentItem(), QStringLiteral("settingsScreen"));
        return page != nullptr;
    }));
    first->setProperty("openedBefore", true);
    const QRect frame(area.left() + 30, area.top() + 40, 720, 540);
    first->setGeometry(frame);

    first->close();
    ASSERT_TRUE(spinUntil([&] { return first.isNull() && page.isNull(); })) << "the closed window stays";
    EXPECT_FALSE(w.windows->hasMainWindow());
    const auto saved = SavedWindowFrame::fromJson(w.prefs.preferences->value("FerrowMainWindow"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, frame);

    w.delegate->openMainView();
    QQuickWindow* second = w.windows->mainWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(second->property("openedBefore").isValid());
    EXPECT_EQ(second->geometry(), frame);
    EXPECT_EQ(std::count(w.journal.begin(), w.journal.end(), "log: Main window opened"), 2);

    // Shown again while open, it is the same window.
    w.delegate->openMainView();
    EXPECT_EQ(w.windows->mainWindow(), second);
    EXPECT_EQ(std::count(w.journal.begin(), w.journal.end(), "log: Main window opened"), 2);
    // The launch's checks run to their end.
    w.finishInitialisation();
}

// The Activity page of a main window closed (as a click on the tray icon
// closes it) and built again by "Open Ferrow", at the default and the
// smallest size: the chart's title and its legend never overlap.
TEST(WindowsTest, TheActivityTitleAndLegendStayApartInAMainWindowBuiltAgain) {
    ferrow::screens::PageFixtures fixtures;
    InsightModels models(nullptr);
    models.setMakers(fixtures.insightMakers());
    InsightModels::setShared(&models);
    {
        DelegateWindows w(true);
        auto find = [](QQuickWindow* window, const QString& name) -> QQuickItem* {
            QList<QQuickItem*> items{window->contentItem()};
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (items[i]->objectName() == name && items[i]->isVisible()) return items[i];
                items.append(items[i]->childItems());
            }
            return nullptr;
        };
        // Title and legend, once drawn; false when they are not there.
        auto apart = [&](QQuickWindow* window, const char* when) {
            SCOPED_TRACE(when);
            QQuickItem* title = nullptr;
            QQuickItem* legend = nullptr;
            EXPECT_TRUE(spinUntil([&] {
                title = find(window, QStringLiteral("hourlyTitle"));
                legend = find(window, QStringLiteral("hourlyLegend"));
                return title && legend && legend->width() > 0;
            }));
            if (!title || !legend) return;
            window->grabWindow();  // laid out and drawn
            const QRectF titleArea = ferrow::test::drawnArea(title);
            const QRectF legendArea = ferrow::test::drawnArea(legend);
            EXPECT_FALSE(titleArea.isEmpty());
            EXPECT_FALSE(legendArea.isEmpty());
            EXPECT_FALSE(titleArea.intersects(legendArea))
                << "title " << titleArea.x() << "," << titleArea.y() << " " << titleArea.width() << "x"
                << titleArea.height() << ", legend " << legendArea.x() << "," << legendArea.y() << " "
                << legendArea.width() << "x" << legendArea.height();
            EXPECT_LE(legendArea.right(), window->width());
            EXPECT_GE(titleArea.left(), 0);
        };
        w.delegate->openMainView();
        QPointer<QQuickWindow> first = w.windows->mainWindow();
        ASSERT_NE(first, nullptr);
        w.windows->windowSurface()->select(QStringLiteral("statistics"));
        apart(first, "first opening");

        // The icon's click closes it, "Open Ferrow" builds it again.
        w.delegate->togglePopover();
        ASSERT_TRUE(spinUntil([&] { return first.isNull(); })) << "the closed window stays";
        w.delegate->openMainView();
        QQuickWindow* second = w.windows->mainWindow();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(w.windows->windowSurface()->selectedTab(), "statistics");
        apart(second, "built again");
        second->resize(640, 500);
        apart(second, "smallest size");
        w.finishInitialisation();
    }
    InsightModels::setShared(nullptr);
}
