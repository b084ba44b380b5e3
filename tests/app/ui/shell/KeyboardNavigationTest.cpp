// The main window worked with the keyboard alone: Tab reaches the header's
// switch, the sidebar rows, the account indicator and the home page's
// controls in reading order, each drawn with the focus ring; the page
// scrolls to what gets focus; Space and Return act as a click does.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <sstream>
#include <string>

#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/networks/TrustedNetworksModel.h"
#include "app/core/protection/ExceptionsModel.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/developer/DeveloperModels.h"
#include "app/ui/insights/InsightModels.h"
#include "app/ui/protection/ProtectionModels.h"
#include "screens/DeveloperFixtures.h"
#include "screens/PageFixtures.h"
#include "screens/previews/AccountPagePreviews.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/AppFakes.h"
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
    // the page gives the keyboard shows wholly inside the page area, with its
    // ring (a field: its cursor); those that do not go to `notShown`. The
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
            if (page && !KeyboardInput::ringShown(*view) && !KeyboardInput::typingInto(*view)) {
                notShown += KeyboardInput::focused(*view) + "(no ring) ";
            }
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

namespace {

// A shown item of that name (delegates are not QObject children).
QQuickItem* shownItem(QQuickWindow& window, const char* name) {
    QList<QQuickItem*> items{window.contentItem()};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i]->isVisible()) continue;
        if (items[i]->objectName() == QLatin1String(name)) return items[i];
        items.append(items[i]->childItems());
    }
    return nullptr;
}

// The value of `key` in the row of `rows` whose `idKey` is `id`.
QVariant rowValue(const QVariantList& rows, const char* idKey, const char* id, const char* key) {
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value(idKey).toString() == QLatin1String(id)) return map.value(key);
    }
    return {};
}

}  // namespace

// The Logs page's filters and controls and the Activity page's refresh
// chips (at the foot of the page, below the fold): Tab reaches each in
// reading order, scrolled into view with its ring; Space, Return and Enter
// choose as a click does.
TEST_F(KeyboardNavigationTest, TheLogsFiltersAndTheActivityChipsTakeTheKeyboard) {
    ferrow::screens::PageFixtures fixtures;
    InsightModels insights(nullptr);
    InsightModels::setShared(&insights);
    insights.setMakers(fixtures.insightMakers());

    preview.select(QStringLiteral("logs"));
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickItem* logsPage = shownItem(*view, "logsPage");
    ASSERT_NE(logsPage, nullptr);
    QObject* logs = logsPage->property("viewModel").value<QObject*>();
    ASSERT_NE(logs, nullptr);
    const std::string passed = tabTo("filter-all");
    EXPECT_NE(passed.find("accountIndicator searchField filter-all "), std::string::npos) << passed;
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    struct Press {
        const char* control;
        Qt::Key key;
        std::function<bool()> done;
    };
    const Press presses[] = {
        {"filter-blocked", Qt::Key_Space, [&] { return logs->property("filterStatus").toString() == "blocked"; }},
        {"filter-allowed", Qt::Key_Return, [&] { return logs->property("filterStatus").toString() == "allowed"; }},
        {"pauseButton", Qt::Key_Enter, [&] { return !logs->property("isLive").toBool(); }},
        {"clearButton", Qt::Key_Space, [&] { return logsPage->findChild<QObject*>("clearDialog")->property("opened").toBool(); }},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.control);
        KeyboardInput::key(*view, Qt::Key_Tab);
        ASSERT_EQ(KeyboardInput::focused(*view), press.control);
        EXPECT_TRUE(KeyboardInput::ringShown(*view));
        EXPECT_TRUE(inView(press.control));
        EXPECT_FALSE(press.done());
        KeyboardInput::key(*view, press.key);
        EXPECT_TRUE(ferrow::test::spinUntil(press.done));
    }
    // The clear asks first: Tab goes round the question's two buttons only,
    // Escape keeps the logs, Space on "Clear Logs" clears them.
    QObject* dialog = logsPage->findChild<QObject*>("clearDialog");
    auto button = [&] {
        QQuickItem* item = view->activeFocusItem();
        const bool shown = item && item->property("visualFocus").toBool();
        return (item ? item->property("text").toString().toStdString() : std::string("none")) + (shown ? " " : "(no ring) ");
    };
    std::string order;
    for (int i = 0; i < 3; ++i) {
        KeyboardInput::key(*view, Qt::Key_Tab);
        order += button();
    }
    EXPECT_EQ(order, "Clear Logs Cancel Clear Logs ");
    const int entries = logs->property("entryCount").toInt();
    ASSERT_GT(entries, 0);
    KeyboardInput::key(*view, Qt::Key_Escape);
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return !dialog->property("opened").toBool(); }));
    EXPECT_EQ(logs->property("entryCount").toInt(), entries);
    ASSERT_EQ(KeyboardInput::focused(*view), "clearButton") << "the keyboard did not come back from the question";
    KeyboardInput::key(*view, Qt::Key_Space);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return dialog->property("opened").toBool(); }));
    KeyboardInput::key(*view, Qt::Key_Tab);
    ASSERT_EQ(button(), "Clear Logs ");
    KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return !dialog->property("opened").toBool(); }));
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return logs->property("entryCount").toInt() == 0; }));
    view.reset();

    preview.select(QStringLiteral("statistics"));
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickItem* statisticsPage = shownItem(*view, "statisticsPage");
    ASSERT_NE(statisticsPage, nullptr);
    QObject* stats = statisticsPage->property("viewModel").value<QObject*>();
    ASSERT_NE(stats, nullptr);
    ASSERT_FALSE(inView("interval-10s"));
    tabTo("interval-10s", 60);
    ASSERT_EQ(KeyboardInput::focused(*view), "interval-10s");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return inView("interval-10s"); }));
    KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_EQ(stats->property("refreshInterval").toInt(), 10);
    KeyboardInput::key(*view, Qt::Key_Tab);
    ASSERT_EQ(KeyboardInput::focused(*view), "interval-1m");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    KeyboardInput::key(*view, Qt::Key_Return);
    EXPECT_EQ(stats->property("refreshInterval").toInt(), 60);
    view.reset();
    InsightModels::setShared(nullptr);
}

