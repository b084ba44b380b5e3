#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/shell/ActivityCoordinator.h"
#include "app/core/shell/PopoverGeometry.h"
#include "app/core/shell/StatusMenuModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/shell/QuickAppWindows.h"
#include "app/ui/shell/TrayStatusItemHost.h"
#include "support/ColorChecks.h"
#include "support/DelegateHarness.h"
#include "support/EventLoop.h"
#include "support/GermanTexts.h"

using namespace ferrow::app;
using ferrow::test::spinUntil;
namespace Keys = ferrow::app::PreferenceKeys;

namespace {

// The delegate with the real tray host and the real windows, on a fake
// screen whose available area the test sets.
struct StatusItem : ferrow::test::DelegateHarness {
    Palette palette{nullptr};
    // The fake screen's available area; none: no screen.
    std::optional<QRect> screen = QRect(0, 0, 1440, 900);
    std::unique_ptr<QuickAppWindows> windows;
    std::unique_ptr<TrayStatusItemHost> tray;

    explicit StatusItem(bool setUp, const Localizer* texts = nullptr) {
        localizerOverride = texts;
        AppFonts::install();
        Palette::setShared(&palette);
        setHealthy();
        settle();
        setPreference(Keys::hasCompletedSetup, setUp);
        QuickAppWindows::Options options;
        options.preferences = prefs.preferences.get();
        options.scheduler = &clock;
        options.availableArea = [this] { return screen; };
        options.trayIconGeometry = [this] { return tray->geometry(); };
        windows = std::make_unique<QuickAppWindows>(options, log.logger);
        tray = std::make_unique<TrayStatusItemHost>();
        registryOverride = windows.get();
        presenterOverride = windows.get();
        statusItemOverride = tray.get();
        makeDelegate().applicationDidFinishLaunching();
        // The launch's checks run to their end.
        finishInitialisation();
        // As the application wires it: the popover closing by itself moves the tier.
        QObject::connect(windows.get(), &QuickAppWindows::popoverShownChanged, windows.get(), [this](bool shown) {
            if (ActivityCoordinator* activity = delegate ? delegate->activity() : nullptr) {
                activity->setPopoverShowing(shown);
                activity->recomputeTier();
            }
        });
    }
    ~StatusItem() {
        delegate.reset();
        windows.reset();
        tray.reset();
        Palette::setShared(nullptr);
    }
    // A click on the tray icon as the desktop reports it.
    void click(QSystemTrayIcon::ActivationReason reason) {
        QSystemTrayIcon* icon = tray->findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        emit icon->activated(reason);
        QCoreApplication::processEvents();
    }
    QMenu* trayMenu() const {
        QSystemTrayIcon* icon = tray->findChild<QSystemTrayIcon*>();
        return icon ? icon->contextMenu() : nullptr;
    }
    bool popoverShowing() const { return delegate->activity() && delegate->activity()->isPopoverShowing(); }
};

}  // namespace

TEST(StatusItemTest, PopoverSizeAndPlace) {
    EXPECT_EQ(PopoverGeometry::size(QRect(0, 0, 1440, 900)), QSize(480, 880));
    EXPECT_EQ(PopoverGeometry::size(std::nullopt), QSize(480, 780));
    // Top-right of the available area without a tray geometry.
    EXPECT_EQ(PopoverGeometry::position(QSize(480, 880), std::nullopt, QRect(0, 30, 1440, 900)), QPoint(960, 30));
    // Under a tray icon at the top, kept on screen.
    EXPECT_EQ(PopoverGeometry::position(QSize(480, 880), QRect(1400, 0, 24, 24), QRect(0, 30, 1440, 900)),
              QPoint(960, 30));

    // A StatusNotifierItem tray tells no geometry: the icon is where it was
    // clicked, and the popover opens beside the panel that holds it.
    struct Case {
        const char* panel;
        QPoint click;
        QRect available;  // the screen less the panel
        QPoint topLeft;
    };
    const QSize size(480, 850);
    const std::vector<Case> cases = {
        {"bottom, right", {1420, 885}, {0, 0, 1440, 870}, {960, 20}},
        {"bottom, left", {15, 885}, {0, 0, 1440, 870}, {0, 20}},
        {"top, right", {1420, 15}, {0, 30, 1440, 870}, {960, 30}},
        {"bottom, middle", {700, 885}, {0, 0, 1440, 870}, {460, 20}},
    };
    for (const Case& c : cases) {
        const auto icon = TrayStatusItemHost::iconAround(c.click);
        ASSERT_TRUE(icon) << c.panel;
        EXPECT_TRUE(icon->contains(c.click)) << c.panel;
        const QPoint at = PopoverGeometry::position(size, icon, c.available);
        EXPECT_EQ(at, c.topLeft) << c.panel;
        EXPECT_TRUE(c.available.contains(QRect(at, size))) << c.panel;
    }
    EXPECT_FALSE(TrayStatusItemHost::iconAround(std::nullopt));
}

