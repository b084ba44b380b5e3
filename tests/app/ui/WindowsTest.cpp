/*
 * Drives the real window owner through the startup, main and popover windows and checks what stays
 * open, what is saved and what is signalled. The helper struct joins the state harness, the shared
 * palette and the window owner, and lets a test destroy and reopen the owner over the same
 * preferences to act out a new start. Closing, minimising and focus reach the app through the
 * event loop, so tests process events or spin until the effect is seen. The popover's size and
 * place are also checked as plain arithmetic, without a window.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include "app/core/AppEnvironment.h"
#include "app/core/PopoverGeometry.h"
#include "app/core/SavedWindowFrame.h"
#include "app/core/StartupCheckManager.h"
#include "app/core/SurfaceModel.h"
#include "app/ui/AppFonts.h"
#include "app/ui/Palette.h"
#include "app/ui/QuickAppWindows.h"
#include "support/AppStateHarness.h"
#include "support/EventLoop.h"

using namespace ferrow::app;
using ferrow::test::spinUntil;

namespace {

// The windows over the control world's preferences and clock, no services.
struct Windows : ferrow::test::AppStateHarness {
    // Declared before the windows that draw with it, so it is also destroyed after them.
    Palette palette{nullptr};
    // Held by pointer so that a test can end one run and start another while preferences and clock
    // live on.
    std::unique_ptr<QuickAppWindows> windows;
    AppEnvironment environment;

    Windows() {
        AppFonts::install();
        // The shared palette is set before open(), so it is there for whatever the window owner
        // loads.
        Palette::setShared(&palette);
        open();
    }
    ~Windows() {
        // The windows go while the shared palette is still set; only then is the pointer cleared,
        // before the palette member itself is destroyed.
        windows.reset();
        Palette::setShared(nullptr);
    }
    // The new owner is built before the assignment frees an old one. A test that reopens therefore
    // resets first, or two owners would be alive on the same preferences.
    void open() {
        QuickAppWindows::Options options;
        options.preferences = prefs.preferences.get();
        options.scheduler = &clock;
        windows = std::make_unique<QuickAppWindows>(options, log.logger);
    }
    // The manager is built over the harness's own services, so it must not be used after this
    // struct is gone.
    std::unique_ptr<StartupCheckManager> startupManager() {
        StartupCheckManager::Services s{*extensions, *dns, *appProxy, wifi, *prefs.preferences, clock,
                                        {}, {}, QUrl(), {}};
        return std::make_unique<StartupCheckManager>(s, log.logger);
    }
    // A close as the window manager sends it; whether the window stays.
    static bool refusesClose(QWindow* window) {
        // close() sends a close event; a window that ignores it stays visible. The window is read
        // again after the event pass, so it has to outlive its own closing.
        window->close();
        QCoreApplication::processEvents();
        return window->isVisible();
    }
};

}  // namespace

TEST(WindowsTest, StartupWindowRefusesToCloseUntilSetUpIsDoneAndIsShownOnce) {
    Windows w;
    auto manager = w.startupManager();
    // The last argument is the completion callback, left empty as this test never finishes the
    // wizard.
    w.windows->showStartupWindow(*manager, false, w.environment, {});
    QQuickWindow* startup = w.windows->startupWindow();
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->objectName(), "startup");
    EXPECT_EQ(startup->size(), QSize(600, 700));
    EXPECT_TRUE(startup->isVisible());
    EXPECT_TRUE(Windows::refusesClose(startup));

    // Shown again: the one window is raised, no second one.
    w.windows->showStartupWindow(*manager, false, w.environment, {});
    EXPECT_EQ(w.windows->startupWindow(), startup);
    int startupWindows = 0;
    // The comparison adds 0 or 1 for each top-level window, so the sum is the number of startup
    // windows.
    for (QWindow* window : QGuiApplication::topLevelWindows()) startupWindows += window->objectName() == "startup";
    EXPECT_EQ(startupWindows, 1);

    w.windows->setStartupWindowClosable(true);
    EXPECT_FALSE(Windows::refusesClose(startup));
}

TEST(WindowsTest, MainWindowFrameIsKeptAndAFrameOnNoScreenLandsOnThePrimary) {
    Windows w;
    // The test frame is placed relative to the available area, so it is on screen whatever the
    // screen's size or panels.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    w.windows->showMainWindow(w.environment);
    QQuickWindow* main = w.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), "main");
    EXPECT_EQ(main->minimumSize(), QSize(640, 500));
    // 700 x 520 is above the minimum of 640 x 500, so the minimum cannot alter the frame and it
    // must come back exactly.
    const QRect frame(area.left() + 10, area.top() + 20, 700, 520);
    main->setGeometry(frame);
    main->close();
    QCoreApplication::processEvents();
    const auto saved = SavedWindowFrame::fromJson(w.prefs.preferences->value("FerrowMainWindow"));
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, frame);

    // Reopened (a new start): at the saved frame.
    w.windows.reset();
    w.open();
    w.windows->showMainWindow(w.environment);
    EXPECT_EQ(w.windows->mainWindow()->geometry(), frame);

    // A frame far off every screen comes back onto the primary one.
    w.windows.reset();
    // Written between the end of one owner and the start of the next, so that no closing window
    // overwrites it.
    w.prefs.preferences->setObject("FerrowMainWindow", SavedWindowFrame::toJson(QRect(9000, 9000, 700, 520)));
    w.open();
    w.windows->showMainWindow(w.environment);
    // Only an overlap with the primary screen is asked for; the exact landing place is left open.
    EXPECT_TRUE(area.intersects(w.windows->mainWindow()->geometry()));
}

TEST(WindowsTest, MinimisingStopsAnimationsAndIsReported) {
    Windows w;
    w.windows->showMainWindow(w.environment);
    // Created after the window is first shown, so the counts below cover just the minimise and the
    // restore.
    QSignalSpy minimized(w.windows.get(), &QuickAppWindows::mainWindowMinimizedChanged);
    SurfaceModel* surface = w.windows->windowSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->animationsRunning());
    w.windows->mainWindow()->showMinimized();
    // The platform reports the new window state through the event loop, hence the wait. The fatal
    // form also guards the read of the first recorded signal.
    ASSERT_TRUE(spinUntil([&] { return minimized.count() == 1; }));
    EXPECT_TRUE(minimized.at(0).at(0).toBool());
    EXPECT_FALSE(surface->animationsRunning());
    // The same call that opened the window brings it back from its minimised state, which gives
    // the second signal.
    w.windows->showMainWindow(w.environment);
    ASSERT_TRUE(spinUntil([&] { return minimized.count() == 2; }));
    EXPECT_TRUE(surface->animationsRunning());
}

TEST(StatusItemTest, PopoverSizeAndPlace) {
    // The height follows the area, 900 - 20 = 880, at a fixed width of 480. Without an area it
    // falls back to 780.
    EXPECT_EQ(PopoverGeometry::size(QRect(0, 0, 1440, 900)), QSize(480, 880));
    EXPECT_EQ(PopoverGeometry::size(std::nullopt), QSize(480, 780));
    // Top-right of the available area without a tray geometry.
    EXPECT_EQ(PopoverGeometry::position(QSize(480, 880), std::nullopt, QRect(0, 30, 1440, 900)), QPoint(960, 30));
    // Under a tray icon at the top, kept on screen.
    EXPECT_EQ(PopoverGeometry::position(QSize(480, 880), QRect(1400, 0, 24, 24), QRect(0, 30, 1440, 900)),
              QPoint(960, 30));
}

TEST(StatusItemTest, PopoverIsBuiltOnceAndClosesWhenActivationGoesElsewhere) {
    Windows w;
    w.windows->buildPopover(w.environment);
    QQuickWindow* popover = w.windows->popoverWindow();
    ASSERT_NE(popover, nullptr);
    w.windows->buildPopover(w.environment);
    EXPECT_EQ(w.windows->popoverWindow(), popover);
    QSignalSpy shown(w.windows.get(), &QuickAppWindows::popoverShownChanged);

    // Armed before the popover is shown; the loss of focus further down relies on it.
    w.windows->closePopoverOnFocusLoss();
    w.windows->showPopover();
    EXPECT_TRUE(w.windows->isPopoverShown());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(popover->size(), PopoverGeometry::size(area));
    EXPECT_EQ(popover->position(), PopoverGeometry::position(popover->size(), std::nullopt, area));
    // The popover must hold the focus first, since without it there would be no loss of focus to
    // close it.
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == popover; }));
    EXPECT_TRUE(w.windows->popoverSurface()->isShown());

    // Another window takes the activation: the popover closes.
    w.windows->showMainWindow(w.environment);
    ASSERT_TRUE(spinUntil([&] { return !w.windows->isPopoverShown(); }));
    EXPECT_FALSE(w.windows->popoverSurface()->isShown());
    // One signal for showing and one for closing; a third would mean that a single change was
    // announced twice.
    EXPECT_EQ(shown.count(), 2);

    // Shown and closed again by the second click.
    w.windows->showPopover();
    // A direct close takes effect at once, so no spinning is needed before the check.
    w.windows->closePopover();
    EXPECT_FALSE(w.windows->isPopoverShown());
}

TEST(WindowsTest, FinishingTheWizardRunsTheCompletionAndAllowsClosing) {
    Windows w;
    auto manager = w.startupManager();
    int completions = 0;
    w.windows->showStartupWindow(*manager, false, w.environment, [&] { ++completions; });
    QQuickWindow* startup = w.windows->startupWindow();
    ASSERT_NE(startup, nullptr);
    // Emits the window's signal by name. Sender and receiver share a thread, so the completion has
    // run when the call returns.
    QMetaObject::invokeMethod(startup, "finished");
    EXPECT_EQ(completions, 1);
    // Closing now works without a call to setStartupWindowClosable, so finishing itself must have
    // lifted the refusal.
    EXPECT_FALSE(Windows::refusesClose(startup));
}
