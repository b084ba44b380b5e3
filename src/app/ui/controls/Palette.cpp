/*
 * Holds the interface's colours for the light and dark appearance and carries them to QML, the
 * toolkit and Quick's own controls. One palette can be made the shared one; it is what QML engines
 * receive and what windows and the application palette are coloured from. A change of appearance
 * first updates the application palette, then emits appearanceChanged, on which each themed window
 * recolours itself. setShared() therefore has to come before themeWindow() and before QML first
 * uses the singleton.
 */
#include "app/ui/controls/Palette.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace ferrow::app {

namespace {
// A guarded pointer: it does not own the palette and turns null when the palette is destroyed,
// which the functions below check for.
QPointer<Palette> sharedPalette;
}

Palette::Palette(QObject* parent) : QObject(parent) {}

void Palette::setShared(Palette* palette) {
    sharedPalette = palette;
    // Passing null only forgets the shared palette; the application keeps the colours it has.
    if (palette) QGuiApplication::setPalette(palette->toolkitPalette());
}

Palette* Palette::create(QQmlEngine*, QJSEngine*) {
    if (sharedPalette) {
        // Without this the QML engine would take ownership of the returned singleton and delete it
        // along with itself, though other engines and windows still use it.
        QJSEngine::setObjectOwnership(sharedPalette, QJSEngine::CppOwnership);
        return sharedPalette;
    }
    // With nothing shared, an engine gets a palette of its own, which it owns. Changing that one
    // does not touch the application palette or the themed windows.
    return new Palette(nullptr);
}

namespace {

// Quick's palette groups by their property names.
constexpr std::pair<const char*, QPalette::ColorRole> quickRoles[] = {
    {"window", QPalette::Window},         {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},             {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},             {"placeholderText", QPalette::PlaceholderText},
    {"button", QPalette::Button},         {"buttonText", QPalette::ButtonText},
    {"brightText", QPalette::BrightText}, {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText}, {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText}, {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited}, {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},     {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},             {"shadow", QPalette::Shadow},
};

void colour(QObject* group, const QPalette& palette, QPalette::ColorGroup from) {
    if (!group) return;
    // The names are looked up at run time, so each has to match a property of Quick's colour group
    // exactly; a misspelt one would not stop the build.
    for (const auto& [name, role] : quickRoles) group->setProperty(name, palette.color(from, role));
}

}  // namespace

void Palette::themeWindow(QQuickWindow* window) {
    // A window offered before a palette is shared is left alone and is not picked up later.
    if (!window || !sharedPalette) return;
    // The closure outlives this call, so it guards the content item and reads the shared palette
    // afresh on each run.
    auto apply = [item = QPointer<QQuickItem>(window->contentItem())] {
        if (!item || !sharedPalette) return;
        // The content item's palette reaches every item and pop-up of the window.
        QObject* quick = item->property("palette").value<QObject*>();
        if (!quick) return;
        const QPalette palette = sharedPalette->toolkitPalette();
        // Inactive windows get the active colours too, so controls look the same when the window
        // loses focus.
        for (const char* group : {"active", "inactive"}) {
            colour(quick->property(group).value<QObject*>(), palette, QPalette::Active);
        }
        colour(quick->property("disabled").value<QObject*>(), palette, QPalette::Disabled);
    };
    apply();
    // With the window as context, the connection ends when the window is destroyed. It belongs to
    // the palette shared at this moment, so windows themed earlier do not follow the signals of a
    // palette shared later.
    QObject::connect(sharedPalette, &Palette::appearanceChanged, window, apply);
}

void Palette::setDark(bool value) {
    // Setting the same value again emits nothing and repaints nothing.
    if (dark_ == value) return;
    dark_ = value;
    // dark_ has to be set before this, since toolkitPalette() chooses its colours by it. Listeners
    // to the signal below then find the application palette already changed.
    if (sharedPalette == this) QGuiApplication::setPalette(toolkitPalette());
    emit appearanceChanged();
}

void Palette::setReduceMotion(bool value) {
    if (reduceMotion_ == value) return;
    reduceMotion_ = value;
    emit reduceMotionChanged();
}

// The brand's four colours, each with a variant that reads on dark
// backgrounds. Sage is text as well as a fill: deep enough in the light
// appearance for both (on its own 15 % tint too), bright in the dark one.
QColor Palette::navy() const { return pick(qRgb(0x1F, 0x3A, 0x5F), qRgb(0x9D, 0xB8, 0xDA)); }
// In each pair the first value is for the light appearance and the second for the dark one;
// swapping them would still compile.
QColor Palette::sage() const { return pick(qRgb(0x1F, 0x6B, 0x40), qRgb(0x70, 0xC3, 0x95)); }
QColor Palette::powder() const { return pick(qRgb(0xDC, 0xE8, 0xF5), qRgb(0x2A, 0x34, 0x42)); }
QColor Palette::ice() const { return pick(qRgb(0xF2, 0xF7, 0xFB), qRgb(0x1E, 0x25, 0x2E)); }

