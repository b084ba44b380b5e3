/*
 * Loads the statistics and logs pages in a QML engine over shared insight models and checks how
 * pages and models find each other. A page loaded before the models have their makers stands empty
 * and is served as soon as makeAvailable() sets them; a later page is served while it loads. The
 * fixture publishes the palette and the models before any page is loaded, owns the pages made by
 * load(), and gathers QML errors in one list that most tests expect to be empty. Further tests
 * cover singletons, failure reports, the reuse of list rows and the membership notice.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <ctime>
#include <QSignalSpy>
#include <memory>

#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/insights/InsightModels.h"
#include "app/ui/protection/ProtectionModels.h"
#include "screens/PageFixtures.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"

using namespace ferrow;
using app::InsightModels;

namespace {

// The destinations' pages in an engine of their own, over the shared models.
class InsightScreensTest : public ::testing::Test {
protected:
    // The palette and the models are published before any page is loaded, so a page's first
    // bindings already find them. Reduced motion takes the length out of transitions the tests
    // would otherwise wait for.
    void SetUp() override {
        ASSERT_TRUE(app::AppFonts::install());
        app::Palette::setShared(&palette);
        palette.setReduceMotion(true);
        InsightModels::setShared(&models);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        connect();
    }
    // The pages go first, while the shared objects they are bound to are still published; only
    // then are the pointers withdrawn.
    void TearDown() override {
        items.clear();
        InsightModels::setShared(nullptr);
        app::Palette::setShared(nullptr);
    }
    void connect() {
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
            for (const QQmlError& error : errors) warnings << error.toString();
        });
    }

    // Returns null if the file does not compile or its root is not an Item, with the reasons added
    // to the warnings. The fixture owns the item, so the returned pointer is good until its entry
    // in items is erased. The component may go at once; what it created does not depend on it.
    QQuickItem* load(const char* file) {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/") + QLatin1String(file)));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        for (const QQmlError& error : component.errors()) warnings << error.toString();
        if (item) items.emplace_back(item);
        return item;
    }

    // Giving the makers is what opens the database as far as the pages can tell. Pages that are
    // already loaded get their models within this call.
    void makeAvailable() { models.setMakers(fixtures.insightMakers()); }

    // Null stands for an empty property and for one that does not exist alike, so a null check
    // proves something only if the same name is seen filled elsewhere.
    static QObject* property(QObject* item, const char* name) { return item->property(name).value<QObject*>(); }

    // Declared in order of use: the engine comes after the palette, models and fixtures that its
    // pages read, so it is destroyed before them.
    app::Palette palette{nullptr};
    InsightModels models{nullptr};
    screens::PageFixtures fixtures;
    QQmlEngine engine;
    QStringList warnings;
    std::vector<std::unique_ptr<QQuickItem>> items;
};

}  // namespace

// Before the database is open the pages stand empty; then each page gets
// models of its own, owned by it, and the window's and the popover's logs
// pages follow the log independently.
TEST_F(InsightScreensTest, EachPageGetsItsOwnModelsOnceTheDatabaseIsOpen) {
    QQuickItem* window = load("LogsScreen.qml");
    QQuickItem* popover = load("LogsScreen.qml");
    QQuickItem* statistics = load("StatisticsScreen.qml");
    ASSERT_TRUE(window && popover && statistics) << warnings.join("\n").toStdString();
    EXPECT_EQ(window->objectName(), "logsPage");
    EXPECT_EQ(statistics->objectName(), "statisticsPage");
    EXPECT_EQ(property(window, "viewModel"), nullptr);
    EXPECT_EQ(property(window, "parentalLock"), nullptr);
    EXPECT_EQ(property(statistics, "viewModel"), nullptr);

    makeAvailable();
    auto* windowLog = qobject_cast<app::QueryLogsViewModel*>(property(window, "viewModel"));
    auto* popoverLog = qobject_cast<app::QueryLogsViewModel*>(property(popover, "viewModel"));
    auto* stats = qobject_cast<app::StatsViewModel*>(property(statistics, "viewModel"));
    ASSERT_TRUE(windowLog && popoverLog && stats) << warnings.join("\n").toStdString();
    EXPECT_NE(windowLog, popoverLog);
    // The page is the model's parent, so destroying the page destroys the model with it.
    EXPECT_EQ(windowLog->parent(), window);
    EXPECT_TRUE(windowLog->isStreaming());
    EXPECT_TRUE(popoverLog->isStreaming());
    EXPECT_TRUE(stats->isViewActive());
    EXPECT_TRUE(stats->isAutoRefreshRunning());
    EXPECT_NE(property(window, "toast"), nullptr);
    EXPECT_NE(property(window, "toast"), property(popover, "toast"));
    // Marked as owned by C++, so the QML garbage collector leaves the model alone and its lifetime
    // follows the page only.
    EXPECT_EQ(QQmlEngine::objectOwnership(windowLog), QQmlEngine::CppOwnership);

    // Closing the popover's page ends its model only.
    QPointer<app::QueryLogsViewModel> gone = popoverLog;
    // Entries stand in loading order, so index 1 is the popover's page. Its raw pointers dangle
    // after this, which is why the model is watched through a QPointer.
    items.erase(items.begin() + 1);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(windowLog->isStreaming());

    // A page opened later gets a model at once.
    QQuickItem* again = load("StatisticsScreen.qml");
    ASSERT_NE(again, nullptr);
    auto* second = qobject_cast<app::StatsViewModel*>(property(again, "viewModel"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, stats);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// Without the shell no expert sections; an application row opens its detail page over the application's factory, and
// the back action lets its model go.
TEST_F(InsightScreensTest, StatisticsScreenOpensAnApplicationAndComesBack) {
    makeAvailable();
    QQuickItem* statistics = load("StatisticsScreen.qml");
    ASSERT_NE(statistics, nullptr) << warnings.join("\n").toStdString();
    EXPECT_FALSE(statistics->property("expertMode").toBool());
    EXPECT_EQ(property(statistics, "detailFactory"), fixtures.factory.get());

    const QString id = QString::fromStdString(fixtures.executable("browser"));
    // A function declared in QML without parameter types takes QVariant arguments, and the call
    // finds it only if the argument is passed as one.
    QMetaObject::invokeMethod(statistics, "openApp", Q_ARG(QVariant, id));
    EXPECT_EQ(statistics->property("selectedAppSigningId").toString(), id);
    ASSERT_NE(property(statistics, "detailModel"), nullptr);
    // The wait returns nothing that is looked at; the expectation after it decides, and it prints
    // the progress reached if the page did not get to the end.
    screens::PageFixtures::waitFor([&] { return statistics->property("detailProgress").toDouble() == 1.0; });
    EXPECT_EQ(statistics->property("detailProgress").toDouble(), 1.0);

    QMetaObject::invokeMethod(statistics, "closeApp");
    // The detail model may outlast the call that closes it, so its end is waited for and not
    // expected at once.
    screens::PageFixtures::waitFor([&] { return property(statistics, "detailModel") == nullptr; });
    EXPECT_EQ(property(statistics, "detailModel"), nullptr);
    EXPECT_TRUE(statistics->property("selectedAppSigningId").toString().isEmpty());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The application's instances of both model singletons are the ones QML
// sees (Qt 6.4 prefers a default constructor over create()).
TEST_F(InsightScreensTest, QmlSeesTheApplicationsSingletons) {
    app::ProtectionModels protection(nullptr);
    protection.blocklistManager = &models;  // any object stands for the manager here
    app::ProtectionModels::setShared(&protection);
    makeAvailable();
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Ferrow\nItem { property bool available: InsightModels.available;"
                      " property var manager: ProtectionModels.blocklistManager }",
                      QUrl(QStringLiteral("qrc:/singletons.qml")));
    std::unique_ptr<QObject> item(component.create());
    // Withdrawn as soon as the item has read it and before the first ASSERT, since protection is a
    // local object and a failed ASSERT would leave its pointer published.
    app::ProtectionModels::setShared(nullptr);
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    // An instance QML had made for itself would have neither the makers nor this manager, so both
    // values can only come from the published objects.
    EXPECT_TRUE(item->property("available").toBool());
    EXPECT_EQ(property(item.get(), "manager"), &models);
}

// A query-log row carries the domain selector; a failure it reports reaches
// the row's signal, which the logs page turns into its toast.
TEST_F(InsightScreensTest, RowSelectorReportsFailuresThroughTheRow) {
    QQuickItem* row = load("QueryLogRow.qml");
    ASSERT_NE(row, nullptr) << warnings.join("\n").toStdString();
    // Set on the row after it is created, so the checks below show that the row's bindings pass
    // both values on to its selector.
    row->setProperty("domain", QStringLiteral("ads.example.net"));
    row->setProperty("selectorDisabled", true);
    QObject* selector = row->findChild<QObject*>(QStringLiteral("domainSelector"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->property("domain").toString(), "ads.example.net");
    EXPECT_TRUE(selector->property("isDisabled").toBool());

    // The signal is declared in QML and has no C++ member to point to, so the spy needs the string
    // form.
    QSignalSpy reported(row, SIGNAL(errorReported(QString)));
    QJSValue onError = selector->property("onError").value<QJSValue>();
    ASSERT_TRUE(onError.isCallable());
    // Calls the handler the way the selector would, with the finished message. It runs within the
    // call, so the spy can be read directly.
    onError.call({QJSValue(QStringLiteral("Failed to update domain: refused"))});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.at(0).at(0).toString(), "Failed to update domain: refused");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// A busy log whose newest entries are all new changes what the shown rows
// say: the list keeps its delegates (making them again each refresh cost
// the most CPU of a page open under load).
TEST_F(InsightScreensTest, ABusyLogChangesTheShownRowsWithoutMakingThemAgain) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/LogsPage.qml")));
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.createWithInitialProperties(fixtures.logs())));
    ASSERT_NE(page, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    // This sets only the visual parent. The page still belongs to its unique_ptr, and the window,
    // declared later, goes first. The page is given a size in a shown window so that the list has
    // room to make its rows.
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(640, 700));
    window.resize(640, 700);
    window.show();
    QQuickItem* list = page->findChild<QQuickItem*>(QStringLiteral("logList"));
    ASSERT_NE(list, nullptr);
    // Gives null while the list has no delegate for that index, for instance before it is laid
    // out.
    auto itemAt = [&](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    // Once the fifth row exists, the four before it are taken as made too.
    screens::PageFixtures::waitFor([&] { return itemAt(4) != nullptr; });
    // A QPointer turns null when its row is destroyed, so the checks can tell a destroyed row from
    // one that merely moved.
    std::vector<QPointer<QQuickItem>> shown;
    for (int i = 0; i < 5; ++i) shown.emplace_back(itemAt(i));
    ASSERT_TRUE(shown[4]);
    int made = 0;
    const auto* rows = qobject_cast<QAbstractItemModel*>(property(page.get(), "viewModel")->property("rows").value<QObject*>());
    ASSERT_NE(rows, nullptr);
    // A reset of the model makes a list view throw away all its delegates, so even one would undo
    // what this test is about.
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++made; });

    {
        // Opens the log file in the fixture's own support directory, the one the page's model
        // reads. The block closes the writer before the refresh.
        shared::QueryLogMmapWriter writer(fixtures.support() / shared::QueryLogRing::fileName, fixtures.logger);
        ASSERT_TRUE(writer.open());
        // More than the 200 entries the page keeps, so nothing from before can remain: it ends up
        // with busy-249 down to busy-50.
        for (int i = 0; i < 250; ++i) writer.append(std::time(nullptr), shared::QueryStatus::allowed, "busy-" + std::to_string(i) + ".example", std::nullopt);
    }
    fixtures.logsModel->refresh();
    screens::PageFixtures::waitFor([&] { return fixtures.logsModel->entryCount() == 200; });
    // List views may drop delegates by deferred deletion. Sending those events now makes a
    // discarded row really disappear, so its QPointer cannot still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 0) << "the list was reset";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(shown[static_cast<size_t>(i)]) << "row " << i << " was destroyed";
        // The same object must now say something else. Newest entries come first, so row 0 reads
        // busy-249 and row 4 reads busy-245.
        EXPECT_EQ(itemAt(i), shown[static_cast<size_t>(i)].data()) << "row " << i << " was made again";
        EXPECT_EQ(itemAt(i)->property("domain").toString().toStdString(), "busy-" + std::to_string(249 - i) + ".example");
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// A user outside the records' group sees, on the statistics and logs
// pages, why they are empty and the command that opens them.
TEST_F(InsightScreensTest, WithoutMembershipThePagesSayHowToGetIt) {
    makeAvailable();
    QQuickItem* logs = load("LogsScreen.qml");
    QQuickItem* statistics = load("StatisticsScreen.qml");
    QQuickItem* home = load("ProtectionStatsSection.qml");  // Home's counts
    ASSERT_TRUE(logs && statistics && home) << warnings.join("\n").toStdString();
    auto* homeNote = home->findChild<QQuickItem*>(QStringLiteral("statsMembershipNote"));
    ASSERT_NE(homeNote, nullptr);
    // The note and the notices exist from the start and are hidden, so the later checks see a
    // change and not just their presence.
    EXPECT_FALSE(homeNote->isVisible());
    for (QQuickItem* page : {logs, statistics}) {
        auto* notice = page->findChild<QQuickItem*>(QStringLiteral("membershipNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->isVisible());
    }
    // The group comes first and the user second, the reverse of their order in the command shown.
    // The pages are already loaded and have to change without being opened again.
    models.setMembershipNeeded(QStringLiteral("ferrow"), QStringLiteral("alice"));
    for (QQuickItem* page : {logs, statistics}) {
        auto* notice = page->findChild<QQuickItem*>(QStringLiteral("membershipNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->width(), page->width());
        EXPECT_EQ(notice->findChild<QObject*>(QStringLiteral("membershipTitle"))->property("text").toString(),
                  "Statistics Need Group Membership");
        EXPECT_EQ(notice->findChild<QObject*>(QStringLiteral("membershipDetail"))->property("text").toString(),
                  "Only members of the group “ferrow” can see statistics and the query log. Protection is not affected.");
        EXPECT_EQ(notice->findChild<QObject*>(QStringLiteral("membershipCommand"))->property("text").toString(),
                  "sudo adduser alice ferrow");
    }
    EXPECT_TRUE(homeNote->isVisible());
    // Home has room for a shorter sentence without the command, so its wording is checked
    // separately from the two pages.
    EXPECT_EQ(homeNote->property("text").toString(), "Only members of the group “ferrow” see statistics.");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
