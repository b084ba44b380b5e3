#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <chrono>

#include "app/core/protection/HomeTilesModel.h"
#include "app/core/settings/AboutModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SidebarDestination.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/ColorChecks.h"
#include "support/EventLoop.h"
#include "support/MouseInput.h"

using namespace ferrow::app;
using ferrow::test::near;
using ferrow::test::over;

namespace {

PageHarness::Page surfacePage(const QString& name) {
    for (const auto& p : PageHarness::registeredPages()) {
        if (p.name == name) return p;
    }
    return {};
}

class SurfacesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AppFonts::install()); }

    Palette palette{nullptr};
    PageHarness harness{palette};
    ShellPreview preview;
};

}  // namespace

// Every page in both surfaces, light and dark: no QML warnings, every text
// readable, not blank, the selected row tinted sage, the page area on the
// scheme's background.
TEST_F(SurfacesTest, EveryPageLoadsInBothSurfacesAndAppearances) {
    for (const QString& surface : {QStringLiteral("main-window"), QStringLiteral("popover")}) {
        const auto context = surface == "popover" ? FerrowViewContext::popover : FerrowViewContext::window;
        for (SidebarDestination::Value destination : SidebarDestination::allCases()) {
            const QString raw = SidebarDestination::rawValue(destination);
            preview.select(raw);
            for (bool dark : {false, true}) {
                SCOPED_TRACE((surface + " " + raw + (dark ? " dark" : " light")).toStdString());
                const PageHarness::Result result = harness.render(surfacePage(surface), dark, preview.properties(context));
                EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join("\n").toStdString();
                EXPECT_EQ(result.lowContrast.join("\n").toStdString(), "");
                ASSERT_FALSE(result.image.isNull());
                EXPECT_FALSE(PageHarness::isBlank(result.image));
                EXPECT_EQ(result.image.size(), surfacePage(surface).size);

                ASSERT_TRUE(result.namedItems.contains("contentView"));
                const QRect content = result.namedItems.value("contentView");
                // The statistics and logs destinations show the real pages, on their empty state here.
                if (destination == SidebarDestination::statistics) {
                    EXPECT_TRUE(result.namedItems.contains("statisticsPage"));
                    EXPECT_TRUE(result.namedItems.contains("section-hourly"));
                }
                if (destination == SidebarDestination::logs) {
                    EXPECT_TRUE(result.namedItems.contains("logsPage"));
                    EXPECT_TRUE(result.namedItems.contains("emptyState"));
                }
                if (destination != SidebarDestination::about) {
                    EXPECT_TRUE(near(result.image.pixelColor(content.right() - 3, content.top() + 3),
                                     palette.windowBackground()));
                }
                const QString rowName = destination == SidebarDestination::account ? QStringLiteral("accountIndicator")
                                                                                     : "sidebarRow-" + raw;
                ASSERT_TRUE(result.namedItems.contains(rowName)) << rowName.toStdString();
                const QRect row = result.namedItems.value(rowName);
                // Inside the row, clear of the leading bar, the symbol and the text.
                const QColor tint = result.image.pixelColor(row.right() - 6, row.top() + 3);
                EXPECT_TRUE(near(tint, over(palette.sage(), 0.15, palette.controlBackground())));
            }
        }
    }
}

TEST_F(SurfacesTest, ControlsGalleryDrawsWithoutWarnings) {
    for (bool dark : {false, true}) {
        const PageHarness::Result result = harness.render(surfacePage("controls"), dark);
        EXPECT_TRUE(result.ok()) << result.problems().toStdString();
    }
}

