// The application's real object graph in the test process, on the offscreen
// platform, over the real daemon and DNS proxy in a temporary folder. Each
// case works only through the main window (items found by objectName,
// clicked and typed into with Qt Test) and checks what changed outside the
// application: the daemon's config file and the proxy's DNS answers.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/AppArguments.h"
#include "app/ui/FerrowApp.h"
#include "shared/ChildProcess.h"
#include "shared/InstalledBlocklistInfo.h"
#include "support/HourlyStatsSum.h"

#include "StackFixture.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using e2e::waitUntil;

// Bounds for waits on other processes and on the screens. Generous for
// loaded machines under ASan; every wait polls and returns at once when met.
constexpr int startLimitMs = 60000;
constexpr int changeLimitMs = 15000;

// An item anywhere in the visual tree (delegates are not QObject children).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// Whether the item and all its ancestors are visible.
bool shown(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }

class AppEndToEndTest : public e2e::StackFixture {
protected:
    std::filesystem::path state = dir / "state";
    std::filesystem::path runtime = dir / "runtime";
    QQuickWindow* window = nullptr;

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        for (const auto& folder : {state, runtime, dir / "home", dir / "config"}) {
            std::filesystem::create_directories(folder);
        }
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // Set-up counts as done.
        std::ofstream(state / "preferences.json") << R"({"hasCompletedSetup": true})";
        // The application's per-user folders, and no session bus.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (dir / "no-bus").string()));

