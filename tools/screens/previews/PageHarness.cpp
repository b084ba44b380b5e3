#include "screens/previews/PageHarness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <functional>

#include "app/ui/controls/Palette.h"
#include "screens/previews/PagePreviews.h"
#include "screens/previews/TextContrastAudit.h"

namespace ferrow::app {

namespace {

QStringList* capturedMessages = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && capturedMessages) {
        capturedMessages->append(QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), message));
    }
}

// Runs the event loop while some item of the view's tree is `busy`; true
// when it waited. The bound only ends a wait that would never end: a loaded
// machine can take seconds to decode a file. Delegates are children in the
// visual tree only.
bool waitWhileAnyItem(QQuickView& view, const std::function<bool(QQuickItem*)>& busy) {
    QDeadlineTimer deadline(60000);
    const std::function<bool(QQuickItem*)> anyBusy = [&](QQuickItem* item) {
        if (busy(item)) return true;
        for (QQuickItem* child : item->childItems()) {
            if (anyBusy(child)) return true;
        }
        return false;
    };
    bool waited = false;
    for (;;) {
        if (!anyBusy(view.contentItem()) || deadline.hasExpired()) return waited;
        waited = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
}

// Lets images that load in the background arrive.
bool waitForImages(QQuickView& view) {
    constexpr int loading = 2;  // QQuickImageBase::Loading
    return waitWhileAnyItem(view, [](QQuickItem* item) {
        return item->inherits("QQuickImageBase") && item->property("status").toInt() == loading;
    });
}

// Lets items that bring in a change over time (a `settled` property, such
// as the count cards' value change) finish it.
bool waitForSettled(QQuickView& view) {
    return waitWhileAnyItem(view, [](QQuickItem* item) {
        const QVariant settled = item->property("settled");
        return settled.isValid() && !settled.toBool();
    });
}

}  // namespace

PageHarness::PageHarness(Palette& palette) : palette_(palette) {}

QUrl PageHarness::pageUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/") + QLatin1String(file));
}

QUrl PageHarness::previewUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/FerrowPreviews/") + QLatin1String(file));
}

QList<PageHarness::Page> PageHarness::registeredPages() {
    QList<Page> pages = {
        {QStringLiteral("gallery"), previewUrl("Gallery.qml"), QSize(900, 700)},
        {QStringLiteral("controls"), previewUrl("ControlsGallery.qml"), QSize(900, 880)},
        {QStringLiteral("main-window"), pageUrl("SurfaceView.qml"), QSize(900, 650)},
        {QStringLiteral("popover"), pageUrl("SurfaceView.qml"), QSize(480, 780)},
        {QStringLiteral("home"), previewUrl("HomePagePreview.qml"), QSize(460, 760)},
        // A new account's steps waiting on the account page: the note over the status card.
        {QStringLiteral("home-signup-passkey"), previewUrl("HomePagePreview.qml"), QSize(460, 760),
         {{QStringLiteral("signUpPreview"), QStringLiteral("passkeySetupPrompt")}}},
        {QStringLiteral("home-signup-verify"), previewUrl("HomePagePreview.qml"), QSize(460, 760),
         {{QStringLiteral("signUpPreview"), QStringLiteral("verifyEmail")}}},
        {QStringLiteral("status-bar"), previewUrl("ProtectionStatusBarPreview.qml"), QSize(520, 270)},
        {QStringLiteral("blocklists"), previewUrl("BlocklistsPagePreview.qml"), QSize(560, 1620)},
        {QStringLiteral("blocklists-locked"), previewUrl("BlocklistsPagePreview.qml"), QSize(560, 1620),
         {{QStringLiteral("lockedPreview"), true}}},
        {QStringLiteral("domain-override"), previewUrl("DomainStateSelectorPreview.qml"), QSize(360, 110)},
        {QStringLiteral("statistics"), pageUrl("StatisticsPage.qml"), QSize(640, 1240)},
        {QStringLiteral("logs"), pageUrl("LogsPage.qml"), QSize(640, 700)},
        {QStringLiteral("app-detail"), pageUrl("AppDetailPage.qml"), QSize(640, 760)},
        {QStringLiteral("developer"), pageUrl("DeveloperScreen.qml"), QSize(560, 2700)},
        {QStringLiteral("error-banner"), previewUrl("ErrorBannerPreview.qml"), QSize(420, 180)},
    };
    for (const auto& preview : PagePreviews::shared().previews()) {
        Page page = preview.page;
        page.initialProperties = preview.properties;
        pages.append(page);
    }
    return pages;
}