TEST_F(SurfacesTest, SidebarRowsFollowTheModesAndNameTheFullTitle) {
    SurfaceModel& popover = preview.surface(FerrowViewContext::popover);
    auto destinations = [&] {
        QStringList list;
        for (const QVariant& row : popover.sidebarRows()) list << row.toMap().value("destination").toString();
        return list;
    };
    EXPECT_EQ(destinations().last(), "developer");
    const QVariantMap dev = popover.sidebarRows().last().toMap();
    EXPECT_EQ(dev.value("shortTitle").toString(), "Dev");
    EXPECT_EQ(dev.value("title").toString(), "Developer");  // the accessible name's part
    preview.shell().setExpertMode(false);
    preview.shell().setDeveloperMode(false);
    EXPECT_EQ(destinations(), (QStringList{"basic", "settings", "about"}));

    // The accessible name of the popover's developer row.
    preview.shell().setDeveloperMode(true);
    const PageHarness::Result result =
        harness.render(surfacePage("popover"), false, preview.properties(FerrowViewContext::popover));
    EXPECT_EQ(result.accessibleNames.value("sidebarRow-developer"), "Navigate to Developer");
    EXPECT_EQ(result.accessibleNames.value("accountIndicator"), "Account: jane.doe@example.com, verified");
    EXPECT_EQ(result.accessibleNames.value("surfaceHeader"), "Ferrow by Zunia, protection active");
    EXPECT_EQ(result.accessibleNames.value("openWindowButton"), "Open Ferrow in a window");
    preview.shell().setFilteringEnabled(false);
    EXPECT_EQ(harness.render(surfacePage("popover"), false, preview.properties(FerrowViewContext::popover))
                  .accessibleNames.value("surfaceHeader"),
              "Ferrow by Zunia, protection paused");
    // A DNS proxy that stopped, does not answer or is not installed with protection on is no pause.
    preview.shell().setFilteringEnabled(true);
    for (const char* extension : {"notRunning", "notAnswering", "notInstalled"}) {
        SCOPED_TRACE(extension);
        preview.setExtension(QString::fromLatin1(extension));
        EXPECT_EQ(harness.render(surfacePage("popover"), false, preview.properties(FerrowViewContext::popover))
                      .accessibleNames.value("surfaceHeader"),
                  "Ferrow by Zunia, protection unavailable");
    }
}

TEST(AcknowledgementsTest, ResourceCreditsTheCompilerAndTheSymbolFont) {
    AboutModel about(AboutModel::Inputs{});
    const QVariantList entries = about.acknowledgements();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].toMap().value("name").toString(), "Velmor DNS Blocklists");
    EXPECT_EQ(entries[1].toMap().value("name").toString(), "v4tool");
    EXPECT_EQ(entries[1].toMap().value("license").toString(), "GPL-3.0");
    EXPECT_EQ(entries[2].toMap().value("license").toString(), "Unlicense");
    EXPECT_EQ(entries[3].toMap().value("name").toString(), "Material Icons");
    EXPECT_EQ(entries[3].toMap().value("license").toString(), "Apache-2.0");
    for (const QVariant& entry : entries) {
        const QString link = entry.toMap().value("linkText").toString();
        EXPECT_FALSE(link.isEmpty());
        EXPECT_FALSE(link.contains("https://"));
    }
    EXPECT_TRUE(about.acknowledgementNotice().contains("GPL-3.0"));
}

// A row that joins the sidebar moves in while fading in; the rows shown at
// first and those that stay do not animate.
TEST_F(SurfacesTest, ARowThatJoinsTheSidebarFadesIn) {
    Palette::setShared(&palette);
    palette.setDark(false);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    preview.shell().setDeveloperMode(false);
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(preview.properties(FerrowViewContext::window));
    view.resize(900, 650);
    view.setSource(surfacePage("main-window").url);
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    // Repeater rows are in the visual tree only.
    auto row = [&](const QString& name) -> QQuickItem* {
        QList<QQuickItem*> items{view.rootObject()};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == "sidebarRow-" + name) return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    };
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    settle();
    ASSERT_NE(row("settings"), nullptr);
    EXPECT_DOUBLE_EQ(row("settings")->opacity(), 1.0) << "rows shown at first";

    preview.shell().setDeveloperMode(true);
    QCoreApplication::processEvents();
    QQuickItem* developer = row("developer");
    ASSERT_NE(developer, nullptr);
    EXPECT_LT(developer->opacity(), 1.0) << "the joining row starts faded";
    EXPECT_DOUBLE_EQ(row("settings")->opacity(), 1.0) << "a row that stays";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (row("developer")->opacity() < 1.0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_DOUBLE_EQ(row("developer")->opacity(), 1.0);
}

