#include "app/ui/insights/StackedBarChart.h"

#include "app/core/foundation/LocaleTimeFormat.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace ferrow::app {

StackedBarChart::StackedBarChart(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &StackedBarChart::changed, this, [this] { update(); });
}

void StackedBarChart::setBars(const QVariantList& bars) {
    barsVariant_ = bars;
    bars_.clear();
    for (const QVariant& value : bars) {
        const QVariantMap map = value.toMap();
        ChartBar bar;
        bar.date = shared::dateFromUnixSeconds(map.value("date").toDateTime().toSecsSinceEpoch());
        bar.label = map.value("label").toString();
        bar.total = map.value("total").toLongLong();
        bar.blocked = map.value("blocked").toLongLong();
        bars_.push_back(bar);
    }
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

QString StackedBarChart::hourLabel(const QDateTime& at, const QLocale& locale) {
    return locale.toString(at.time(), LocaleTimeFormat::hourOnly(locale));
}

StackedBarLayout::Result StackedBarChart::layout() const {
    const QSizeF size(width(), height());
    if (!timeAxis_) return StackedBarLayout::categories(bars_, size);
    const shared::Date start = shared::dateFromUnixSeconds(axisStart_.toSecsSinceEpoch());
    const QLocale locale;
    return StackedBarLayout::hours(bars_, start, slotCount_, labelEvery_, size, [&locale](shared::Date at) {
        return hourLabel(QDateTime::fromSecsSinceEpoch(shared::unixSeconds(at)), locale);
    });
}

void StackedBarChart::paint(QPainter* painter) {
    const StackedBarLayout::Result result = layout();
    QFont font(fontFamily_.isEmpty() ? painter->font().family() : fontFamily_);
    font.setPixelSize(9);
    painter->setFont(font);
    const QFontMetricsF metrics(font);

    // Grid and y labels.
    for (const auto& label : result.yLabels) {
        painter->setPen(QPen(gridColor_, 0.5));
        painter->drawLine(QPointF(result.plot.left(), label.position), QPointF(result.plot.right(), label.position));
        painter->setPen(labelColor_);
        const QRectF box(0, label.position - 6, StackedBarLayout::yLabelWidth - 4, 12);
        painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, label.text);
    }
    // Bars, corners rounded by 2.
    painter->setPen(Qt::NoPen);
    for (const auto& bar : result.bars) {
        for (const auto& [rect, color] : {std::pair{bar.allowed, allowedColor_}, std::pair{bar.blocked, blockedColor_}}) {
            if (rect.height() <= 0) continue;
            QPainterPath path;
            path.addRoundedRect(rect, std::min(2.0, rect.height() / 2), std::min(2.0, rect.height() / 2));
            painter->fillPath(path, color);
        }
    }
    // X labels; a label that would overlap the previous one is left out.
    painter->setPen(labelColor_);
    double lastRight = -1e9;
    for (const auto& label : result.xLabels) {
        const double width = metrics.horizontalAdvance(label.text);
        const double left = StackedBarLayout::labelLeft(label.position, width, this->width());
        if (left < lastRight + 2) continue;
        const QRectF box(left, result.plot.bottom() + 2, width, StackedBarLayout::xLabelHeight - 2);
        painter->drawText(box, Qt::AlignCenter, label.text);
        lastRight = left + width;
    }
}

}  // namespace ferrow::app
