#include "app/ui/controls/AppFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace ferrow::app {

bool AppFonts::load() {
    static const int id = [] {
        // The system's fonts first (fontconfig's configuration and caches:
        // the bulk of the fonts' start-up cost). The icon font registered
        // after them is the file its family draws from; registered before,
        // the family's WOFF2 copy would be, which FreeType decompresses for
        // every face it opens. Faces and font engines are not made here: Qt
        // keeps them per thread, and the windows' thread makes its own.
        QFontDatabase::families();
        return QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontFile));
    }();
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