namespace {

// The main window's content shown live over the preview, for what moves.
struct LiveSurface {
    // The main window's surface, or the popover's ("popover").
    explicit LiveSurface(ShellPreview& preview, Palette& palette, const QString& surface = QStringLiteral("main-window")) {
        const bool popover = surface == QLatin1String("popover");
        Palette::setShared(&palette);
        ProtectionModels::setShared(&preview.protectionModels());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(preview.properties(popover ? FerrowViewContext::popover : FerrowViewContext::window));
        view->resize(popover ? 480 : 900, popover ? 780 : 650);
        view->setSource(surfacePage(surface).url);
        view->show();
    }
    ~LiveSurface() {
        view.reset();
        ProtectionModels::setShared(nullptr);
        Palette::setShared(nullptr);
    }
    // Items of the visual tree (Loader and Repeater items included).
    QQuickItem* find(const QString& name) const {
        QList<QQuickItem*> items{view->rootObject()};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == name) return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    }
    void click(const QPointF& at) { ferrow::test::MouseInput::click(*view, at); }
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

}  // namespace

// The unlock pad slides in from the trailing edge while fading in and
// leaves the same way; the page under it fades out, keeps its state and
// takes no click, not even on a blank part of the pad.
TEST_F(SurfacesTest, TheUnlockPadSlidesInOverAPageThatTakesNoInput) {
    palette.setReduceMotion(false);
    preview.select(QStringLiteral("basic"));
    LiveSurface live(preview, palette);
    ASSERT_EQ(live.view->status(), QQuickView::Ready);
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return (tile = live.find("tile_gambling")) != nullptr; }));
    QQuickItem* page = live.find("homePage");
    const QPointF onTile = tile->mapToScene(QPointF(tile->width() * 0.25, tile->height() / 2));
    QQuickItem* slot = live.find("unlockPadSlot");
    QQuickItem* pageArea = live.find("pageArea");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(pageArea, nullptr);

    preview.shell().setShowUnlockSlideOver(true);
    QCoreApplication::processEvents();
    EXPECT_GT(slot->x(), 0) << "enters from the trailing (right) edge";
    EXPECT_LT(slot->opacity(), 1.0);
    EXPECT_FALSE(pageArea->isEnabled());
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return slot->x() == 0 && slot->opacity() == 1.0; }));
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return !pageArea->isVisible(); }));
    ASSERT_NE(live.find("unlockSlideOver"), nullptr);

    auto* homeTiles = qobject_cast<HomeTilesModel*>(preview.protectionModels().homeTiles);
    ASSERT_NE(homeTiles, nullptr);
    QSignalSpy tiles(homeTiles, &HomeTilesModel::tilesChanged);
    QSignalSpy applying(homeTiles, &HomeTilesModel::isApplyingChangesChanged);
    live.click(onTile);
    live.click(QPointF(20, live.view->height() - 20));
    ferrow::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(tiles.count(), 0) << "a click reached the page beneath";
    EXPECT_EQ(applying.count(), 0) << "a click reached the page beneath";

    preview.shell().setShowUnlockSlideOver(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pageArea->isEnabled());
    ASSERT_NE(live.find("unlockSlideOver"), nullptr) << "the pad leaves sliding out";
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return live.find("unlockSlideOver") == nullptr; }));
    EXPECT_GT(slot->x(), 0);
    EXPECT_EQ(live.find("homePage"), page) << "the page kept its state";
    EXPECT_DOUBLE_EQ(pageArea->opacity(), 1.0);

    // Under reduced motion, at once.
    palette.setReduceMotion(true);
    preview.shell().setShowUnlockSlideOver(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(slot->x(), 0);
    EXPECT_DOUBLE_EQ(slot->opacity(), 1.0);
    preview.shell().setShowUnlockSlideOver(false);
    palette.setReduceMotion(false);
}

