#include "app/ui/shell/RestingPointerSweep.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

namespace ferrow::app {

RestingPointerSweep* RestingPointerSweep::attach(QQuickWindow* window) {
    if (!window) return nullptr;
    if (auto* existing = window->findChild<RestingPointerSweep*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
    return new RestingPointerSweep(window);
}

RestingPointerSweep::RestingPointerSweep(QQuickWindow* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    // The GUI thread's signal of every frame (frameSwapped comes from the render thread).
    connect(window, &QQuickWindow::afterAnimating, this, &RestingPointerSweep::frame);
}

bool RestingPointerSweep::eventFilter(QObject* watched, QEvent* event) {
    // By the QObject alone: events come while the window is taken down too.
    if (watched != parent() || sending_) return false;
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            pointerInside_ = true;
            position_ = static_cast<QSinglePointEvent*>(event)->position();
            framesSincePointerEvent_ = 0;
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            pointerInside_ = false;
            break;
        default: break;
    }
    return false;
}

void RestingPointerSweep::frame() {
    if (!pointerInside_ || !window_->isVisible()) return;
    if (++framesSincePointerEvent_ < framesPerSweep) return;
    framesSincePointerEvent_ = 0;
    // Not while a button is held (a drag is under way).
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    QMouseEvent move(QEvent::MouseMove, position_, window_->mapToGlobal(position_), Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
    sending_ = true;
    QGuiApplication::sendEvent(window_, &move);
    sending_ = false;
    ++sweeps_;
}

}  // namespace ferrow::app
