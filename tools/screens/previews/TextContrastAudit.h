#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class QQuickItem;

namespace ferrow::app {

// Every text a drawn page shows against what it is drawn on: the text's
// colour (its opacity and its items' opacities laid over the background)
// against the colour most of the pixels under it have in the grabbed
// image. Texts below 4.5 : 1 (3 : 1 for large text: 24 px, or 18.7 px
// bold) are reported, those of disabled controls and locked lists as well
// (inactive controls turn grey rather than fade: what they show still
// reads). Symbols (the icon font), hidden, fully transparent and
// clipped-away texts are left out.
class TextContrastAudit {
public:
    struct Finding {
        QString text;
        QString objectName;  // of the text or its nearest named ancestor
        QColor foreground;   // as drawn over the background
        QColor background;
        double ratio = 0;
        double required = 0;
        QString describe() const;
    };

    static constexpr double normalMinimum = 4.5;
    static constexpr double largeMinimum = 3.0;

    // `image` is the grab of the window whose items `root` holds.
    static QList<Finding> audit(QQuickItem* root, const QImage& image);
    // The contrast ratio of the web's accessibility guidelines (1 to 21).
    static double ratio(const QColor& a, const QColor& b);
    // `top`, at its alpha, laid over the opaque `bottom`.
    static QColor over(const QColor& top, const QColor& bottom);
};

}  // namespace ferrow::app
