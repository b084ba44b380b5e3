#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace ferrow::app {

// Where the tour card's centre goes beside the spotlight: below the grown
// anchor frame when the card fits there, else above it, else in the
// vertical middle; horizontally at the frame's middle, kept a card's half
// width plus a margin inside the host. Without a frame: the host's centre.
// The grown frame stays inside `bounds` (the view that clips the control,
// when one does): the spotlight never runs past the page over what lies
// beside it.
class TourPlacement {
public:
    static constexpr double cardWidth = 280;
    static constexpr double margin = 12;
    static constexpr double halfCardHeight = 80;
    static constexpr double spotlightPadding = 8;
    static constexpr double cornerRadius = 12;

    // `anchor` is the control's frame; the cut-out is it grown by `padding`,
    // within `bounds` unless that is null.
    static QRectF cutOut(const QRectF& anchor, double padding = spotlightPadding, const QRectF& bounds = {});
    static QPointF cardCenter(const QSizeF& host, const std::optional<QRectF>& anchor,
                              double padding = spotlightPadding, const QRectF& bounds = {});
};

}  // namespace ferrow::app