// The developer page's data checkboxes, at the foot of the page: Tab
// scrolls to each with its ring, Space and Return tick and untick it.
TEST_F(KeyboardNavigationTest, TheDeveloperCheckboxesTakeTheKeyboard) {
    ferrow::screens::DeveloperFixtures fixtures;
    DeveloperModels developer(nullptr);
    DeveloperModels::setShared(&developer);
    developer.setMakers({[&](QObject* owner) { return fixtures.properties(owner).value("screenModel").value<QObject*>(); },
                         [&](QObject* owner) { return fixtures.properties(owner).value("toolsModel").value<QObject*>(); }});
    preview.select(QStringLiteral("developer"));
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickItem* page = shownItem(*view, "developerScreen");
    ASSERT_NE(page, nullptr);
    QObject* tools = page->property("toolsModel").value<QObject*>();
    ASSERT_NE(tools, nullptr);
    auto selected = [&](const char* raw) {
        return rowValue(tools->property("clearRows").toList(), "raw", raw, "selected").toBool();
    };
    ASSERT_FALSE(inView("clearCheck-appSettings"));
    tabTo("clearCheck-appSettings", 60);
    ASSERT_EQ(KeyboardInput::focused(*view), "clearCheck-appSettings");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return inView("clearCheck-appSettings"); }));
    ASSERT_FALSE(selected("appSettings"));
    KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_TRUE(selected("appSettings"));
    ASSERT_EQ(KeyboardInput::focused(*view), "clearCheck-appSettings") << "the keyboard left the box";
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    KeyboardInput::key(*view, Qt::Key_Return);
    EXPECT_FALSE(selected("appSettings"));
    KeyboardInput::key(*view, Qt::Key_Tab);
    ASSERT_EQ(KeyboardInput::focused(*view), "clearCheck-blocklistCache");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    ASSERT_TRUE(selected("blocklistCache"));
    KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_FALSE(selected("blocklistCache"));
    view.reset();
    DeveloperModels::setShared(nullptr);
}

