#include "app/ui/shell/RestingPointerSweep.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QPointingDevice>
#include <QVector>
#include <algorithm>

#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/TempDir.h"

using ferrow::app::RestingPointerSweep;

// Qt Quick's own per-device record of the pointer handlers it offered a
// pointer to: exported by libQt6Quick, declared only in its private headers.
class QQuickPointerHandlerPrivate {
public:
    static QVector<QObject*>& deviceDeliveryTargets(const QInputDevice* device);
};

namespace {

// How many handlers Qt Quick holds in its record for the mouse.
qsizetype hoverRecords() {
    return QQuickPointerHandlerPrivate::deviceDeliveryTargets(QPointingDevice::primaryPointingDevice()).size();
}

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

// While the pointer rests over a page that keeps changing, each changed
// frame adds the handlers under it to Qt Quick's record again; the sweep
// (the pointer's move to where it is, once per 60 changed frames) empties
// it, so it stays small however long the pointer rests, and the handler
// under it stays hovered. Once the pointer has left, nothing is sent.
TEST(RestingPointerSweepTest, ARestingPointerIsMovedInPlaceNowAndThen) {
    ChangingWindow w;
    ASSERT_EQ(w.view.status(), QQuickView::Ready);
    EXPECT_EQ(RestingPointerSweep::attach(&w.view), w.sweep) << "one per window";
    w.pointer(QEvent::MouseMove);
    // Two handlers (hover, tap) per changed frame at most between two sweeps.
    constexpr qsizetype bound = 2 * (RestingPointerSweep::framesPerSweep + 10);
    qsizetype most = 0;
    qsizetype beforeSweep = 0;
    qsizetype afterSweep = -1;
    int seen = w.sweep->sweeps();
    const QMetaObject::Connection watch = QObject::connect(&w.view, &QQuickWindow::afterAnimating, &w.view, [&] {
        const qsizetype now = hoverRecords();
        most = std::max(most, now);
        if (w.sweep->sweeps() != seen) {
            seen = w.sweep->sweeps();
            if (afterSweep < 0) afterSweep = now;
        } else if (afterSweep < 0) {
            beforeSweep = std::max(beforeSweep, now);
        }
    });
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return w.sweep->sweeps() >= 5; }, std::chrono::seconds(30)));
    EXPECT_TRUE(w.view.rootObject()->property("hovered").toBool());
    EXPECT_GT(beforeSweep, 20) << "the record grows while the pointer rests";
    EXPECT_GE(afterSweep, 0);
    EXPECT_LT(afterSweep, beforeSweep) << "a sweep empties it";
    EXPECT_LE(most, bound) << "over five sweeps";
    QObject::disconnect(watch);

    QEvent leave(QEvent::Leave);
    QGuiApplication::sendEvent(&w.view, &leave);
    const int sweeps = w.sweep->sweeps();
    const int tick = w.view.rootObject()->property("tick").toInt();
    ASSERT_TRUE(ferrow::test::spinUntil([&] { return w.view.rootObject()->property("tick").toInt() > tick + 200; },
                                        std::chrono::seconds(20)));
    EXPECT_EQ(w.sweep->sweeps(), sweeps);
}