// The click on a tray that tells no geometry places the popover by the
// pointer: a panel at the bottom opens it upwards, flush with the panel.
TEST(StatusItemTest, ClickOnABottomTrayOpensThePopoverAboveIt) {
    StatusItem s(true);
    s.screen = QRect(0, 0, 1440, 870);
    QCursor::setPos(1420, 885);
    ASSERT_EQ(QCursor::pos(), QPoint(1420, 885)) << "the platform moves no pointer";
    s.click(QSystemTrayIcon::Trigger);
    QQuickWindow* popover = s.windows->popoverWindow();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->size(), QSize(480, 850));
    EXPECT_EQ(popover->position(), QPoint(960, 20));
}

// Before set-up a click opens the wizard, never the popover.
TEST(StatusItemTest, ClickBeforeSetUpOpensTheStartupWindow) {
    StatusItem s(false);
    if (s.windows->hasStartupWindow()) s.windows->closeStartupWindow();
    ASSERT_FALSE(s.windows->hasStartupWindow());
    s.click(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(s.windows->hasStartupWindow());
    EXPECT_EQ(s.windows->startupWindow()->objectName(), "startup");
    EXPECT_TRUE(s.windows->startupWindow()->isVisible());
    EXPECT_FALSE(s.windows->isPopoverShown());
    EXPECT_FALSE(s.popoverShowing());
}

// After set-up: a click closes the main window and opens the popover on the
// screen's available area; a second click, or activation elsewhere, closes it.
TEST(StatusItemTest, ClickTogglesThePopoverAfterSetUp) {
    StatusItem s(true);
    s.delegate->openMainView();
    QQuickWindow* main = s.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->isVisible());
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == main; }));

    // The icon in a panel along the top.
    s.screen = QRect(0, 24, 1440, 876);
    QCursor::setPos(1430, 10);
    s.click(QSystemTrayIcon::Trigger);
    QQuickWindow* popover = s.windows->popoverWindow();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(popover->size(), QSize(480, 856));
    EXPECT_EQ(popover->position(), QPoint(960, 24));
    EXPECT_TRUE(s.popoverShowing());
    EXPECT_EQ(s.delegate->activity()->currentTier(), ActivityTier::activeUI);
    EXPECT_TRUE(s.windows->popoverSurface()->isShown());
    // Built once and kept.
    s.windows->buildPopover(s.environment);
    EXPECT_EQ(s.windows->popoverWindow(), popover);

    // The second click closes it.
    s.click(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(s.popoverShowing());
    EXPECT_FALSE(s.windows->popoverSurface()->isShown());

    // Open again, then another window takes the activation: closed too.
    s.click(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(popover->isVisible());
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == popover; }));
    EXPECT_TRUE(s.popoverShowing());
    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(spinUntil([&] { return !popover->isVisible(); }));
    EXPECT_FALSE(s.popoverShowing());
    EXPECT_FALSE(s.windows->popoverSurface()->isShown());
    other.close();

    // No screen: the fixed height.
    s.screen = std::nullopt;
    s.click(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->size(), QSize(480, 780));
}

// A minimised main window is not on screen: a click on the icon opens the
// popover and leaves the window as the user left it (only a window on
// screen is closed for the popover).
TEST(StatusItemTest, AClickLeavesAMinimisedMainWindowAlone) {
    StatusItem s(true);
    s.delegate->openMainView();
    QPointer<QQuickWindow> main = s.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == main; }));
    main->showMinimized();
    ASSERT_TRUE(spinUntil([&] { return main->visibility() == QWindow::Minimized; }));
    s.click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(s.windows->isPopoverShown());
    ferrow::test::spinFor(std::chrono::milliseconds(100));
    ASSERT_FALSE(main.isNull()) << "the minimised window was closed";
    EXPECT_EQ(s.windows->mainWindow(), main.data());
    EXPECT_EQ(main->visibility(), QWindow::Minimized);
    EXPECT_FALSE(ferrow::test::journalContains(s.journal, "log: Closing main window to show popover (only one UI at a time)"));
}

// With the main window open, one click opens the popover: the main window's
// loss of focus, which the display server reports after the popover showed,
// is not a click elsewhere. A loss after the popover had the focus is.
TEST(StatusItemTest, TheClosingMainWindowsFocusLossKeepsThePopoverOpen) {
    StatusItem s(true);
    s.delegate->openMainView();
    QQuickWindow* main = s.windows->mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == main; }));

    s.delegate->togglePopover();
    QQuickWindow* popover = s.windows->popoverWindow();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_FALSE(main->isVisible());
    ASSERT_NE(QGuiApplication::focusWindow(), popover) << "no event was handled yet";
    emit qGuiApp->focusWindowChanged(nullptr);
    EXPECT_TRUE(popover->isVisible());

    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == popover; }));
    // Now a click into another application.
    emit qGuiApp->focusWindowChanged(nullptr);
    EXPECT_FALSE(popover->isVisible());
}

