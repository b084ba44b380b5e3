#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/core/insights/StackedBarLayout.h"

namespace ferrow::app {

// A stacked bar chart of allowed (bottom) and blocked (top) queries, painted
// from StackedBarLayout: on a time axis of hours (hourly) or one slot per
// bar (daily). Bars are maps with "date", "label", "total" and "blocked".
class StackedBarChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList bars READ bars WRITE setBars NOTIFY changed)
    Q_PROPERTY(bool timeAxis READ timeAxis WRITE setTimeAxis NOTIFY changed)
    Q_PROPERTY(QDateTime axisStart READ axisStart WRITE setAxisStart NOTIFY changed)
    Q_PROPERTY(int slotCount READ slotCount WRITE setSlotCount NOTIFY changed)
    Q_PROPERTY(int labelEvery READ labelEvery WRITE setLabelEvery NOTIFY changed)
    // Right to left: the y axis at the right, time from right to left.
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY changed)
    Q_PROPERTY(QColor allowedColor MEMBER allowedColor_ NOTIFY changed)
    Q_PROPERTY(QColor blockedColor MEMBER blockedColor_ NOTIFY changed)
    Q_PROPERTY(QColor gridColor MEMBER gridColor_ NOTIFY changed)
    Q_PROPERTY(QColor labelColor MEMBER labelColor_ NOTIFY changed)
    Q_PROPERTY(QString fontFamily MEMBER fontFamily_ NOTIFY changed)
public:
    explicit StackedBarChart(QQuickItem* parent = nullptr);

    QVariantList bars() const { return barsVariant_; }
    void setBars(const QVariantList& bars);
    bool timeAxis() const { return timeAxis_; }
    void setTimeAxis(bool value);
    QDateTime axisStart() const { return axisStart_; }
    void setAxisStart(const QDateTime& value);
    int slotCount() const { return slotCount_; }
    void setSlotCount(int value);
    int labelEvery() const { return labelEvery_; }
    void setLabelEvery(int value);
    bool mirrored() const { return mirrored_; }
    void setMirrored(bool value);

    // The geometry painted at the item's current size.
    StackedBarLayout::Result layout() const;
    // The axis labels' font.
    QFont labelFont() const;
    void paint(QPainter* painter) override;

    // "4 PM" or "16" by the locale's hour format.
    static QString hourLabel(const QDateTime& at, const QLocale& locale);

signals:
    void changed();

private:
    QVariantList barsVariant_;
    std::vector<ChartBar> bars_;
    bool timeAxis_ = false;
    QDateTime axisStart_;
    int slotCount_ = 25;
    int labelEvery_ = 4;
    bool mirrored_ = false;
    QColor allowedColor_{0, 122, 255, 153};
    QColor blockedColor_{255, 59, 48, 204};
    QColor gridColor_{128, 128, 128, 77};
    QColor labelColor_{128, 128, 128};
    QString fontFamily_;
};

}  // namespace ferrow::app