        upstream.addA("bet.example", {192, 0, 2, 40}, 300);
        upstream.addA("custom.example", {192, 0, 2, 50}, 300);
        ASSERT_EQ(installBlocklist(), 0) << "v4tool could not build the list";
        // The test binary is the application here: the daemon must take it as a client.
        startDaemon({"--allowed-client", std::filesystem::read_symlink("/proc/self/exe").string(),
                     "--first-check-delay", "3600", "--updater-base-url", "https://127.0.0.1:9"});
        ASSERT_FALSE(HasFatalFailure());
        // Gambling protection on before the proxy and the application start.
        EXPECT_EQ(ctl({"setEnabledCategories", R"(["gambling"])"}).value("success", false), true);
        EXPECT_EQ(ctl({"setFilteringEnabled", "true", "false"}).value("success", false), true);
        ASSERT_NO_FATAL_FAILURE(startProxy());
        ASSERT_TRUE(answersBlocked("bet.example", 20s)) << "the proxy did not block the listed name";
    }

    // A list with one gambling name, installed as the updater would leave it.
    int installBlocklist() {
        std::ofstream(dir / "categories.txt") << "gambling 20\n";
        std::ofstream(dir / "exact.txt") << "bet.example gambling\n";
        return test::waitForChild(test::spawnProgram(
            {V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact", dir.file("exact.txt"), "-o",
             (support / shared::InstalledBlocklistInfo::v4BlocklistFile).string(), "--manifest",
             (support / shared::InstalledBlocklistInfo::v4ManifestFile).string()}));
    }

    // The daemon's files: config.json (filtering, categories) and
    // daemon-config.json (the user's lists); empty when unreadable.
    json daemonFile(const char* name) {
        json value = json::parse(test::readText(support / name), nullptr, false);
        return value.is_discarded() ? json::object() : value;
    }

    bool fileListHas(const char* file, const char* key, const std::string& value) {
        json list = daemonFile(file).value(key, json::array());
        return list.is_array() && std::find(list.begin(), list.end(), value) != list.end();
    }

    // The application's command line: this test's folders.
    QStringList arguments() const {
        return {
            QStringLiteral("--state-dir"),   QString::fromStdString(state.string()),
            QStringLiteral("--support-dir"), QString::fromStdString(support.string()),
            QStringLiteral("--run-dir"),     QString::fromStdString(run.string()),
            // Nothing listens there: the account service fails at once.
            QStringLiteral("--backend-url"), QStringLiteral("https://127.0.0.1:9"),
            QStringLiteral("--system-bus"),  QString::fromStdString("unix:path=" + (dir / "no-system-bus").string())};
    }

    // The application, `flow` run from its event loop once its main window
    // shows; it quits when the flow ends.
    void runApp(const std::function<void()>& flow) {
        const QStringList raw = arguments();
        app::AppArguments arguments = app::AppArguments::parse(raw);
        ASSERT_TRUE(arguments.error.isEmpty()) << arguments.error.toStdString();
        bool finished = false;
        {
            app::FerrowApp app(std::move(arguments), raw);
            QTimer::singleShot(0, &app, [&] {
                if (openMainWindow()) flow();
                finished = true;
                window = nullptr;
                QCoreApplication::quit();
            });
            EXPECT_EQ(app.run(), 0);
        }
        EXPECT_TRUE(finished) << "the application ended before the flow ran";
    }

    // Extensions are not installed here, so the application opens its set-up
    // window; the user then starts it again, which asks the running one for
    // its main window.
    bool openMainWindow() {
        e2e::Process second;
        std::vector<std::string> args = {FERROW_APP_EXECUTABLE};
        for (const QString& argument : arguments()) args.push_back(argument.toStdString());
        second.start(args, dir / "second-launch.out");
        const bool found = QTest::qWaitFor(
            [&] {
                for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
                    auto* quick = qobject_cast<QQuickWindow*>(candidate);
                    if (quick && quick->isVisible() && findItem(quick->contentItem(), "sidebarRow-basic")) {
                        window = quick;
                        return true;
                    }
                }
                return false;
            },
            startLimitMs);
        EXPECT_TRUE(found) << "the main window did not show: " << second.output();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !second.running(); }, startLimitMs)) << second.output();
        EXPECT_EQ(second.exitCode(), std::optional<int>(0)) << second.output();
        if (!found) return false;
        window->resize(1100, 900);
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return true;
    }

    QQuickItem* item(const QString& name) { return findItem(window->contentItem(), name); }

    // Waits (bounded) for a shown item of that name.
    QQuickItem* waitForItem(const QString& name, QQuickItem* within = nullptr) {
        QQuickItem* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = findItem(within ? within : window->contentItem(), name);
                return shown(found);
            },
            changeLimitMs);
        EXPECT_TRUE(shown(found)) << name.toStdString() << " is not on the screen";
        return shown(found) ? found : nullptr;
    }

    // Scrolls the flickables around the item until it is in their view.
    void scrollIntoView(QQuickItem* target) {
        for (QQuickItem* parent = target->parentItem(); parent; parent = parent->parentItem()) {
            if (!parent->inherits("QQuickFlickable")) continue;
            QQuickItem* content = QQmlProperty::read(parent, "contentItem").value<QQuickItem*>();
            if (!content) continue;
            const QRectF box = target->mapRectToItem(content, QRectF(0, 0, target->width(), target->height()));
            const double viewY = QQmlProperty::read(parent, "contentY").toDouble();
            if (box.top() >= viewY && box.bottom() <= viewY + parent->height()) continue;
            const double contentHeight = QQmlProperty::read(parent, "contentHeight").toDouble();
            const double wanted = std::clamp(box.top() - 24.0, 0.0, std::max(0.0, contentHeight - parent->height()));
            QQmlProperty::write(parent, "contentY", wanted);
        }
        QCoreApplication::processEvents();
    }

    // A click at a point of the item (its centre by default), as the user would.
    void click(QQuickItem* target, std::optional<QPointF> at = std::nullopt) {
        ASSERT_NE(target, nullptr);
        scrollIntoView(target);
        const QPointF local = at.value_or(QPointF(target->width() / 2, target->height() / 2));
        const QPoint point = target->mapToScene(local).toPoint();
        ASSERT_TRUE(window->contentItem()->contains(point)) << "the item is outside the window";
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
        QCoreApplication::processEvents();
    }

    void navigate(const QString& destination, const QString& pageName) {
        QQuickItem* row = waitForItem(QStringLiteral("sidebarRow-") + destination);
        ASSERT_NE(row, nullptr);
        // A row that just joined the sidebar moves in while fading in: clicked once in place.
        QPointF last(-1, -1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QPointF now = row->mapToScene(QPointF(0, 0));
                const bool still = now == last && row->opacity() >= 1.0;
                last = now;
                return still;
            },
            changeLimitMs));
        click(row);
        ASSERT_NE(waitForItem(pageName), nullptr) << "the " << destination.toStdString() << " page did not open";
    }

    // Settings, then the expert mode switch: the log and statistics pages join the sidebar.
    void turnOnExpertMode() {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        QQuickItem* row = waitForItem(QStringLiteral("expertModeRow"));
        ASSERT_NE(row, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(findItem(row, QStringLiteral("switch"))));
        ASSERT_NE(waitForItem(QStringLiteral("sidebarRow-logs")), nullptr) << "expert mode did not turn on";
    }

    // Polls the proxy (and keeps the screens running) until `name` gets `expected`.
    bool proxyAnswers(const std::string& name, const std::string& expected, int limitMs = changeLimitMs) {
        std::string last;
        const bool met = QTest::qWaitFor([&] { return (last = ask(name)) == expected; }, limitMs);
        if (!met) ADD_FAILURE() << name << " answered " << last << ", not " << expected;
        return met;
    }
};

