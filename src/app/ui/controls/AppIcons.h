#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace ferrow::app {

// Image sources of applications' icons as desktop entries give them: an
// absolute file stays a file, anything else is an icon theme name drawn
// through the "appicon" image provider, which QML's first use of
// `AppIcons` adds to its engine (where the platform names no icon theme,
// "hicolor" is used). The provider returns pixmaps and runs on the GUI
// thread: images of its sources load synchronously.
class AppIcons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr const char* providerId = "appicon";

    // No default constructor: Qt 6.4 would build the QML singleton with it.
    explicit AppIcons(QObject* parent) : QObject(parent) {}
    static AppIcons* create(QQmlEngine* engine, QJSEngine* script);

    // Empty for an empty value.
    Q_INVOKABLE QUrl source(const QString& icon) const;
    Q_INVOKABLE bool isThemeIcon(const QString& icon) const;
    // The theme's image of `name` (a trailing ".png", ".svg" or ".xpm"
    // ignored) at about `size`; null when the theme has none.
    static QImage themeImage(const QString& name, QSize size);
};

}  // namespace ferrow::app