// Locking or unlocking keeps every page where it is (a click aimed at a
// row lands on that row): the strip that says the settings are unlocked
// stands in the status bar's own row, between its title and its button,
// leaves both where they are, and takes no room under the bar, so that the
// page starts right under the bar and its line with parental control on or
// off. In both surfaces.
TEST_F(SurfacesTest, LockingOrUnlockingMovesNoPage) {
    for (const QString& surface : {QStringLiteral("main-window"), QStringLiteral("popover")}) {
        for (const char* name : {"basic", "settings", "account"}) {
            SCOPED_TRACE((surface + " " + QString::fromLatin1(name)).toStdString());
            preview.setLockState(true, false);
            preview.select(QString::fromLatin1(name));
            LiveSurface live(preview, palette, surface);
            ASSERT_EQ(live.view->status(), QQuickView::Ready);
            QQuickItem* pageArea = live.find("pageArea");
            QQuickItem* bar = live.find("protectionStatusBar");
            QQuickItem* title = live.find("statusTitle");
            QQuickItem* toggle = live.find("protectionToggle");
            QQuickItem* strip = live.find("settingsLockStrip");
            ASSERT_NE(pageArea, nullptr);
            ASSERT_NE(bar, nullptr);
            ASSERT_NE(strip, nullptr);
            ASSERT_TRUE(strip->isVisible());
            auto rect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
            auto top = [&] { return pageArea->mapToScene(QPointF(0, 0)); };
            QCoreApplication::processEvents();
            const QPointF unlocked = top();
            const QRectF barRect = rect(bar);
            const QRectF toggleRect = rect(toggle);
            EXPECT_EQ(live.find("settingsLockText")->property("text").toString().toStdString(), "Settings unlocked");
            // In the bar's row, clear of its title and its button.
            EXPECT_TRUE(barRect.contains(rect(strip)));
            EXPECT_FALSE(rect(strip).intersects(toggleRect));
            EXPECT_FALSE(rect(strip).intersects(rect(title)));
            // No band between the bar and the page: the header's line only.
            EXPECT_LE(unlocked.y() - barRect.bottom(), 1.0);

            for (bool locked : {true, false, true}) {
                preview.setLockState(true, locked);
                QCoreApplication::processEvents();
                EXPECT_EQ(top(), unlocked) << (locked ? "locked" : "unlocked again");
                EXPECT_EQ(rect(bar), barRect);
                EXPECT_EQ(rect(toggle), toggleRect);
                EXPECT_EQ(strip->isVisible(), !locked);
            }
            // Parental control off: no strip, and nothing moves.
            preview.setLockState(false, false);
            QCoreApplication::processEvents();
            EXPECT_FALSE(strip->isVisible());
            EXPECT_EQ(top(), unlocked);
        }
    }
}

// Parental control switched on or off while a window is open (here, or by
// another process): the strip comes and goes in the room kept for it, so a
// click aimed at a sidebar row lands on that row, and keyboard focus stays
// where it was. Looked at once the window has laid itself out again.
TEST_F(SurfacesTest, TheLockStripComingOrGoingMovesNothingUnderThePointer) {
    for (const char* name : {"basic", "settings"}) {
        SCOPED_TRACE(name);
        preview.setLockState(false, false);
        preview.select(QString::fromLatin1(name));
        LiveSurface live(preview, palette);
        ASSERT_EQ(live.view->status(), QQuickView::Ready);
        QQuickItem* pageArea = live.find("pageArea");
        QQuickItem* settingsRow = live.find("sidebarRow-settings");
        QQuickItem* strip = live.find("settingsLockStrip");
        ASSERT_NE(pageArea, nullptr);
        ASSERT_NE(settingsRow, nullptr);
        ASSERT_NE(strip, nullptr);
        QQuickItem* focused = nullptr;
        for (QQuickItem* child : settingsRow->childItems()) {
            if (child->activeFocusOnTab()) focused = child;
        }
        ASSERT_NE(focused, nullptr);
        focused->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(ferrow::test::spinUntil([&] { return live.view->activeFocusItem() == focused; }));
        auto at = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)); };
        const QPointF page = at(pageArea);
        const QPointF row = at(settingsRow);
        ASSERT_FALSE(strip->isVisible());

        for (bool on : {true, false, true, false}) {
            SCOPED_TRACE(on ? "switched on" : "switched off");
            preview.setLockState(on, false);
            ASSERT_TRUE(ferrow::test::spinUntil([&] { return strip->isVisible() == on; }));
            // A layout pass that would move them has run once a frame is drawn.
            QSignalSpy frames(live.view.get(), &QQuickWindow::afterRendering);
            live.view->update();
            ASSERT_TRUE(ferrow::test::spinUntil([&] { return frames.count() > 0; }));
            EXPECT_EQ(at(pageArea), page);
            EXPECT_EQ(at(settingsRow), row);
            EXPECT_EQ(live.view->activeFocusItem(), focused);
            // The click meant for Settings lands on it.
            live.click(settingsRow->mapToScene(QPointF(settingsRow->width() / 2, settingsRow->height() / 2)));
            EXPECT_TRUE(ferrow::test::spinUntil(
                [&] { return preview.surface(FerrowViewContext::window).selectionName() == QLatin1String("settings"); }));
            preview.select(QString::fromLatin1(name));
            QCoreApplication::processEvents();
        }
    }
    preview.setLockState(false, false);
}

