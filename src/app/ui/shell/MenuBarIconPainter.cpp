#include "app/ui/shell/MenuBarIconPainter.h"

#include <QPainter>
#include <QSvgRenderer>
#include <functional>

namespace ferrow::app {

namespace {

constexpr const char* artworkPath = ":/qt/qml/Ferrow/images/MenuBarIcon.svg";

QImage blank(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// `layer` over its own shape grown by `radius` pixels in `outline`.
QImage outlined(const QImage& layer, const QColor& outline, int radius) {
    QImage halo = layer;
    {
        QPainter recolour(&halo);
        recolour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        recolour.fillRect(halo.rect(), outline);
    }
    QImage result = blank(layer.width());
    QPainter painter(&result);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy <= radius * radius + radius) painter.drawImage(dx, dy, halo);
        }
    }
    painter.drawImage(0, 0, layer);
    return result;
}

// What `draw` paints (in points), outlined in `outline`.
QImage outlinedShape(int scale, const QColor& outline, const std::function<void(QPainter&)>& draw) {
    QImage layer = blank(MenuBarIconPainter::points * scale);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter);
    }
    return outlined(layer, outline, scale);
}

}  // namespace

QColor MenuBarIconPainter::bodyColor(MenuBarIconState state) {
    // Each at least 3 : 1 against a dark grey panel (#2B2B2B) and 4 : 1
    // against white.
    switch (state) {
        case MenuBarIconState::preparing: return QColor(0xAD, 0x6A, 0x00);
        case MenuBarIconState::paused:
        case MenuBarIconState::checking: return QColor(0x7A, 0x7A, 0x7A);
        case MenuBarIconState::failed: return QColor(0xE5, 0x39, 0x35);
        case MenuBarIconState::attention:
        case MenuBarIconState::normal: break;
    }
    return QColor(0x2A, 0x85, 0x50);
}

QColor MenuBarIconPainter::outlineColor() { return QColor(0x1D, 0x1D, 0x1F); }

QColor MenuBarIconPainter::markColor() { return QColor(0xFF, 0xFF, 0xFF); }

// 3.8 : 1 against the dark grey panel; on light panels its outline carries it.
QColor MenuBarIconPainter::badgeColor() { return QColor(0x3B, 0x82, 0xF6); }

QImage MenuBarIconPainter::artwork(int pixels, const QColor& color) {
    QSvgRenderer renderer{QString::fromLatin1(artworkPath)};
    if (!renderer.isValid()) return {};
    QImage image = blank(pixels);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The artwork's shape in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QImage MenuBarIconPainter::render(MenuBarIconState state, bool flashing, int scale) {
    const int size = points * scale;
    QImage image = blank(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = points;
    const qreal h = points;

    const QColor body = bodyColor(state);
    const QColor outline = outlineColor();
    const QImage art = artwork(size, body);
    painter.drawImage(0, 0, outlinedShape(scale, outline, [&](QPainter& shape) {
                          if (!art.isNull()) {
                              shape.drawImage(QRectF(0, 0, w, h), art);
                          } else {
                              // Without the artwork: a plain shield outline stands in.
                              shape.setPen(QPen(body, 2));
                              shape.drawRoundedRect(QRectF(4, 2, 10, 14), 3, 3);
                          }
                      }));
    const QPen stroke(markColor(), 2, Qt::SolidLine, Qt::RoundCap);
    if (state == MenuBarIconState::paused) {
        painter.drawImage(0, 0, outlinedShape(scale, outline, [&](QPainter& shape) {
                              shape.setPen(stroke);
                              shape.drawLine(QPointF(w - 3, 3), QPointF(3, h - 3));
                          }));
    } else if (state == MenuBarIconState::checking) {
        // Three dots across the middle, inside the shape (no outline of
        // their own, which would join them): neither on nor off yet.
        painter.save();
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(markColor());
        for (int i = -1; i <= 1; ++i) painter.drawEllipse(QPointF(w / 2 + i * 4, h / 2), 1.4, 1.4);
        painter.restore();
    } else if (state == MenuBarIconState::attention) {
        // A badge on the top right corner, over the shield's shoulder: its
        // outline parts it from the shield.
        painter.drawImage(0, 0, outlinedShape(scale, outline, [&](QPainter& shape) {
                              shape.setPen(Qt::NoPen);
                              shape.setBrush(badgeColor());
                              shape.drawEllipse(QPointF(w - 4, 4), 3.4, 3.4);
                          }));
    } else if (state == MenuBarIconState::failed) {
        // A bold exclamation mark down the shield's middle.
        const qreal x = w / 2;
        painter.drawImage(0, 0, outlinedShape(scale, outline, [&](QPainter& shape) {
                              shape.setPen(QPen(markColor(), 2.0, Qt::SolidLine, Qt::RoundCap));
                              shape.drawLine(QPointF(x, 4.2), QPointF(x, 8.6));
                              shape.setPen(Qt::NoPen);
                              shape.setBrush(markColor());
                              shape.drawEllipse(QPointF(x, 12.4), 1.35, 1.35);
                          }));
    }

    if (flashing) {
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.8, 0.2, 0.2, 0.15));
        painter.drawRoundedRect(QRectF(0, 0, w, h), 4, 4);
    }
    painter.end();
    image.setDevicePixelRatio(scale);
    return image;
}

}  // namespace ferrow::app
