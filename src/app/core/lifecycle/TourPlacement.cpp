/*
 * Computes the spotlight rectangle and places the card from that same clipped rectangle, so the
 * card's distance is measured from the visible cut-out.
 */
#include "app/core/lifecycle/TourPlacement.h"

#include <algorithm>

namespace ferrow::app {

QRectF TourPlacement::cutOut(const QRectF& anchor, double padding, const QRectF& bounds) {
    const QRectF grown = anchor.adjusted(-padding, -padding, padding, padding);
    return bounds.isNull() ? grown : grown & bounds;
}

QPointF TourPlacement::cardCenter(const QSizeF& host, const std::optional<QRectF>& anchor, double padding,
                                  const QRectF& bounds) {
    const double w = host.width();
    const double h = host.height();
    if (!anchor) return {w / 2, h / 2};
    const QRectF r = cutOut(*anchor, padding, bounds);
    const double inset = cardWidth / 2 + margin;
    // The upper bound last: it wins on a host narrower than two insets.
    const double x = std::min(std::max(r.center().x(), inset), w - inset);
    // In a 1000 × 600 host, a cut-out at (92, 92) of 56 × 36 ends at 128; 128 + 12 + 160 = 300 is
    // below 588, so the centre is (152, 220).
    if (r.bottom() + margin + 2 * halfCardHeight < h - margin) return {x, r.bottom() + margin + halfCardHeight};
    if (r.top() - margin - 2 * halfCardHeight > margin) return {x, r.top() - margin - halfCardHeight};
    return {x, h / 2};
}

}  // namespace ferrow::app
