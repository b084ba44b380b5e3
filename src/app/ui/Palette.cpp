/*
 * Supplies the interface's colours for the light and the dark appearance and gives QML access to
 * one palette shared with C++. The colours are worked out on each call rather than stored, so the
 * change signals are what tell bindings to read them again. setShared() has to run before an
 * engine first asks for the singleton, or that engine gets a palette of its own.
 */
#include "app/ui/Palette.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace ferrow::app {

namespace {
// A QPointer turns null when the palette is destroyed, so create() cannot return a dangling one.
QPointer<Palette> sharedPalette;
}

Palette::Palette(QObject* parent) : QObject(parent) {}

void Palette::setShared(Palette* palette) { sharedPalette = palette; }

Palette* Palette::create(QQmlEngine*, QJSEngine*) {
    if (sharedPalette) {
        // An engine otherwise takes ownership of what a singleton factory returns and would delete
        // the C++ side's palette.
        QJSEngine::setObjectOwnership(sharedPalette, QJSEngine::CppOwnership);
        return sharedPalette;
    }
    return new Palette(nullptr);
}

void Palette::setDark(bool value) {
    if (dark_ == value) return;
    dark_ = value;
    emit appearanceChanged();
}

void Palette::setReduceMotion(bool value) {
    if (reduceMotion_ == value) return;
    reduceMotion_ = value;
    emit reduceMotionChanged();
}

// The brand's four colours, each with a variant that reads on dark backgrounds.
QColor Palette::navy() const { return pick(qRgb(0x1F, 0x3A, 0x5F), qRgb(0x9D, 0xB8, 0xDA)); }
QColor Palette::sage() const { return pick(qRgb(0x2A, 0x85, 0x50), qRgb(0x3A, 0x9A, 0x62)); }
QColor Palette::powder() const { return pick(qRgb(0xDC, 0xE8, 0xF5), qRgb(0x2A, 0x34, 0x42)); }
QColor Palette::ice() const { return pick(qRgb(0xF2, 0xF7, 0xFB), qRgb(0x1E, 0x25, 0x2E)); }

QColor Palette::windowBackground() const { return pick(qRgb(0xF4, 0xF5, 0xF7), qRgb(0x1E, 0x1F, 0x22)); }
QColor Palette::controlBackground() const { return pick(qRgb(0xFF, 0xFF, 0xFF), qRgb(0x2B, 0x2D, 0x31)); }
QColor Palette::textPrimary() const { return pick(qRgb(0x1D, 0x1D, 0x1F), qRgb(0xF2, 0xF2, 0xF5)); }
QColor Palette::textSecondary() const { return pick(qRgb(0x55, 0x5A, 0x60), qRgb(0xB4, 0xB8, 0xBF)); }
QColor Palette::textTertiary() const { return pick(qRgb(0x80, 0x85, 0x8C), qRgb(0x8A, 0x90, 0x98)); }
QColor Palette::textQuaternary() const { return pick(qRgb(0xB2, 0xB6, 0xBC), qRgb(0x60, 0x66, 0x6E)); }
QColor Palette::separator() const { return pick(qRgb(0xD9, 0xDC, 0xE1), qRgb(0x3A, 0x3D, 0x43)); }
QColor Palette::systemAccent() const { return pick(qRgb(0x0A, 0x64, 0xD6), qRgb(0x3D, 0x8B, 0xFF)); }

// The light card is translucent and takes on what lies behind it: over white its red becomes 0.3 ×
// 0.878 + 0.7 ≈ 0.963. The dark one is opaque.
QColor Palette::cardBackground() const {
    if (dark_) return QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);
    return QColor::fromRgbF(0.878f, 0.969f, 0.98f, 0.3f);
}

}  // namespace ferrow::app
