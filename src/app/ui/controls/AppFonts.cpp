#include "app/ui/controls/AppFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

namespace ferrow::app {

bool AppFonts::load() {
    // The TrueType file backs the family even where fontconfig lists another format first.
    static const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontFile));
    // Measuring with both families brings fontconfig (its configuration and
    // caches) and the font database up, the bulk of the fonts' start-up cost.
    QFontMetrics(QFont(QString::fromLatin1(textFamily))).horizontalAdvance(QStringLiteral("Ferrow"));
    QFontMetrics(QFont(QString::fromLatin1(iconFamily))).horizontalAdvance(QStringLiteral("home"));
    return id >= 0;
}

void AppFonts::setDefaultFont() {
    QFont text(QString::fromLatin1(textFamily));
    text.setPointSizeF(10);
    QGuiApplication::setFont(text);
}

bool AppFonts::install() {
    setDefaultFont();
    return load();
}

}  // namespace ferrow::app
