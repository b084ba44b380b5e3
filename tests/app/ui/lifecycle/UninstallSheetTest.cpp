/*
 * Drives the uninstall confirmation sheet in a live QQuickView, with a fake service beneath it and
 * a small QML page around it. The fixture writes that page to a temporary directory, loads it and
 * waits until the sheet reports itself opened, so each test starts from an open sheet. Keys and
 * clicks go in through the window; results are read back from the page's counters and from items
 * looked up by object name. The service is handed to QML as a context property, so a change a test
 * makes to it reaches the sheet through its signals.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/core/lifecycle/UninstallService.h"
#include "app/ui/controls/Palette.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/MouseInput.h"
#include "support/TempDir.h"

namespace {

// The service as the sheet reads it: running or not, and the step's text.
class SteppedUninstall : public ferrow::app::UninstallService {
public:
    bool isUninstalling() const override { return running; }
    QString currentStepText() const override { return step; }
    // Drops the completion, so no run starts or ends by itself: confirming only raises the page's
    // counter, and a test moves the state with set().
    void uninstall(ferrow::shared::UninstallRetention, Completion) override {}
    // Both fields are written before either signal goes out, so a binding that reads the two on
    // the first signal already sees the new pair.
    void set(bool value, const QString& text) {
        running = value;
        step = text;
        emit isUninstallingChanged();
        emit currentStepChanged();
    }
    bool running = false;
    QString step = QStringLiteral("Ready");
};

// The sheet over a page that keeps the choice and counts the answers, as
// the About page does.
constexpr const char* sheetQml = R"(
import QtQuick
import Ferrow
Item {
    id: root
    width: 480; height: 520
    property int choice: 1
    property int confirms: 0
    property int cancels: 0
    property bool shown: true
    UninstallConfirmationSheet {
        objectName: "sheet"
        anchors.centerIn: parent
        shown: root.shown
        uninstallService: service
        selectedRetention: root.choice
        onRetentionChosen: (level) => root.choice = level
        onConfirmed: root.confirms++
        onCancelled: { root.cancels++; root.shown = false }
    }
}
)";

// sendEvent delivers before it returns, so a caller can check the page's counters on the very next
// line without spinning the event loop.
void key(QWindow& window, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &release);
}

// Searches depth first through visual children, not QObject children, and does not test `root`
// itself. Gives null when the name is absent.
QQuickItem* find(QQuickItem* root, const char* name) {
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == QLatin1String(name)) return child;
        if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
}

// A hidden item is left out together with everything below it, so the list holds what a user could
// see. Items without a text property, or with an empty one, add nothing.
QStringList texts(QQuickItem* root) {
    QStringList out;
    for (QQuickItem* child : root->childItems()) {
        if (child->isVisible() && child->property("text").isValid() && !child->property("text").toString().isEmpty()) {
            out << child->property("text").toString();
        }
        if (child->isVisible()) out << texts(child);
    }
    return out;
}

class UninstallSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared before the page loads and taken back in TearDown only after the view is gone, so
        // the page never outlives the palette that its controls can reach.
        ferrow::app::Palette::setShared(&palette);
        ferrow::test::writeText(dir.path() / "Page.qml", sheetQml);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("service"), &service);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setSource(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "Page.qml").string())));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        root = view->rootObject();
        sheet = root->findChild<QObject*>(QStringLiteral("sheet"));
        ASSERT_TRUE(sheet);
        // Loading the page does not mean the sheet is open yet, so the event loop runs until it
        // says so. The tests rely on this when they read its content straight away.
        ASSERT_TRUE(ferrow::test::spinUntil([&] { return sheet->property("opened").toBool(); }));
    }
    void TearDown() override {
        view.reset();
        ferrow::app::Palette::setShared(nullptr);
    }
    QQuickItem* content() { return qvariant_cast<QQuickItem*>(sheet->property("contentItem")); }
    int rootInt(const char* name) { return root->property(name).toInt(); }

    ferrow::app::Palette palette{nullptr};
    ferrow::test::TempDir dir;
    // Declared before the engine and so destroyed after it: a context property is a plain pointer
    // that the engine does not own.
    SteppedUninstall service;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    QQuickItem* root = nullptr;
    QObject* sheet = nullptr;
};

}  // namespace

// At first "Keep Settings" is the choice, badged "Recommended"; a click
// anywhere on another row chooses it; Return confirms, Escape cancels.
TEST_F(UninstallSheetTest, ChoosingConfirmingAndCancelling) {
    const QStringList shown = texts(content());
    for (const char* text : {"Uninstall Ferrow?", "What would you like to keep?", "Complete Removal", "Keep Settings",
                             "Keep All Data", "Remove all data, settings, and stored credentials", "Recommended",
                             "Cancel", "Uninstall"}) {
        EXPECT_TRUE(shown.contains(QString::fromLatin1(text))) << text;
    }
    QQuickItem* row = find(content(), "retentionRow2");
    ASSERT_TRUE(row);
    // Far right of the row, away from its circle and texts.
    const QPointF point = row->mapToScene(QPointF(row->width() - 4, row->height() / 2));
    ferrow::test::MouseInput::click(*view, point);
    // The page starts with choice 1, so 2 can only come from the row reporting its level through
    // onRetentionChosen.
    EXPECT_EQ(rootInt("choice"), 2);

    key(*view, Qt::Key_Return);
    EXPECT_EQ(rootInt("confirms"), 1);
    // The page only counts a confirmation and leaves `shown` true, so the sheet is still open here
    // and Escape still has something to cancel.
    key(*view, Qt::Key_Escape);
    EXPECT_EQ(rootInt("cancels"), 1);
    // The cancel handler sets `shown` to false, but the sheet may take some turns of the event
    // loop to close.
    EXPECT_TRUE(ferrow::test::spinUntil([&] { return !sheet->property("opened").toBool(); }));
}

// While the service uninstalls: its step's text, no options, and neither
// keys nor buttons do anything.
TEST_F(UninstallSheetTest, WhileUninstallingOnlyTheProgressShows) {
    service.set(true, QStringLiteral("Cleaning up system files..."));
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return !find(content(), "retentionOptions")->isVisible(); }));
    EXPECT_TRUE(find(content(), "uninstallProgress")->isVisible());
    EXPECT_EQ(find(content(), "uninstallStepText")->property("text").toString(), "Cleaning up system files...");
    service.set(true, QStringLiteral("Clearing user data..."));
    EXPECT_EQ(find(content(), "uninstallStepText")->property("text").toString(), "Clearing user data...");
    EXPECT_FALSE(find(content(), "uninstallConfirmButton")->isEnabled());
    EXPECT_FALSE(find(content(), "uninstallCancelButton")->isEnabled());
    key(*view, Qt::Key_Return);
    key(*view, Qt::Key_Escape);
    // Return and Escape were both sent above; with both counters at 0 and the sheet still open,
    // neither key got through.
    EXPECT_EQ(rootInt("confirms"), 0);
    EXPECT_EQ(rootInt("cancels"), 0);
    EXPECT_TRUE(sheet->property("opened").toBool());

    // The end of a run brings the options back, and the choice the page held before it is still 1.
    service.set(false, QStringLiteral("Failed"));
    EXPECT_TRUE(find(content(), "retentionOptions")->isVisible());
    EXPECT_EQ(rootInt("choice"), 1);
}