TEST_F(AppEndToEndTest, HomeTileSwitchesAListedCategoryOffAndOnAtTheDaemonAndProxy) {
    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        // The tiles are made again whenever the model changes: found anew each time.
        auto tile = [&] { return waitForItem(QStringLiteral("tile_gambling")); };
        auto tileOn = [&](bool on) {
            return QTest::qWaitFor(
                [&] {
                    QQuickItem* face = item(QStringLiteral("tile_gambling"));
                    return face && QQmlProperty::read(face->parentItem(), "isOn").toBool() == on;
                },
                changeLimitMs);
        };
        ASSERT_TRUE(tileOn(true)) << "the tile does not show the daemon's state";
        ASSERT_TRUE(fileListHas("config.json", "enabledCategories", "gambling")) << daemonFile("config.json").dump();
        // Left of the level dots: the tap toggles the tile.
        auto toggle = [&] {
            QQuickItem* face = tile();
            ASSERT_NE(face, nullptr);
            click(face, QPointF(face->width() * 0.25, face->height() * 0.5));
        };

        ASSERT_NO_FATAL_FAILURE(toggle());
        EXPECT_TRUE(tileOn(false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fileListHas("config.json", "enabledCategories", "gambling"); },
                                    changeLimitMs))
            << daemonFile("config.json").dump();
        EXPECT_TRUE(proxyAnswers("bet.example", "192.0.2.40"));

        ASSERT_NO_FATAL_FAILURE(toggle());
        EXPECT_TRUE(tileOn(true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fileListHas("config.json", "enabledCategories", "gambling"); },
                                    changeLimitMs))
            << daemonFile("config.json").dump();
        EXPECT_TRUE(proxyAnswers("bet.example", "0.0.0.0"));
        EXPECT_TRUE(daemonFile("config.json").value("filteringEnabled", false));
    });
}

TEST_F(AppEndToEndTest, ANameAddedOnTheBlockListScreenIsBlockedAndResolvesOnceRemoved) {
    EXPECT_EQ(ask("custom.example"), "192.0.2.50");

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(turnOnExpertMode());
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("blocklists"), QStringLiteral("blocklistsPage")));
        QQuickItem* card = waitForItem(QStringLiteral("blockListCard"));
        ASSERT_NE(card, nullptr);
        QQuickItem* field = findItem(card, QStringLiteral("domainField"));
        ASSERT_NO_FATAL_FAILURE(click(field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, changeLimitMs)) << "the field took no focus";
        for (char c : std::string("custom.example")) QTest::keyClick(window, c);
        ASSERT_EQ(QQmlProperty::read(field, "text").toString(), QStringLiteral("custom.example"));
        ASSERT_NO_FATAL_FAILURE(click(findItem(card, QStringLiteral("addButton"))));
        const auto added = e2e::Clock::now();

        // Blocked within a second; the bound leaves slack for a loaded machine.
        EXPECT_TRUE(proxyAnswers("custom.example", "0.0.0.0", 5000));
        const auto blockedMs = std::chrono::duration_cast<std::chrono::milliseconds>(e2e::Clock::now() - added).count();
        RecordProperty("blockedAfterMs", std::to_string(blockedMs));
        EXPECT_TRUE(fileListHas("daemon-config.json", "userBlocklist", "custom.example")) << daemonFile("daemon-config.json").dump();
        EXPECT_TRUE(QQmlProperty::read(field, "text").toString().isEmpty()) << "the field keeps the added name";

        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("removeButton-custom.example"), card)));
        EXPECT_TRUE(proxyAnswers("custom.example", "192.0.2.50", 5000));
        EXPECT_FALSE(fileListHas("daemon-config.json", "userBlocklist", "custom.example")) << daemonFile("daemon-config.json").dump();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !findItem(card, QStringLiteral("removeButton-custom.example")); },
                                    changeLimitMs))
            << "the removed name is still listed";
    });
}

