// The main window worked with the keyboard alone: Tab reaches the header's
// switch, the sidebar rows, the account indicator and the home page's
// controls in reading order, each drawn with the focus ring; the page
// scrolls to what gets focus; Space and Return act as a click does.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>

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
#include "screens/previews/AccountPagePreviews.h"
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

    // Whether the item lies wholly inside the page area (an item outside it counts as in view).
    bool inView(QQuickItem* item) {
        QQuickItem* area = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("contentView"));
        if (!area || !item || !area->isAncestorOf(item)) return true;
        const QRectF box = item->mapRectToItem(area, QRectF(0, 0, item->width(), item->height()));
        return QRectF(0, 0, area->width(), area->height()).contains(box);
    }
    bool inPage(QQuickItem* item) {
        QQuickItem* area = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("contentView"));
        return area && item && area->isAncestorOf(item);
    }
    // Tab round the whole window once (at most `limit` presses): each control
    // the page gives the keyboard shows wholly inside the page area. The
    // names met, in order, with "|" where the focus leaves the page.
    std::string tabAround(std::string& notShown, int limit = 200) {
        std::string order;
        bool wasInPage = false;
        QQuickItem* first = nullptr;
        for (int i = 0; i < limit; ++i) {
            KeyboardInput::key(*view, Qt::Key_Tab);
            QQuickItem* item = view->activeFocusItem();
            if (!item) break;
            if (item == first) break;
            if (!first) first = item;
            const bool page = inPage(item);
            if (wasInPage && !page) order += "| ";
            wasInPage = page;
            order += KeyboardInput::focused(*view) + " ";
            if (page && !ferrow::test::spinUntil([&] { return inView(item); }, std::chrono::seconds(2))) {
                notShown += KeyboardInput::focused(*view) + " ";
            }
        }
        return order;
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

// At the window's default size every page gives each of its controls the
// keyboard in one run (the page's own, not broken up by the sidebar), and
// each one Tab reaches is scrolled wholly into view; the wheel scrolls each
// page to its end.
TEST_F(KeyboardNavigationTest, EveryControlOfEveryPageIsReachedAndShown) {
    // The account page signed in, with its models, as the application hands them over.
    QVariantMap account;
    for (const auto& p : AccountPagePreviews::shared().previews()) {
        if (p.page.name == QLatin1String("account-signed-in")) account = p.properties;
    }
    ASSERT_FALSE(account.isEmpty());
    preview.shell().setAccountModels(account.value("screen").value<QObject*>(), account.value("sections").value<QObject*>());
    for (const char* page : {"account", "settings", "basic", "blocklists", "about", "developer"}) {
        SCOPED_TRACE(page);
        preview.select(QString::fromLatin1(page));
        ASSERT_NO_FATAL_FAILURE(show());
        std::string notShown;
        const std::string order = tabAround(notShown);
        EXPECT_EQ(notShown, "") << order;
        // The page's controls in one run: the focus leaves the page once in a round.
        size_t leaves = 0;
        for (size_t at = order.find("| "); at != std::string::npos; at = order.find("| ", at + 2)) ++leaves;
        EXPECT_LE(leaves, 1u) << order;
        if (std::string(page) == "account") {
            for (const char* row : {"passkeysRow", "signOutRow", "deleteAccountButton"}) {
                EXPECT_NE(order.find(row), std::string::npos) << row << " not reached: " << order;
            }
            // The wheel, from the top, reaches the page's foot.
            view.reset();
            ASSERT_NO_FATAL_FAILURE(show());
            ASSERT_FALSE(inView("deleteAccountButton"));
            const QPointF at(600, 350);
            for (int i = 0; i < 40; ++i) {
                QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                // A notch every 150 ms, as a hand turns the wheel.
                wheel.setTimestamp(ulong(1000 + 150 * i));
                QGuiApplication::sendEvent(view.get(), &wheel);
                ferrow::test::spinFor(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(ferrow::test::spinUntil([&] { return inView("deleteAccountButton"); }));
        }
        view.reset();
    }
    preview.shell().setAccountModels(nullptr, nullptr);
}
