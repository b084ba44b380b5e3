#pragma once

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWindow>

namespace ferrow::test {

// Mouse events sent straight to a window, as the platform would deliver
// them (QTest's helpers go through the window system's queue instead).
//
// Each event carries a time later than the last one the mouse saw. Qt keeps
// the mouse's last point for the whole process, time included: after a real
// pointer move (QCursor::setPos on the offscreen platform) an unstamped
// release reads as a button held since time 0, a long press and no click.
// Presses start a double-click interval after the last event, so two clicks
// never make a double click.
class MouseInput {
public:
    static void click(QWindow& window, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        send(window, QEvent::MouseButtonPress, at, button, button, doubleClickGap());
        send(window, QEvent::MouseButtonRelease, at, button, Qt::NoButton, 1);
    }

    static void move(QWindow& window, QPointF at) {
        send(window, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, 1);
    }

private:
    static ulong doubleClickGap() {
        return static_cast<ulong>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + 1;
    }

    static void send(QWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
                     ulong after) {
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
        // A new event starts with the mouse's last time.
        event.setTimestamp(event.point(0).timestamp() + after);
        QGuiApplication::sendEvent(&window, &event);
    }
};

}  // namespace ferrow::test