// Settings' two sub-pages in the window: on Trusted Networks Tab reaches a
// network's switch and the hidden network's field and button, on
// Exceptions each bundle's switch and its addresses; each shows its ring
// and Space or Return acts; Escape goes back to Settings.
TEST_F(KeyboardNavigationTest, TrustedNetworksAndExceptionsTakeTheKeyboard) {
    ferrow::test::TempPreferences prefs;
    ManualClock clock;
    ferrow::test::FakeParentalLockManager lock;
    ferrow::test::Journal journal;
    // On Wi-Fi, with a network nearby whose signal changes from scan to scan.
    struct ScanningWiFi : ferrow::test::FakeWiFiDetector {
        using FakeWiFiDetector::FakeWiFiDetector;
        bool isOnWiFi() const override { return true; }
        void scanForNearbyNetworks(std::function<void(std::vector<NearbyNetwork>)> done) override {
            done({{QStringLiteral("Library"), -50 - scans++, true, false}});
        }
        int scans = 0;
    } wifi(journal);
    // The daemon's list, as it keeps it.
    std::vector<TrustedNetworkInfo> stored{{QStringLiteral("Home"), std::nullopt, true},
                                           {QStringLiteral("Office"), QStringLiteral("a4:2b:b0:11:22:33"), true}};
    TrustedNetworkCalls trustedCalls;
    trustedCalls.getTrustedNetworks = [&](auto done) { done(stored); };
    trustedCalls.addTrustedNetwork = [&](const QString& ssid, std::optional<QString> bssid, auto done) {
        stored.push_back({ssid, bssid, true});
        done(std::monostate{});
    };
    trustedCalls.removeTrustedNetwork = [&](const QString&, auto done) { done(std::monostate{}); };
    trustedCalls.setTrustedNetworkEnabled = [&](const QString& ssid, bool enabled, auto done) {
        for (TrustedNetworkInfo& network : stored) {
            if (network.ssid == ssid) network.enabled = enabled;
        }
        done(std::monostate{});
    };
    TrustedNetworksModel trustedModel(trustedCalls, wifi, lock, clock);
    QObject* trusted = &trustedModel;
    QTemporaryDir support;
    std::vector<std::pair<QString, bool>> bundleWrites;
    ExceptionsModel::Calls calls;
    calls.getExceptionPreferences = [](auto done) { done(ExceptionPreferences{}); };
    calls.setExceptionBundle = [&](const QString& id, bool enabled, bool, auto done) {
        bundleWrites.emplace_back(id, enabled);
        done(std::monostate{});
    };
    ExceptionsModel exceptions(std::filesystem::path(support.path().toStdString()), calls, lock);
    SettingsScreenModel::Services services{*prefs.preferences, clock};
    services.trustedNetworksModel = trusted;
    services.exceptionsModel = &exceptions;
    SettingsScreenModel settings(services, prefs.log.logger);
    preview.shell().setSettingsScreen(&settings);
    preview.select(QStringLiteral("settings"));
    settings.openSubPage(QStringLiteral("trustedNetworks"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_NE(shownItem(*view, "trustedNetworksPage"), nullptr);

    tabTo("networkSwitch");
    ASSERT_EQ(KeyboardInput::focused(*view), "networkSwitch");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    QQuickItem* networkSwitch = view->activeFocusItem()->parentItem();
    ASSERT_EQ(networkSwitch->objectName(), "networkSwitch");
    ASSERT_TRUE(networkSwitch->property("checked").toBool());
    KeyboardInput::key(*view, Qt::Key_Space);
    EXPECT_FALSE(stored[0].enabled);
    ASSERT_EQ(KeyboardInput::focused(*view), "networkSwitch") << "the keyboard left the switch";
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    KeyboardInput::key(*view, Qt::Key_Return);
    EXPECT_TRUE(stored[0].enabled);
    // A scan while the keyboard is on a nearby network's button leaves it there.
    tabTo("trustNearbyButton");
    ASSERT_EQ(KeyboardInput::focused(*view), "trustNearbyButton");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    const int scans = wifi.scans;
    clock.advance(TrustedNetworksModel::scanInterval);
    ASSERT_GT(wifi.scans, scans);
    ASSERT_EQ(KeyboardInput::focused(*view), "trustNearbyButton") << "a scan took the keyboard away";
    KeyboardInput::key(*view, Qt::Key_Space);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].ssid, "Library");
    tabTo("hiddenNetworkField");
    ASSERT_TRUE(KeyboardInput::typingInto(*view));
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return inView("hiddenNetworkField"); }));
    KeyboardInput::type(*view, QStringLiteral("Cafe"));
    EXPECT_EQ(trusted->property("manualSSID").toString(), "Cafe");
    KeyboardInput::key(*view, Qt::Key_Tab);
    ASSERT_EQ(KeyboardInput::focused(*view), "addHiddenNetworkButton");
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    EXPECT_TRUE(inView("addHiddenNetworkButton"));
    KeyboardInput::key(*view, Qt::Key_Return);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[3].ssid, "Cafe");
    KeyboardInput::key(*view, Qt::Key_Escape);
    EXPECT_EQ(settings.currentSubPage(), "");
    view.reset();

    settings.openSubPage(QStringLiteral("exceptions"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(ferrow::test::spinUntil([&] {
        return exceptions.hasLoadedPreferences() && !exceptions.bundleRows().isEmpty();
    }));
    const QString first = exceptions.bundleRows().first().toMap().value("id").toString();
    const std::string switchName = "bundleSwitch-" + first.toStdString();
    const std::string addressesName = "addresses-" + first.toStdString();
    tabTo(switchName);
    ASSERT_EQ(KeyboardInput::focused(*view), switchName);
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    EXPECT_TRUE(inView(switchName.c_str()));
    const bool wasOn = rowValue(exceptions.bundleRows(), "id", first.toLatin1().constData(), "enabled").toBool();
    KeyboardInput::key(*view, Qt::Key_Space);
    ASSERT_EQ(bundleWrites.size(), 1u);
    EXPECT_EQ(bundleWrites[0], std::make_pair(first, !wasOn));
    ASSERT_EQ(KeyboardInput::focused(*view), switchName) << "the keyboard left the switch";
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    KeyboardInput::key(*view, Qt::Key_Tab);
    ASSERT_EQ(KeyboardInput::focused(*view), addressesName);
    EXPECT_TRUE(KeyboardInput::ringShown(*view));
    KeyboardInput::key(*view, Qt::Key_Return);
    EXPECT_TRUE(rowValue(exceptions.bundleRows(), "id", first.toLatin1().constData(), "expanded").toBool());
    EXPECT_EQ(KeyboardInput::focused(*view), addressesName) << "the keyboard left the addresses line";
    KeyboardInput::key(*view, Qt::Key_Escape);
    EXPECT_EQ(settings.currentSubPage(), "");
    view.reset();
    preview.shell().setSettingsScreen(nullptr);
}
