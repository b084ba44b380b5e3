#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QtGlobal>
#include <QUrl>
#include <QVariantMap>
#include <functional>

namespace ferrow::app {

class Palette;

// Loads one page of the QML module in an offscreen window with the given
// fakes (initial properties), in the light or the dark appearance, and
// grabs it. Every QML warning or error while loading and drawing is
// collected; a page with warnings, a text below the contrast it needs, or
// one that draws a single colour, fails.
class PageHarness {
public:
    struct Page {
        QString name;
        QUrl url;
        QSize size;
        // The fakes the page is drawn with.
        QVariantMap initialProperties = {};
        // Run before each drawing: puts the fakes into the state shown (a
        // page taken down returns its model's sub-pages to the root).
        std::function<void()> prepare = {};
    };

    struct Result {
        QImage image;
        QStringList warnings;
        // Where each visible item with an objectName was drawn, in image pixels.
        QHash<QString, QRect> namedItems;
        // The accessible name of each item with an objectName that sets one.
        QHash<QString, QString> accessibleNames;
        // And its accessible description, where it sets one.
        QHash<QString, QString> accessibleDescriptions;
        // Texts drawn below the contrast they need (TextContrastAudit), one line each.
        QStringList lowContrast;
        // The full texts of visible text items drawn cut short (elided).
        QStringList elidedTexts;
        bool ok() const { return warnings.isEmpty() && lowContrast.isEmpty() && !image.isNull() && !isBlank(image); }
        // The warnings and the low-contrast texts, one a line.
        QString problems() const { return (warnings + lowContrast).join(QLatin1Char('\n')); }
    };

    // Collects the warnings printed through Qt's message handler while alive.
    class MessageCapture {
    public:
        explicit MessageCapture(QStringList& sink);
        ~MessageCapture();
        MessageCapture(const MessageCapture&) = delete;
        MessageCapture& operator=(const MessageCapture&) = delete;

    private:
        QtMessageHandler previous_ = nullptr;
    };

    explicit PageHarness(Palette& palette);

    Result render(const Page& page, bool dark, const QVariantMap& initialProperties = {});

    // True when every pixel has the same colour.
    static bool isBlank(const QImage& image);
    // The module's pages as `tools/screens` writes them; "main-window" and
    // "popover" take a shell and a surface (ShellPreview) as properties.
    static QList<Page> registeredPages();
    // A file of the Ferrow module, and one of the previews' own module.
    static QUrl pageUrl(const char* file);
    static QUrl previewUrl(const char* file);

private:
    Palette& palette_;
};

}  // namespace ferrow::app
