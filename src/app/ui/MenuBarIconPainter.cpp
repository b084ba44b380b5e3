#include "app/ui/MenuBarIconPainter.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace ferrow::app {

namespace {
constexpr const char* artworkPath = ":/qt/qml/Ferrow/images/MenuBarIcon.svg";
}

QImage MenuBarIconPainter::artwork(int pixels, const QColor& color) {
    QSvgRenderer renderer{QString::fromLatin1(artworkPath)};
    if (!renderer.isValid()) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory, and the recolouring below reads its alpha, so it has to
    // be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The artwork's shape in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the alpha already in the image and replaces only the colour: an edge pixel
    // covered by half stays half covered.
    painter.fillRect(image.rect(), color);
    return image;
}

QImage MenuBarIconPainter::render(MenuBarIconState state, std::optional<IconTint> tint, bool flashing, int scale,
                                  const QColor& color) {
    const int size = points * scale;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);  // from here on in points
    const qreal w = points;
    const qreal h = points;

    if (tint) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(tint->red, tint->green, tint->blue, tint->alpha));
        painter.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
    }

    // Asked for in pixels and drawn into the 18-point square: at scale 2 that is 36 pixels mapped
    // onto 36, so nothing is resampled.
    QImage icon = artwork(size, color);
    if (icon.isNull()) {
        // Without the artwork: a plain shield outline stands in.
        icon = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter shield(&icon);
        shield.setRenderHint(QPainter::Antialiasing);
        shield.scale(scale, scale);
        shield.setPen(QPen(color, 1.5));
        shield.drawRoundedRect(QRectF(4, 2, 10, 14), 3, 3);
    }
    QPen stroke(color, 2, Qt::SolidLine, Qt::RoundCap);
    switch (state) {
        case MenuBarIconState::normal: painter.drawImage(QRectF(0, 0, w, h), icon); break;
        case MenuBarIconState::preparing:
            painter.setOpacity(0.55);
            painter.drawImage(QRectF(0, 0, w, h), icon);
            // Opacity stays set on the painter, so without the reset the flash overlay would come
            // out fainter too.
            painter.setOpacity(1);
            break;
        case MenuBarIconState::paused:
            painter.setOpacity(0.65);
            painter.drawImage(QRectF(0, 0, w, h), icon);
            painter.setOpacity(1);
            painter.setPen(stroke);
            painter.drawLine(QPointF(w - 3, 3), QPointF(3, h - 3));
            break;
        case MenuBarIconState::attention: {
            painter.drawImage(QRectF(-1, 0, w, h), icon);
            const qreal x = w - 4;
            painter.setPen(stroke);
            // With h = 18 the line runs from 7 to 14, and the round caps of the 2-point pen carry
            // it to 15, where the dot begins.
            painter.drawLine(QPointF(x, h - 11), QPointF(x, h - 4));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(x - 1, h - 3, 2, 2));
            break;
        }
    }

    if (flashing) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.8, 0.2, 0.2, 0.15));
        painter.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
    }
    painter.end();
    // Set only after painting: a painter opened on an image with this ratio scales by itself,
    // which would multiply with the scale() above.
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace ferrow::app
