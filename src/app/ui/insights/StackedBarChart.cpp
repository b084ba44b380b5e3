/*
 * Paints the chart from properties, keeping no geometry between frames. Property changes emit one
 * common signal, which the constructor ties to a repaint. paint then asks layout() for fresh
 * positions at the current size and draws grid, bars and time labels from them. Both measure text
 * with labelFont(), so the space reserved for labels matches what is drawn.
 */
#include "app/ui/insights/StackedBarChart.h"

#include "app/core/foundation/LocaleTimeFormat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <optional>

namespace ferrow::app {

StackedBarChart::StackedBarChart(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Colours and the font family are MEMBER properties without a setter here; this connection is
    // what repaints the chart when they change.
    connect(this, &StackedBarChart::changed, this, [this] { update(); });
}

void StackedBarChart::setBars(const QVariantList& bars) {
    // The list is kept as given for the property's reader, while bars_ holds the parsed form so
    // that painting need not unpack maps.
    barsVariant_ = bars;
    bars_.clear();
    for (const QVariant& value : bars) {
        const QVariantMap map = value.toMap();
        ChartBar bar;
        bar.date = shared::dateFromUnixSeconds(map.value("date").toDateTime().toSecsSinceEpoch());
        bar.label = map.value("label").toString();
        // A missing or non-numeric count becomes 0.
        bar.total = map.value("total").toLongLong();
        bar.blocked = map.value("blocked").toLongLong();
        bars_.push_back(bar);
    }
    // Sent even for an equal list, unlike the other setters, which return early when nothing
    // changes.
    emit changed();
}

void StackedBarChart::setTimeAxis(bool value) {
    if (value == timeAxis_) return;
    timeAxis_ = value;
    emit changed();
}

void StackedBarChart::setAxisStart(const QDateTime& value) {
    if (value == axisStart_) return;
    axisStart_ = value;
    emit changed();
}

void StackedBarChart::setSlotCount(int value) {
    if (value == slotCount_) return;
    slotCount_ = value;
    emit changed();
}

void StackedBarChart::setLabelEvery(int value) {
    if (value == labelEvery_) return;
    labelEvery_ = value;
    emit changed();
}

void StackedBarChart::setMirrored(bool value) {
    if (value == mirrored_) return;
    mirrored_ = value;
    emit changed();
}

QString StackedBarChart::hourLabel(const QDateTime& at, const QLocale& locale) {
    return locale.toString(at.time(), LocaleTimeFormat::hourOnly(locale));
}

QFont StackedBarChart::labelFont() const {
    QFont font(fontFamily_.isEmpty() ? QGuiApplication::font().family() : fontFamily_);
    // Sized in pixels rather than points, so the label height does not follow the screen's font
    // DPI and keeps its relation to the fixed label strip.
    font.setPixelSize(9);
    return font;
}

StackedBarLayout::Result StackedBarChart::layout() const {
    const QSizeF size(width(), height());
    const QFontMetricsF metrics(labelFont());
    const auto textWidth = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    StackedBarLayout::Result result;
    if (!timeAxis_) {
        result = StackedBarLayout::categories(bars_, size, textWidth);
    } else {
        // Only this branch uses axisStart_, slotCount_ and labelEvery_; the category layout works
        // from the bars alone.
        const shared::Date start = shared::dateFromUnixSeconds(axisStart_.toSecsSinceEpoch());
        const QLocale locale;
        result = StackedBarLayout::hours(bars_, start, slotCount_, labelEvery_, size,
                                         [&locale](shared::Date at) {
                                             return hourLabel(QDateTime::fromSecsSinceEpoch(shared::unixSeconds(at)), locale);
                                         },
                                         textWidth);
    }
    // Mirroring is applied to the finished layout, so both kinds of axis are computed left to
    // right and flipped by the same code.
    return mirrored_ ? StackedBarLayout::mirrored(std::move(result)) : result;
}

void StackedBarChart::paint(QPainter* painter) {
    const StackedBarLayout::Result result = layout();
    const QFont font = labelFont();
    painter->setFont(font);
    const QFontMetricsF metrics(font);

    // Grid and y labels.
    for (const auto& label : result.yLabels) {
        // Lines and text both take their colour from the pen, so it is switched twice for each
        // label.
        painter->setPen(QPen(gridColor_, 0.5));
        painter->drawLine(QPointF(result.plot.left(), label.position), QPointF(result.plot.right(), label.position));
        painter->setPen(labelColor_);
        painter->drawText(StackedBarLayout::yLabelBox(result, label.position),
                          (result.mirrored ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, label.text);
    }
    // Bars, corners rounded by 2.
    painter->setPen(Qt::NoPen);
    for (const auto& bar : result.bars) {
        for (const auto& [rect, color] : {std::pair{bar.allowed, allowedColor_}, std::pair{bar.blocked, blockedColor_}}) {
            // A bar with nothing blocked, or nothing allowed, has no rectangle to draw for that
            // part.
            if (rect.height() <= 0) continue;
            QPainterPath path;
            // The radius is at most half the height, so thin parts keep a valid shape: a height of
            // 3 gives 1.5, a height of 10 gives 2.
            path.addRoundedRect(rect, std::min(2.0, rect.height() / 2), std::min(2.0, rect.height() / 2));
            painter->fillPath(path, color);
        }
    }
    // X labels, in time order (right to left when mirrored); a label that
    // would overlap the previous one is left out.
    painter->setPen(labelColor_);
    std::optional<QRectF> previous;
    for (const auto& label : result.xLabels) {
        const double width = metrics.horizontalAdvance(label.text);
        const double left = StackedBarLayout::labelLeft(label.position, width, this->width());
        const QRectF box(left, result.plot.bottom() + 2, width, StackedBarLayout::xLabelHeight - 2);
        // Demands a gap of about 2 pixels. After a label ending at 30, one starting at 31 is
        // widened to 29 and dropped, while one starting at 33 is widened to 31 and drawn.
        // `previous` stays at the last label drawn, so a dropped label does not push out the one
        // after it.
        if (previous && box.adjusted(-2, 0, 2, 0).intersects(*previous)) continue;
        painter->drawText(box, Qt::AlignCenter, label.text);
        previous = box;
    }
}

}  // namespace ferrow::app
