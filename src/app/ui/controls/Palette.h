#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

namespace ferrow::app {

// The application's colours in the light and the dark appearance, and the
// two appearance choices the toolkit does not report here (dark,
// reduceMotion), which the application keeps as preferences. Brand colours
// go by their palette names and by their state names; four are the brand's
// own ("FerrowNavy", "FerrowSage", "FerrowPowder", "FerrowIce"), the others
// fixed values. Platform colours stand in for the system's window, control,
// text and separator colours. One instance serves QML as `FerrowPalette`;
// the shared one also colours the stock controls (fields, buttons, check
// boxes, switches, menus, pop-ups) in either appearance: the application's
// palette (widgets: the tray menu) and each Quick window's (themeWindow).
class Palette : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FerrowPalette)  // QtQuick has a Palette of its own
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // Brand palette.
    Q_PROPERTY(QColor navy READ navy NOTIFY appearanceChanged)
    Q_PROPERTY(QColor sage READ sage NOTIFY appearanceChanged)
    Q_PROPERTY(QColor powder READ powder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ice READ ice NOTIFY appearanceChanged)
    Q_PROPERTY(QColor accent READ sage NOTIFY appearanceChanged)
    Q_PROPERTY(QColor coral READ coral NOTIFY appearanceChanged)
    Q_PROPERTY(QColor sand READ sand NOTIFY appearanceChanged)
    Q_PROPERTY(QColor rose READ rose NOTIFY appearanceChanged)
    Q_PROPERTY(QColor disabledGray READ disabledGray NOTIFY appearanceChanged)
    Q_PROPERTY(QColor moss READ moss NOTIFY appearanceChanged)
    Q_PROPERTY(QColor green READ green NOTIFY appearanceChanged)
    Q_PROPERTY(QColor greenDark READ greenDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor red READ red NOTIFY appearanceChanged)
    Q_PROPERTY(QColor redDark READ redDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor redDarker READ redDarker NOTIFY appearanceChanged)
    Q_PROPERTY(QColor slate READ slate CONSTANT)
    Q_PROPERTY(QColor slateDark READ slateDark CONSTANT)
    // The same colours under their state names.
    Q_PROPERTY(QColor ferrowNavy READ navy NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowSage READ sage NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowPowder READ powder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowIce READ ice NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowSuccess READ sage NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowWarning READ sand NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowError READ rose NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowDisabled READ disabledGray NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowSageHover READ green NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowSagePressed READ greenDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowDestructive READ red NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowDestructiveHover READ redDark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowDestructivePressed READ redDarker NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowBlocked READ coral NOTIFY appearanceChanged)
    // Platform colours.
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textQuaternary READ textQuaternary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY appearanceChanged)
    Q_PROPERTY(QColor systemAccent READ systemAccent NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textOnAccent READ textOnAccent CONSTANT)
    // Cards and section containers.
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY appearanceChanged)
public:
    // No default constructor: QML must go through create().
    explicit Palette(QObject* parent);

    // The instance QML gets; set by the application (or the harness) before
    // the first page loads. Without one, QML gets a light palette of its own.
    static void setShared(Palette* palette);
    // The window's stock controls take the shared palette's colours, now
    // and at every change of appearance (while both exist).
    static void themeWindow(QQuickWindow* window);
    static Palette* create(QQmlEngine* engine, QJSEngine* script);

    bool dark() const { return dark_; }
    void setDark(bool value);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool value);

    QColor navy() const;
    QColor sage() const;
    QColor powder() const;
    QColor ice() const;
    // Each fixed colour in a light variant that text in it, and white text
    // on it, reads at 4.5 : 1 at least on the light backgrounds, and a dark
    // one that does the same on the dark backgrounds (text on it: the
    // theme's onFill, dark ink).
    QColor coral() const;
    QColor sand() const;
    QColor rose() const;
    QColor disabledGray() const;
    QColor moss() const;
    QColor green() const;
    QColor greenDark() const;
    QColor red() const;
    QColor redDark() const;
    QColor redDarker() const;
    static QColor slate() { return QColor::fromRgbF(0.392f, 0.455f, 0.545f); }
    static QColor slateDark() { return QColor::fromRgbF(0.278f, 0.333f, 0.412f); }
    static QColor textOnAccent() { return QColor(Qt::white); }

    QColor windowBackground() const;
    QColor controlBackground() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QColor textQuaternary() const;
    QColor separator() const;
    QColor systemAccent() const;
    // Dark: white level 0.15, opaque; light: (0.878, 0.969, 0.98) at opacity 0.3.
    QColor cardBackground() const;
    // The toolkit's palette in these colours.
    QPalette toolkitPalette() const;

signals:
    void appearanceChanged();
    void reduceMotionChanged();

private:
    QColor pick(QRgb light, QRgb dark) const { return QColor::fromRgb(dark_ ? dark : light); }

    bool dark_ = false;
    bool reduceMotion_ = false;
};

}  // namespace ferrow::app
