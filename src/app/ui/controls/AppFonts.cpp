#include "app/ui/controls/AppFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace ferrow::app {

bool AppFonts::install() {
    QFont text(QString::fromLatin1(textFamily));
    text.setPointSizeF(10);
    QGuiApplication::setFont(text);
    // The TrueType file backs the family even where fontconfig lists another format first.
    static const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontFile));
    return id >= 0;
}

}  // namespace ferrow::app
