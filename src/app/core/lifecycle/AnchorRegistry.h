#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <optional>

namespace ferrow::app {

// The tour anchors one host collects from its controls: each id once, in
// the order first reported, with the frame reported last (in the host's
// coordinates) and the area the control can show in (the views that clip
// it; null when none does). anchorsChanged() only when something moved.
// Main thread.
class AnchorRegistry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList anchors READ anchorList NOTIFY anchorsChanged)
public:
    struct Anchor {
        QString id;
        QRectF frame;
        QRectF bounds = {};
        bool operator==(const Anchor&) const = default;
    };

    using QObject::QObject;

    // Merges a child's list into `into`: a known id is replaced in place, a new one appended.
    static void merge(QList<Anchor>& into, const QList<Anchor>& reported);

    const QList<Anchor>& anchors() const { return anchors_; }
    // Each anchor as {"id", "x", "y", "width", "height"}, with "bounds"
    // ({"x", "y", "width", "height"}) where something clips it.
    QVariantList anchorList() const;
    std::optional<QRectF> frame(const QString& id) const;

    void report(const QString& id, const QRectF& frame, const QRectF& bounds = {});
    void report(const QList<Anchor>& reported);
    // A control went away.
    void remove(const QString& id);

signals:
    void anchorsChanged();

private:
    QList<Anchor> anchors_;
};

}  // namespace ferrow::app