// A refused switch says why under the status bar's button, over the page:
// the note stands in the window below the bar, leaves the button clear,
// moves no page or sidebar row and takes no focus; its close button ends it.
TEST_F(SurfacesTest, ARefusalsNoteHangsUnderTheBarAndMovesNothing) {
    preview.select(QStringLiteral("basic"));
    LiveSurface live(preview, palette);
    ASSERT_EQ(live.view->status(), QQuickView::Ready);
    QQuickItem* pageArea = live.find("pageArea");
    QQuickItem* bar = live.find("protectionStatusBar");
    QQuickItem* toggle = live.find("protectionToggle");
    QQuickItem* note = live.find("switchRefusal");
    ASSERT_NE(pageArea, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    auto rect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF page = rect(pageArea);
    // Keyboard focus on a sidebar row.
    QQuickItem* focused = nullptr;
    for (QQuickItem* child : live.find("sidebarRow-settings")->childItems()) {
        if (child->activeFocusOnTab()) focused = child;
    }
    ASSERT_NE(focused, nullptr);
    focused->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return live.view->activeFocusItem() == focused; }));

    preview.setRefusal(QStringLiteral("Too many incorrect PIN attempts. Try again in 30 seconds."));
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return note->isVisible(); }));
    QSignalSpy frames(live.view.get(), &QQuickWindow::afterRendering);
    live.view->update();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return frames.count() > 0; }));
    const QRectF shown = rect(note);
    EXPECT_GE(shown.top(), rect(bar).bottom());
    EXPECT_FALSE(shown.intersects(rect(toggle)));
    EXPECT_TRUE(QRectF(0, 0, live.view->width(), live.view->height()).contains(shown));
    EXPECT_EQ(rect(pageArea), page);
    EXPECT_EQ(live.view->activeFocusItem(), focused);
    QQuickItem* reason = live.find("switchRefusalReason");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->property("text").toString().toStdString(),
              "Too many incorrect PIN attempts. Try again in 30 seconds.");
    // The note's texts are drawn whole.
    EXPECT_FALSE(reason->property("truncated").toBool());

    QQuickItem* close = live.find("switchRefusalClose");
    ASSERT_NE(close, nullptr);
    live.click(close->mapToScene(QPointF(close->width() / 2, close->height() / 2)));
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return !note->isVisible(); }));
    preview.setRefusal(QString());
}

// The page area's own moves fade the new page in (0.25 s after sign-in, 0.2 s
// when expert mode goes off); the user's choices and reduced motion switch at once.
TEST_F(SurfacesTest, ThePageAreasOwnMovesFadeTheNewPageIn) {
    palette.setReduceMotion(false);
    SurfaceModel& surface = preview.surface(FerrowViewContext::window);
    preview.select(QStringLiteral("logs"));
    LiveSurface live(preview, palette);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return live.find("logsPage") != nullptr; }));
    auto pageOpacity = [&] {
        QQuickItem* content = live.find("contentView");
        QQuickItem* page = content ? content->property("page").value<QQuickItem*>() : nullptr;
        return page && page->parentItem() ? page->parentItem()->opacity() : -1.0;
    };

    preview.shell().setExpertMode(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.selectionAnimation(), 200);
    ASSERT_NE(live.find("homePage"), nullptr);
    EXPECT_LT(pageOpacity(), 1.0) << "the home page fades in";
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return pageOpacity() == 1.0; }));

    surface.select(QStringLiteral("settings"));
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.selectionAnimation(), 0);
    EXPECT_DOUBLE_EQ(pageOpacity(), 1.0);

    palette.setReduceMotion(true);
    preview.shell().setExpertMode(true);
    surface.select(QStringLiteral("logs"));
    preview.shell().setExpertMode(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.selectionAnimation(), 200);
    EXPECT_DOUBLE_EQ(pageOpacity(), 1.0);
    palette.setReduceMotion(false);
}