TEST_F(AppEndToEndTest, QueriesSentToTheProxyShowOnTheLogAndInTheStatisticsTotals) {
    // The newest three, oldest first.
    EXPECT_EQ(ask("custom.example"), "192.0.2.50");
    EXPECT_EQ(ask("bet.example"), "0.0.0.0");
    EXPECT_EQ(ask("probe.example"), "192.0.2.1");
    // Every query recorded in stats.db (flushed on the proxy's timer) before the pages read it.
    shared::QueryStatsSnapshot sums;
    ASSERT_TRUE(waitUntil(30s, [&] { return (sums = test::hourlyStatsSum(support)).totalQueries >= queriesSent; }, 100ms))
        << sums.totalQueries << " of " << queriesSent << " queries recorded";
    ASSERT_EQ(sums.totalQueries, queriesSent);
    const QString sent = QString::number(queriesSent);
    const QString blocked = QString::number(blockedAnswers);

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(turnOnExpertMode());
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("logs"), QStringLiteral("logsPage")));
        QQuickItem* count = waitForItem(QStringLiteral("countText"));
        ASSERT_NE(count, nullptr);
        const QString expected = QStringLiteral("Showing %1 of %1 entries").arg(sent);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QQmlProperty::read(count, "text").toString() == expected; },
                                    changeLimitMs))
            << QQmlProperty::read(count, "text").toString().toStdString() << ", not " << expected.toStdString();
        // The rows on screen, top to bottom.
        QQuickItem* list = waitForItem(QStringLiteral("logList"));
        ASSERT_NE(list, nullptr);
        auto rows = [&] {
            QQuickItem* content = QQmlProperty::read(list, "contentItem").value<QQuickItem*>();
            std::vector<std::pair<double, std::string>> found;
            for (QQuickItem* row : content ? content->childItems() : QList<QQuickItem*>{}) {
                const QVariant domain = row->property("domain");
                if (row->isVisible() && domain.isValid()) found.emplace_back(row->y(), domain.toString().toStdString());
            }
            std::sort(found.begin(), found.end());
            std::vector<std::string> domains;
            for (const auto& [y, domain] : found) domains.push_back(domain);
            return domains;
        };
        const std::vector<std::string> newest = {"probe.example", "bet.example", "custom.example"};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto shownRows = rows();
                return shownRows.size() >= newest.size() && std::equal(newest.begin(), newest.end(), shownRows.begin());
            },
            changeLimitMs))
            << ::testing::PrintToString(rows());

        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("statistics"), QStringLiteral("statisticsPage")));
        auto value = [&](const char* card) {
            QQuickItem* item = this->item(QString::fromLatin1(card));
            return item ? QQmlProperty::read(item, "value").toString() : QStringLiteral("(missing)");
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return value("allTimeCard") == sent; }, changeLimitMs))
            << value("allTimeCard").toStdString() << ", not " << sent.toStdString();
        EXPECT_EQ(value("todayCard"), sent);
        EXPECT_EQ(value("blockedCard"), blocked);
    });
}

}  // namespace
}  // namespace ferrow
