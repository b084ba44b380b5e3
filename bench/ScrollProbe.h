#pragma once

// Scrolls a Flickable (a ListView or a page's scroller) continuously, `step`
// pixels per frame, from top to bottom and back, one step after each frame
// of its window; records the interval between frames. With frames requested
// back to back on the offscreen software renderer, the interval is what one
// frame costs while the content moves.
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ferrow::bench {

class ScrollProbe {
public:
    // The item named `objectName` under root, or else the first Flickable
    // found breadth-first.
    static QQuickItem* findFlickable(QQuickItem* root, const char* objectName = nullptr) {
        if (!root) return nullptr;
        if (objectName) {
            if (auto* named = root->findChild<QQuickItem*>(QString::fromLatin1(objectName))) return named;
        }
        std::vector<QQuickItem*> queue{root};
        for (size_t i = 0; i < queue.size(); ++i) {
            if (queue[i]->inherits("QQuickFlickable")) return queue[i];
            for (QQuickItem* child : queue[i]->childItems()) queue.push_back(child);
        }
        return nullptr;
    }

    ScrollProbe(QQuickWindow& window, QQuickItem& flickable, qreal step, const QElapsedTimer& clock)
        : window_(window), flickable_(flickable), step_(step), clock_(clock) {}

    // Called after each frame: records the interval and moves on one step.
    void frameSwapped() {
        const qint64 t = clock_.nsecsElapsed();
        // A ListView's content may start above or below 0 (originY).
        const qreal top = flickable_.property("originY").toReal();
        const qreal range = std::max<qreal>(0, flickable_.property("contentHeight").toReal() - flickable_.height());
        if (range <= 0) {  // nothing to scroll yet: not counted
            last_ = -1;
            window_.update();
            return;
        }
        if (last_ >= 0) intervals.push_back(static_cast<double>(t - last_) / 1e6);
        last_ = t;
        const qreal current = flickable_.property("contentY").toReal();
        qreal y = current + direction_ * step_;
        if (y >= top + range) {
            y = top + range;
            if (direction_ > 0) ++passes;
            direction_ = -1;
        } else if (y <= top) {
            y = top;
            if (direction_ < 0) ++passes;
            direction_ = 1;
        }
        travelled += std::abs(y - current);
        flickable_.setProperty("contentY", y);
        maxRange = std::max(maxRange, range);
        window_.update();
    }

    std::vector<double> intervals;  // ms
    int passes = 0;  // top to bottom or back
    qreal travelled = 0;  // px
    qreal maxRange = 0;  // px

private:
    QQuickWindow& window_;
    QQuickItem& flickable_;
    qreal step_;
    const QElapsedTimer& clock_;
    qint64 last_ = -1;
    int direction_ = 1;
};

}  // namespace ferrow::bench
