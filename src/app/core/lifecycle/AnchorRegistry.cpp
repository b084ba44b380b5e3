/*
 * Keeps a flat list of anchors, one entry per id, and builds the variant maps behind the anchors
 * property from it. Both report() forms end in merge() on a copy, and anchorsChanged() goes out
 * once per batch, only when the copy differs. Lookups are linear scans in list order.
 */
#include "app/core/lifecycle/AnchorRegistry.h"

#include <QVariantMap>
#include <algorithm>

namespace ferrow::app {

// Searching `into` anew for each item also catches repeats inside `reported`: [a, b] merged with
// [b2, c, c2], where b2 and c2 carry the ids of b and c, gives [a, b2, c2].
void AnchorRegistry::merge(QList<Anchor>& into, const QList<Anchor>& reported) {
    for (const Anchor& anchor : reported) {
        auto known = std::find_if(into.begin(), into.end(), [&](const Anchor& a) { return a.id == anchor.id; });
        if (known != into.end()) {
            *known = anchor;
        } else {
            into.append(anchor);
        }
    }
}

QVariantList AnchorRegistry::anchorList() const {
    QVariantList list;
    for (const Anchor& anchor : anchors_) {
        QVariantMap entry{{QStringLiteral("id"), anchor.id},
                          {QStringLiteral("x"), anchor.frame.x()},
                          {QStringLiteral("y"), anchor.frame.y()},
                          {QStringLiteral("width"), anchor.frame.width()},
                          {QStringLiteral("height"), anchor.frame.height()}};
        // QRectF::isNull() looks only at the size: 0 x 0 at (5, 5) gets no bounds entry, while 100
        // x 0 does.
        if (!anchor.bounds.isNull()) {
            entry.insert(QStringLiteral("bounds"), QVariantMap{{QStringLiteral("x"), anchor.bounds.x()},
                                                               {QStringLiteral("y"), anchor.bounds.y()},
                                                               {QStringLiteral("width"), anchor.bounds.width()},
                                                               {QStringLiteral("height"), anchor.bounds.height()}});
        }
        list.append(entry);
    }
    return list;
}

std::optional<QRectF> AnchorRegistry::frame(const QString& id) const {
    for (const Anchor& anchor : anchors_) {
        if (anchor.id == id) return anchor.frame;
    }
    return std::nullopt;
}

void AnchorRegistry::report(const QString& id, const QRectF& frame, const QRectF& bounds) {
    report(QList<Anchor>{{id, frame, bounds}});
}

void AnchorRegistry::report(const QList<Anchor>& reported) {
    QList<Anchor> merged = anchors_;
    merge(merged, reported);
    // QRectF compares approximately, so a shift within rounding error is neither stored nor
    // announced.
    if (merged == anchors_) return;
    anchors_ = std::move(merged);
    emit anchorsChanged();
}

void AnchorRegistry::remove(const QString& id) {
    // Removing an unknown id is silent. An id removed and then reported again goes to the end of
    // the list.
    const qsizetype removed = anchors_.removeIf([&](const Anchor& a) { return a.id == id; });
    if (removed > 0) emit anchorsChanged();
}

}  // namespace ferrow::app
