#pragma once

#include <QObject>
#include <QPointF>

class QQuickWindow;

namespace ferrow::app {

// Qt Quick 6.4 notes every pointer handler it offers the pointer to in a
// per-device list, and empties that list only when a real pointer event is
// delivered. While the pointer rests in a window whose scene changes (the
// live query log), each changed frame offers the resting pointer to the
// handlers under it again (a frame-synchronous hover) and the list grows
// without end, by a pointer per handler per frame. This sweep sends the
// window the pointer's move to where it already is once per `framesPerSweep`
// changed frames without a pointer event of its own: delivered as a real
// one, it empties the list; nothing under the pointer changes.
class RestingPointerSweep : public QObject {
    Q_OBJECT
public:
    static constexpr int framesPerSweep = 60;

    // Owned by the window.
    static RestingPointerSweep* attach(QQuickWindow* window);

    int sweeps() const { return sweeps_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit RestingPointerSweep(QQuickWindow* window);
    void frame();

    QQuickWindow* window_;  // the parent
    bool pointerInside_ = false;
    bool sending_ = false;
    QPointF position_;
    int framesSincePointerEvent_ = 0;
    int sweeps_ = 0;
};

}  // namespace ferrow::app
