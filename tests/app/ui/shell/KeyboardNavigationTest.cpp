// The main window worked with the keyboard alone: Tab reaches the header's
// switch, the sidebar rows, the account indicator and the home page's
// controls in reading order, each drawn with the focus ring; the page
// scrolls to what gets focus; Space and Return act as a click does.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <sstream>
#include <string>

#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/EventLoop.h"
#include "support/KeyboardInput.h"
#include "support/TempPreferences.h"

using namespace ferrow::app;
using ferrow::test::KeyboardInput;

namespace {

class KeyboardNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AppFonts::install());
        Palette::setShared(&palette);
        ProtectionModels::setShared(&preview.protectionModels());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override {
        view.reset();
        ProtectionModels::setShared(nullptr);
        Palette::setShared(nullptr);
    }

    void show() {
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(preview.properties(FerrowViewContext::window));
        view->resize(900, 650);
        for (const auto& p : PageHarness::registeredPages()) {
            if (p.name == QLatin1String("main-window")) view->setSource(p.url);
        }
        ASSERT_EQ(view->status(), QQuickView::Ready);
        view->show();
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    // Tab until `name` has the keyboard (at most `limit` presses); the names passed on the way.
    std::string tabTo(const std::string& name, int limit = 30) {
        std::string passed;
        for (int i = 0; i < limit && KeyboardInput::focused(*view) != name; ++i) {
            KeyboardInput::key(*view, Qt::Key_Tab);
            passed += KeyboardInput::focused(*view) + " ";
        }
        return passed;
    }

    // Whether the item lies wholly inside the page area.
    bool inView(const char* name) {
        QQuickItem* area = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("contentView"));
        QList<QQuickItem*> items{view->rootObject()};
        QQuickItem* item = nullptr;
        for (qsizetype i = 0; i < items.size() && !item; ++i) {
            if (items[i]->objectName() == QLatin1String(name)) item = items[i];
            items.append(items[i]->childItems());
        }
        if (!area || !item) return false;
        const QRectF box = item->mapRectToItem(area, QRectF(0, 0, item->width(), item->height()));
        return QRectF(0, 0, area->width(), area->height()).contains(box);
    }

    Palette palette{nullptr};
    ShellPreview preview;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

}  // namespace

TEST_F(KeyboardNavigationTest, TheHomePageIsWorkedWithTheKeyboardAlone) {
    preview.shell().setExpertMode(false);
    preview.select(QStringLiteral("basic"));
    SurfaceModel& surface = preview.surface(FerrowViewContext::window);
    ASSERT_NO_FATAL_FAILURE(show());

    EXPECT_EQ(tabTo("statsSection"),
              "protectionToggle sidebarRow-basic sidebarRow-settings sidebarRow-about sidebarRow-developer "
              "accountIndicator statsSection ");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_EQ(surface.selectionName(), "statistics") << "Space on the statistics section";

    // Back home from the sidebar: Return on its row.
    tabTo("sidebarRow-basic");
    KeyboardInput::key(*view, Qt::Key_Return);
    ASSERT_EQ(surface.selectionName(), "basic");
    // The last tile lies below the fold: focus brings it into view.
    ASSERT_FALSE(inView("tile_drugs"));
    tabTo("tile_drugs");
    ASSERT_EQ(KeyboardInput::focused(*view), "tile_drugs");
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return inView("tile_drugs"); }));
    tabTo("customModeLink");
    ASSERT_EQ(KeyboardInput::focused(*view), "customModeLink");
    EXPECT_TRUE(inView("customModeLink"));
    KeyboardInput::key(*view, Qt::Key_Return);
    EXPECT_EQ(surface.selectionName(), "blocklists") << "Return on the custom-mode link";
}

// The "App" line of Settings › Components takes the keyboard like a click:
// seven presses of Space switch developer mode on, with its line written.
TEST_F(KeyboardNavigationTest, SpaceOnTheAppLineCountsAsItsTaps) {
    ferrow::test::TempPreferences prefs;
    ManualClock clock;
    std::ostringstream lines;
    StoredDeveloperModeManager developer(*prefs.preferences, clock, {}, lines);
    SettingsScreenModel::Services services{*prefs.preferences, clock};
    services.registerDeveloperTap = [&] { return developer.registerTap(); };
    SettingsScreenModel settings(services, prefs.log.logger);
    preview.shell().setSettingsScreen(&settings);
    preview.select(QStringLiteral("settings"));
    ASSERT_NO_FATAL_FAILURE(show());

    tabTo("appStatusLine", 80);
    ASSERT_EQ(KeyboardInput::focused(*view), "appStatusLine");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    EXPECT_TRUE(inView("appStatusLine"));
    for (int i = 0; i < 7; ++i) KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_TRUE(developer.isEnabled());
    EXPECT_TRUE(settings.showDeveloperModeToast());
    EXPECT_EQ(lines.str(), "[DeveloperMode] Developer mode enabled\n");
    preview.shell().setSettingsScreen(nullptr);
}