bool PageHarness::isBlank(const QImage& image) {
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

PageHarness::MessageCapture::MessageCapture(QStringList& sink) {
    capturedMessages = &sink;
    previous_ = qInstallMessageHandler(&captureMessage);
}

PageHarness::MessageCapture::~MessageCapture() {
    qInstallMessageHandler(previous_);
    capturedMessages = nullptr;
}

PageHarness::Result PageHarness::render(const Page& page, bool dark, const QVariantMap& initialProperties) {
    Result result;
    if (page.prepare) page.prepare();
    Palette::setShared(&palette_);
    palette_.setDark(dark);
    MessageCapture capture(result.warnings);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setOutputWarningsToStandardError(false);
    QObject::connect(&engine, &QQmlEngine::warnings, [&result](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) result.warnings.append(error.toString());
    });
    {
        QQuickView view(&engine, nullptr);
        Palette::themeWindow(&view);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties(initialProperties);
        view.resize(page.size);
        view.setSource(page.url);
        for (const QQmlError& error : view.errors()) result.warnings.append(error.toString());
        if (view.status() == QQuickView::Ready && view.rootObject()) {
            // Right to left as the application's windows lay their pages out.
            if (QGuiApplication::layoutDirection() == Qt::RightToLeft) {
                QQmlContext* context = qmlContext(view.rootObject());
                QQmlProperty(view.rootObject(), QStringLiteral("LayoutMirroring.enabled"), context).write(true);
                QQmlProperty(view.rootObject(), QStringLiteral("LayoutMirroring.childrenInherit"), context).write(true);
            }
            view.show();
            result.image = view.grabWindow();
            // Images that load in the background (files) and values brought in
            // by an animation started with that first frame.
            const bool images = waitForImages(view);
            if (waitForSettled(view) || images) result.image = view.grabWindow();
            // The window's content item: pop-ups lie beside the page.
            for (const auto& finding : TextContrastAudit::audit(view.contentItem(), result.image)) {
                result.lowContrast.append(finding.describe());
            }
            const qreal scale = result.image.devicePixelRatio();
            // Every item of the visual tree (delegates of repeaters and
            // loaders included) and the QObject children.
            QList<QQuickItem*> items = view.rootObject()->findChildren<QQuickItem*>();
            for (qsizetype i = 0; i < items.size(); ++i) {
                for (QQuickItem* child : items.at(i)->childItems()) {
                    if (!items.contains(child)) items.append(child);
                }
            }
            for (QQuickItem* child : view.rootObject()->childItems()) {
                if (!items.contains(child)) items.append(child);
            }
            for (qsizetype i = 0; i < items.size(); ++i) {
                for (QQuickItem* child : items.at(i)->childItems()) {
                    if (!items.contains(child)) items.append(child);
                }
            }
            for (QQuickItem* item : items) {
                if (item->isVisible() && item->inherits("QQuickText") && item->property("truncated").toBool()) {
                    result.elidedTexts.append(item->property("text").toString());
                }
                if (item->objectName().isEmpty() || !item->isVisible()) continue;
                const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                result.namedItems.insert(item->objectName(),
                                         QRectF(scene.topLeft() * scale, scene.size() * scale).toAlignedRect());
                if (QQmlContext* context = qmlContext(item)) {
                    const QString name = QQmlProperty::read(item, QStringLiteral("Accessible.name"), context).toString();
                    if (!name.isEmpty()) result.accessibleNames.insert(item->objectName(), name);
                    const QString description =
                        QQmlProperty::read(item, QStringLiteral("Accessible.description"), context).toString();
                    if (!description.isEmpty()) result.accessibleDescriptions.insert(item->objectName(), description);
                }
            }
        } else if (result.warnings.isEmpty()) {
            result.warnings.append(QStringLiteral("%1 did not load").arg(page.url.toString()));
        }
    }
    return result;
}

}  // namespace ferrow::app
