#include "app/ui/shell/RestingPointerSweep.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/TempDir.h"

using ferrow::app::RestingPointerSweep;

namespace {

// A page that changes every frame, with a hover handler under the pointer.
constexpr const char* changingPage = R"(
import QtQuick
Rectangle {
    width: 200; height: 100; color: "white"
    property int tick: 0
    property alias hovered: hover.hovered
    Text { text: parent.tick }
    HoverHandler { id: hover }
    TapHandler {}
    Timer { interval: 1; repeat: true; running: true; onTriggered: parent.tick++ }
}
)";

struct ChangingWindow {
    ChangingWindow() {
        ferrow::test::writeText(dir.path() / "Page.qml", changingPage);
        view.setSource(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "Page.qml").string())));
        view.show();
        sweep = RestingPointerSweep::attach(&view);
    }
    void pointer(QEvent::Type type, Qt::MouseButton button = Qt::NoButton) {
        QMouseEvent event(type, QPointF(100, 50), view.mapToGlobal(QPointF(100, 50)), button,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(),
                          Qt::NoModifier);
        QGuiApplication::sendEvent(&view, &event);
    }
    ferrow::test::TempDir dir;
    QQuickView view;
    RestingPointerSweep* sweep = nullptr;
};

}  // namespace

// While the pointer rests over a page that keeps changing, the window gets
// the pointer's move to where it is once per 60 changed frames; the handler
// under it stays hovered. Once the pointer has left, nothing is sent.
TEST(RestingPointerSweepTest, ARestingPointerIsMovedInPlaceNowAndThen) {
    ChangingWindow w;
    ASSERT_EQ(w.view.status(), QQuickView::Ready);
    EXPECT_EQ(RestingPointerSweep::attach(&w.view), w.sweep) << "one per window";
    w.pointer(QEvent::MouseMove);
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return w.sweep->sweeps() >= 2; }, std::chrono::seconds(20)));
    EXPECT_TRUE(w.view.rootObject()->property("hovered").toBool());

    QEvent leave(QEvent::Leave);
    QGuiApplication::sendEvent(&w.view, &leave);
    const int sweeps = w.sweep->sweeps();
    const int tick = w.view.rootObject()->property("tick").toInt();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return w.view.rootObject()->property("tick").toInt() > tick + 200; },
                                        std::chrono::seconds(20)));
    EXPECT_EQ(w.sweep->sweeps(), sweeps);
}