QColor Palette::coral() const { return pick(qRgb(0xA9, 0x37, 0x37), qRgb(0xF0, 0x82, 0x82)); }
QColor Palette::sand() const { return pick(qRgb(0x83, 0x57, 0x29), qRgb(0xD4, 0xA5, 0x74)); }
QColor Palette::rose() const { return pick(qRgb(0xA0, 0x42, 0x42), qRgb(0xE1, 0x8D, 0x8D)); }
QColor Palette::disabledGray() const { return pick(qRgb(0x67, 0x6C, 0x73), qRgb(0x9C, 0xA3, 0xAF)); }
QColor Palette::moss() const { return pick(qRgb(0x4A, 0x68, 0x51), qRgb(0x8F, 0xB3, 0x9A)); }
QColor Palette::green() const { return pick(qRgb(0x12, 0x6E, 0x35), qRgb(0x5B, 0xBF, 0x85)); }
QColor Palette::greenDark() const { return pick(qRgb(0x0F, 0x5C, 0x2C), qRgb(0x45, 0xA8, 0x6D)); }
QColor Palette::red() const { return pick(qRgb(0xB9, 0x1E, 0x1E), qRgb(0xF1, 0x7F, 0x7F)); }
QColor Palette::redDark() const { return pick(qRgb(0xA0, 0x1A, 0x1A), qRgb(0xEC, 0x6A, 0x6A)); }
QColor Palette::redDarker() const { return pick(qRgb(0x88, 0x17, 0x17), qRgb(0xE6, 0x60, 0x60)); }

QColor Palette::windowBackground() const { return pick(qRgb(0xF4, 0xF5, 0xF7), qRgb(0x1E, 0x1F, 0x22)); }
QColor Palette::controlBackground() const { return pick(qRgb(0xFF, 0xFF, 0xFF), qRgb(0x2B, 0x2D, 0x31)); }
QColor Palette::textPrimary() const { return pick(qRgb(0x1D, 0x1D, 0x1F), qRgb(0xF2, 0xF2, 0xF5)); }
QColor Palette::textSecondary() const { return pick(qRgb(0x55, 0x5A, 0x60), qRgb(0xB4, 0xB8, 0xBF)); }
QColor Palette::textTertiary() const { return pick(qRgb(0x62, 0x67, 0x6E), qRgb(0xA1, 0xA7, 0xAF)); }
QColor Palette::textQuaternary() const { return pick(qRgb(0x68, 0x6D, 0x74), qRgb(0xB0, 0xB4, 0xBA)); }
QColor Palette::separator() const { return pick(qRgb(0xD9, 0xDC, 0xE1), qRgb(0x3A, 0x3D, 0x43)); }
QColor Palette::systemAccent() const { return pick(qRgb(0x0A, 0x64, 0xD6), qRgb(0x3D, 0x8B, 0xFF)); }

QColor Palette::cardBackground() const {
    if (dark_) return QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);
    // The light card is only 30 % opaque, so its tint mixes with whatever lies behind it, while
    // the dark card covers it fully. qRgb() makes opaque colours only, hence the separate
    // branches.
    return QColor::fromRgbF(0.878f, 0.969f, 0.98f, 0.3f);
}

// Builds the palette anew from the current appearance on each call, so a copy taken earlier does
// not follow a later setDark().
QPalette Palette::toolkitPalette() const {
    QPalette palette;
    const QColor text = textPrimary();
    const QColor field = controlBackground();
    const QColor button = pick(qRgb(0xFF, 0xFF, 0xFF), qRgb(0x3A, 0x3D, 0x43));
    // setColor() without a group writes the active, inactive and disabled groups together. The
    // disabled exceptions at the end must therefore stay after these calls, or they would be
    // overwritten.
    palette.setColor(QPalette::Window, windowBackground());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, pick(qRgb(0xF7, 0xF8, 0xFA), qRgb(0x25, 0x27, 0x2B)));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, textTertiary());
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, pick(qRgb(0xFF, 0xFF, 0xFF), qRgb(0x00, 0x00, 0x00)));
    palette.setColor(QPalette::ToolTipBase, pick(qRgb(0xFF, 0xFF, 0xF0), qRgb(0x3A, 0x3D, 0x43)));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, sage());
    // Selected text lies on the sage highlight, so these two colours need to be changed together
    // to stay readable.
    palette.setColor(QPalette::HighlightedText, textOnAccent());
    palette.setColor(QPalette::Link, systemAccent());
    palette.setColor(QPalette::LinkVisited, systemAccent());
    // Bevels and frames (borders of fields, check boxes and buttons).
    palette.setColor(QPalette::Light, pick(qRgb(0xFF, 0xFF, 0xFF), qRgb(0x4A, 0x4E, 0x55)));
    palette.setColor(QPalette::Midlight, pick(qRgb(0xE6, 0xE8, 0xEB), qRgb(0x42, 0x45, 0x4B)));
    palette.setColor(QPalette::Mid, pick(qRgb(0xB8, 0xBC, 0xC2), qRgb(0x5A, 0x5E, 0x66)));
    palette.setColor(QPalette::Dark, pick(qRgb(0x9A, 0x9E, 0xA5), qRgb(0x16, 0x17, 0x19)));
    palette.setColor(QPalette::Shadow, pick(qRgb(0x70, 0x74, 0x7A), qRgb(0x00, 0x00, 0x00)));
    // Disabled controls: their text fades.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // In the light appearance, for example, disabled text goes from 1D1D1F to 686D74. Roles
        // not named here or below keep their normal colour when disabled.
        palette.setColor(QPalette::Disabled, role, textQuaternary());
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, pick(qRgb(0xF0, 0xF1, 0xF3), qRgb(0x2B, 0x2D, 0x31)));
    palette.setColor(QPalette::Disabled, QPalette::Base, pick(qRgb(0xF0, 0xF1, 0xF3), qRgb(0x25, 0x27, 0x2B)));
    return palette;
}

}  // namespace ferrow::app
