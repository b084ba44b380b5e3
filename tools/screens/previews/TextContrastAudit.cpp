/*
 * Reads the contrast of a page's texts from its item tree and its grabbed image together. audit()
 * gathers the text items, finds the image pixels under each, takes the most frequent colour there
 * as the background and lays the item's own colour over it. The result is compared with the
 * minimum for the font's size. The colour comes from the item and not from the pixels, because
 * smoothed glyph edges blur it in the image.
 */
#include "screens/previews/TextContrastAudit.h"

#include <QFont>
#include <QHash>
#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ferrow::app {

namespace {

// Relative luminance: each channel is made linear first, then weighted by how bright the eye finds
// it. Black gives 0 and white 1.
double luminance(const QColor& color) {
    auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// Matched by class name, so QML types built on these items count too and no private Qt header is
// needed.
bool isText(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// A disabled control's texts (its own, a locked list's, a disabled page's)
// are read too: inactive controls turn grey rather than fade, so what they
// show (a locked list's names, the level chosen) still reads.
void collect(QQuickItem* item, QList<QQuickItem*>& texts) {
    // Leaving here skips the whole subtree, which is right since a parent's opacity also applies
    // to its children.
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (isText(item)) texts.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, texts);
}

// The part of the item its text covers, in scene coordinates.
QRectF textRect(QQuickItem* item) {
    const qreal width = item->width();
    const qreal height = item->height();
    // A text may be wider than its item (elided or overflowing), so the content is capped at the
    // item's size.
    const qreal contentWidth = std::min(width, item->property("contentWidth").toReal());
    const qreal contentHeight = std::min(height, item->property("contentHeight").toReal());
    if (contentWidth <= 0 || contentHeight <= 0) return {};
    qreal x = 0;
    // The effective alignment already has mirroring for right-to-left layouts applied. A centred
    // text 80 wide in an item of 200 starts at x = 60.
    switch (item->property("effectiveHorizontalAlignment").toInt()) {
        case Qt::AlignRight: x = width - contentWidth; break;
        case Qt::AlignHCenter: x = (width - contentWidth) / 2; break;
        default: break;
    }
    qreal y = 0;
    switch (item->property("verticalAlignment").toInt()) {
        case Qt::AlignBottom: y = height - contentHeight; break;
        case Qt::AlignVCenter: y = (height - contentHeight) / 2; break;
        default: break;
    }
    QRectF rect = item->mapRectToScene(QRectF(x, y, contentWidth, contentHeight));
    // Each clipping ancestor cuts the rectangle down, so a text scrolled out of a list ends up
    // empty and audit() skips it.
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->clip()) rect &= parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
    }
    return rect;
}

// Opacities multiply up the tree: 0.5 inside a parent of 0.5 is drawn at 0.25.
qreal effectiveOpacity(const QQuickItem* item) {
    qreal opacity = 1;
    for (; item; item = item->parentItem()) opacity *= item->opacity();
    return opacity;
}

QString nameOf(const QQuickItem* item) {
    for (; item; item = item->parentItem()) {
        if (!item->objectName().isEmpty()) return item->objectName();
    }
    return {};
}

// Whether any pixel of the rectangle has (about) the colour: a text covered
// by another item (a notice over a list) shows none of its own.
bool shows(const QImage& image, const QRect& rect, const QColor& colour) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - colour.red()) <= 10 && std::abs(qGreen(pixel) - colour.green()) <= 10 &&
                std::abs(qBlue(pixel) - colour.blue()) <= 10) {
                return true;
            }
        }
    }
    return false;
}

// The colour most pixels of the rectangle have.
QColor dominantColour(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // Setting the alpha bits makes pixels that differ in alpha alone count as one colour.
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor::fromRgb(best);
}

bool isLarge(const QFont& font) {
    // A font set in points has no pixel size (-1), so it is converted at 96 dpi: 14 pt gives 18.67
    // px, just over the limit for heavier text below.
    const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::DemiBold);
}

}  // namespace

double TextContrastAudit::ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Ordering the two makes the arguments interchangeable. Black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TextContrastAudit::over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

QString TextContrastAudit::Finding::describe() const {
    return QStringLiteral("“%1” (%2): %3 on %4, %5 : 1 (needs %6 : 1)")
        .arg(text.left(60), objectName, foreground.name(), background.name())
        .arg(ratio, 0, 'f', 2)
        .arg(required, 0, 'f', 1);
}

QList<TextContrastAudit::Finding> TextContrastAudit::audit(QQuickItem* root, const QImage& image) {
    QList<Finding> findings;
    if (!root || image.isNull()) return findings;
    QList<QQuickItem*> texts;
    collect(root, texts);
    // Items are measured in logical units, the image in device pixels: at a ratio of 2, a text at
    // (10, 20) is looked up at (20, 40).
    const qreal scale = image.devicePixelRatio();
    for (QQuickItem* item : texts) {
        const QFont font = item->property("font").value<QFont>();
        if (font.family().contains(QLatin1String("Material Icons"))) continue;  // symbols
        // A text input's displayText is what it draws, such as the mask characters of a password.
        const QString text = item->property(item->inherits("QQuickTextInput") ? "displayText" : "text").toString();
        if (text.trimmed().isEmpty()) continue;
        const qreal opacity = effectiveOpacity(item);
        if (opacity < 0.05) continue;
        const QRectF scene = textRect(item);
        // Cutting to the image keeps the pixel reads below in range.
        const QRect pixels = QRectF(scene.topLeft() * scale, scene.size() * scale).toAlignedRect() & image.rect();
        if (pixels.width() < 2 || pixels.height() < 2) continue;
        const QColor background = dominantColour(image, pixels);
        QColor colour = item->property("color").value<QColor>();
        colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
        const QColor drawn = over(colour, background);
        if (!shows(image, pixels, drawn)) continue;  // covered
        const double required = isLarge(font) ? largeMinimum : normalMinimum;
        const double contrast = ratio(drawn, background);
        // Compared unrounded, so a finding of 4.496 is reported although describe() prints it as
        // 4.50.
        if (contrast >= required) continue;
        findings.append({text.simplified(), nameOf(item), drawn, background, contrast, required});
    }
    return findings;
}

}  // namespace ferrow::app
