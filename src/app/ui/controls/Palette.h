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
    Q_PROPERTY(QColor coral READ coral CONSTANT)
    Q_PROPERTY(QColor sand READ sand CONSTANT)
    Q_PROPERTY(QColor rose READ rose CONSTANT)
    Q_PROPERTY(QColor disabledGray READ disabledGray CONSTANT)
    Q_PROPERTY(QColor moss READ moss CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor greenDark READ greenDark CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor redDark READ redDark CONSTANT)
    Q_PROPERTY(QColor redDarker READ redDarker CONSTANT)
    Q_PROPERTY(QColor slate READ slate CONSTANT)
    Q_PROPERTY(QColor slateDark READ slateDark CONSTANT)
    // The same colours under their state names.
    Q_PROPERTY(QColor ferrowNavy READ navy NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowSage READ sage NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowPowder READ powder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowIce READ ice NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowSuccess READ sage NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ferrowWarning READ sand CONSTANT)
    Q_PROPERTY(QColor ferrowError READ rose CONSTANT)
    Q_PROPERTY(QColor ferrowDisabled READ disabledGray CONSTANT)
    Q_PROPERTY(QColor ferrowSageHover READ green CONSTANT)
    Q_PROPERTY(QColor ferrowSagePressed READ greenDark CONSTANT)
    Q_PROPERTY(QColor ferrowDestructive READ red CONSTANT)
    Q_PROPERTY(QColor ferrowDestructiveHover READ redDark CONSTANT)
    Q_PROPERTY(QColor ferrowDestructivePressed READ redDarker CONSTANT)
    Q_PROPERTY(QColor ferrowBlocked READ coral CONSTANT)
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
    static QColor coral() { return QColor::fromRgbF(0.863f, 0.42f, 0.42f); }
    static QColor sand() { return QColor::fromRgbF(0.831f, 0.647f, 0.455f); }
    static QColor rose() { return QColor::fromRgbF(0.769f, 0.439f, 0.439f); }
    static QColor disabledGray() { return QColor::fromRgbF(0.612f, 0.639f, 0.686f); }
    static QColor moss() { return QColor::fromRgbF(0.45f, 0.58f, 0.48f); }
    static QColor green() { return QColor::fromRgbF(0.082f, 0.502f, 0.239f); }
    static QColor greenDark() { return QColor::fromRgbF(0.086f, 0.396f, 0.204f); }
    static QColor red() { return QColor::fromRgbF(0.863f, 0.149f, 0.149f); }
    static QColor redDark() { return QColor::fromRgbF(0.725f, 0.11f, 0.11f); }
    static QColor redDarker() { return QColor::fromRgbF(0.6f, 0.106f, 0.106f); }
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