// A secondary click is the menu's: the popover stays closed and the menu
// attached to the icon carries the status menu's items.
TEST(StatusItemTest, RightClickShowsTheMenuNotThePopover) {
    StatusItem s(true);
    for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::DoubleClick}) {
        s.click(reason);
        EXPECT_FALSE(s.windows->isPopoverShown()) << reason;
        EXPECT_FALSE(s.popoverShowing()) << reason;
    }
    EXPECT_FALSE(s.windows->hasStartupWindow());
    QMenu* menu = s.trayMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(s.delegate->statusMenu(), nullptr);
    QStringList shown;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) shown << action->text();
    }
    QStringList expected;
    for (const StatusMenuItem& item : s.delegate->statusMenu()->items()) expected << item.title;
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(shown, expected);
}

// The menu attached to the icon follows a switch of the in-app language at
// once; paused, its protection entry is the action that resumes, without a
// check box.
TEST(StatusItemTest, TheMenuFollowsALanguageSwitchAndPausedReadsAsResume) {
    ferrow::test::GermanTexts german({{"Protection Enabled", "Schutz aktiviert"},
                                      {"Resume Protection", "Schutz fortsetzen"},
                                      {"Open Ferrow", "Ferrow öffnen"},
                                      {"Quit Ferrow", "Ferrow beenden"}});
    ASSERT_EQ(german.error(), "");
    german.localizer().setLanguage("en");
    StatusItem s(true, &german.localizer());
    QMenu* menu = s.trayMenu();
    ASSERT_NE(menu, nullptr);
    auto shown = [menu] {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            texts << action->text() + (action->isCheckable() ? (action->isChecked() ? " [x]" : " [ ]") : "");
        }
        return texts;
    };
    s.blocklist.set(true);
    s.settle();
    ASSERT_TRUE(shown().contains("Protection Enabled [x]")) << shown().join(", ").toStdString();

    german.localizer().setLanguage("de");
    s.settle();
    EXPECT_TRUE(shown().contains("Schutz aktiviert [x]")) << shown().join(", ").toStdString();
    EXPECT_TRUE(shown().contains("Ferrow öffnen")) << shown().join(", ").toStdString();
    EXPECT_TRUE(shown().contains("Ferrow beenden")) << shown().join(", ").toStdString();

    s.blocklist.set(false);
    s.settle();
    EXPECT_TRUE(shown().contains("Schutz fortsetzen")) << shown().join(", ").toStdString();
    german.localizer().setLanguage("en");
    s.settle();
    EXPECT_TRUE(shown().contains("Resume Protection")) << shown().join(", ").toStdString();
    EXPECT_TRUE(shown().contains("Open Ferrow")) << shown().join(", ").toStdString();
}

namespace {

// The share of the pixels in a square of `side` pixels around `centre` (the
// shield's body) that stand out from `panel` by at least 3 : 1 once the
// icon lies on it.
double bodyLegibility(const QImage& icon, const QColor& panel, QPoint centre, int side) {
    QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, icon);
    painter.end();
    int legible = 0;
    int all = 0;
    for (int y = centre.y() - side / 2; y <= centre.y() + side / 2; ++y) {
        for (int x = centre.x() - side / 2; x <= centre.x() + side / 2; ++x) {
            ++all;
            legible += ferrow::test::contrast(shown.pixelColor(x, y), panel) >= 3.0;
        }
    }
    return static_cast<double>(legible) / all;
}

}  // namespace

// The icon the tray shows, in every state, reads on a dark panel (GNOME's
// top bar, dark in light mode too) and on a light one: the shield's body,
// not only a thin rim, stands out from either.
TEST(StatusItemTest, TheTrayIconsBodyReadsOnDarkAndLightPanels) {
    AppFonts::install();
    TrayStatusItemHost tray;
    QSystemTrayIcon* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    const QColor panels[] = {QColor(0, 0, 0), QColor(0x1D, 0x1D, 0x1D), QColor(0x2B, 0x2B, 0x2B),
                             QColor(0xEF, 0xF0, 0xF1), QColor(0xF6, 0xF5, 0xF4), QColor(255, 255, 255)};
    for (MenuBarIconState state : {MenuBarIconState::paused, MenuBarIconState::normal, MenuBarIconState::attention,
                                   MenuBarIconState::preparing, MenuBarIconState::checking, MenuBarIconState::failed}) {
        tray.setIcon(state, accessibilityLabel(state));
        for (int pixels : {18, 36}) {
            const QImage image = icon->icon().pixmap(QSize(pixels, pixels)).toImage();
            ASSERT_EQ(image.width(), pixels);
            const int pt = pixels / 18;
            // Left of the middle, clear of the paused slash and the exclamation.
            const QPoint body(5 * pt, 5 * pt);
            for (const QColor& panel : panels) {
                SCOPED_TRACE(::testing::Message() << name(state) << " at " << pixels << " px on "
                                                  << panel.name().toStdString());
                EXPECT_GE(bodyLegibility(image, panel, body, 2 * pt), 0.9);
            }
        }
    }
}
