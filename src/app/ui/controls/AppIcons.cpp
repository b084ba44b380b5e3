/*
 * Turns an application's icon value into a URL for QML and serves the theme icons behind those
 * URLs. source() percent-encodes a theme name into an image URL; the engine hands it to the
 * provider, which decodes it and calls themeImage(). File paths bypass the provider.
 */
#include "app/ui/controls/AppIcons.h"

#include <QIcon>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace ferrow::app {

namespace {

class AppIconProvider : public QQuickImageProvider {
public:
    AppIconProvider() : QQuickImageProvider(QQmlImageProviderBase::Pixmap) {}

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override {
        // A size with a zero side, such as 32 by 0, counts as empty and gives 48 by 48.
        const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(48, 48);
        const QImage image = AppIcons::themeImage(QUrl::fromPercentEncoding(id.toUtf8()), wanted);
        if (size) *size = image.size();
        return QPixmap::fromImage(image);
    }
};

}  // namespace

AppIcons* AppIcons::create(QQmlEngine* engine, QJSEngine*) {
    // Without a desktop's theme the names resolve in the theme every theme falls back to.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
    const QString id = QString::fromLatin1(providerId);
    // The engine takes ownership of the provider, and the check keeps one that is already
    // registered.
    if (engine && !engine->imageProvider(id)) engine->addImageProvider(id, new AppIconProvider);
    return new AppIcons(nullptr);
}

bool AppIcons::isThemeIcon(const QString& icon) const { return !icon.isEmpty() && !icon.startsWith(QLatin1Char('/')); }

QUrl AppIcons::source(const QString& icon) const {
    if (icon.isEmpty()) return {};
    if (!isThemeIcon(icon)) return QUrl::fromLocalFile(icon);
    return QUrl(QStringLiteral("image://%1/%2")
                    .arg(QString::fromLatin1(providerId),
                         QString::fromLatin1(QUrl::toPercentEncoding(icon))));
}

QImage AppIcons::themeImage(const QString& name, QSize size) {
    QString themeName = name;
    for (const char* suffix : {".png", ".svg", ".xpm"}) {
        // Each suffix is four characters. They are tried in this order, so "a.svg.png" becomes "a"
        // but "a.png.svg" becomes "a.png".
        if (themeName.endsWith(QLatin1String(suffix))) themeName.chop(4);
    }
    if (themeName.isEmpty() || themeName.contains(QLatin1Char('/'))) return {};
    const QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull()) return {};
    // The pixmap can be smaller than asked, as QIcon does not scale icons up.
    return icon.pixmap(size).toImage();
}

}  // namespace ferrow::app
