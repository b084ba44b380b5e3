/*
 * Checks how SubViewHeader treats Escape by loading a small QML page in a real window and sending
 * it key events. The page counts two outcomes: the header's back signal, and presses that reach
 * the item around it. One press is sent with back enabled and one with it disabled, and the
 * counters show where each went.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/ui/controls/Palette.h"
#include "support/FileMode.h"
#include "support/TempDir.h"

namespace {

// A page whose header sits inside an item that counts the Escape presses
// passed on to it.
constexpr const char* headerQml = R"(
import QtQuick
import Ferrow
Item {
    id: root
    width: 400; height: 200
    property bool disabled: false
    property int backs: 0
    property int passedOn: 0
    Keys.onEscapePressed: passedOn++
    SubViewHeader {
        objectName: "header"
        width: 400
        focus: true
        title: "Devices"
        isBackDisabled: root.disabled
        onBack: root.backs++
    }
}
)";

// Escape pressed and released in the window (QTest's keyboard helpers want a QApplication).
void escape(QWindow& window) {
    // sendEvent delivers synchronously and does not take ownership, so the events can live on the
    // stack and the counters are up to date when this returns.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &release);
}

}  // namespace

TEST(SubViewHeaderTest, EscapeGoesBackUnlessDisabledThenTravelsOn) {
    ferrow::app::Palette palette(nullptr);
    ferrow::app::Palette::setShared(&palette);
    ferrow::test::TempDir dir;
    ferrow::test::writeText(dir.path() / "Page.qml", headerQml);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setSource(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "Page.qml").string())));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    view.requestActivate();
    // Key events go to the item with active focus, which the header gets only once its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QQuickItem* root = view.rootObject();

    // The header handles this press, so it stops there: one back, nothing passed on.
    escape(view);
    EXPECT_EQ(root->property("backs").toInt(), 1);
    EXPECT_EQ(root->property("passedOn").toInt(), 0);

    // The header's isBackDisabled is bound to this property. The second press leaves backs at 1
    // and raises passedOn to 1.
    root->setProperty("disabled", true);
    escape(view);
    EXPECT_EQ(root->property("backs").toInt(), 1);
    EXPECT_EQ(root->property("passedOn").toInt(), 1);
    ferrow::app::Palette::setShared(nullptr);
}
