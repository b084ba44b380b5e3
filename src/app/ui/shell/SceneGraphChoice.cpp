#include "app/ui/shell/SceneGraphChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace ferrow::app {

bool SceneGraphChoice::isSoftwareRasterizer(const QString& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    }
    return false;
}

bool SceneGraphChoice::drawsInSoftware(bool hasRenderNode, const std::function<QString()>& openGlRenderer) {
    if (!hasRenderNode) return true;
    return isSoftwareRasterizer(openGlRenderer());
}

bool SceneGraphChoice::hasRenderNode(const QString& deviceDirectory) {
    return !QDir(deviceDirectory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

QString SceneGraphChoice::openGlRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

QString SceneGraphChoice::renderNodeFingerprint(const QString& platformName, const QString& deviceDirectory,
                                                const QString& classDirectory) {
    QStringList parts{platformName};
    const auto nodes = QDir(deviceDirectory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files,
                                                       QDir::Name);
    for (const QString& node : nodes) {
        const QString device = QDir(classDirectory).filePath(node + QStringLiteral("/device"));
        parts << node + QLatin1Char('=') + QFileInfo(device).canonicalFilePath() + QLatin1Char(':') +
                     QFileInfo(QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    }
    return parts.join(QLatin1Char(';'));
}

QString SceneGraphChoice::rememberedRenderer(const QString& file, const QString& fingerprint,
                                             const std::function<QString()>& ask) {
    constexpr qint64 limit = 4096;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        const QJsonObject saved = QJsonDocument::fromJson(in.read(limit)).object();
        const QString renderer = saved.value(QStringLiteral("renderer")).toString();
        if (saved.value(QStringLiteral("fingerprint")).toString() == fingerprint && !renderer.isEmpty()) {
            return renderer;
        }
    }
    const QString renderer = ask();
    if (renderer.isEmpty()) return renderer;  // asked again next time
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("fingerprint"), fingerprint},
                                            {QStringLiteral("renderer"), renderer}})
                      .toJson());
        out.commit();
    }
    return renderer;
}

QString SceneGraphChoice::apply(const QString& stateDirectory) {
    // Only where Qt Quick would draw through OpenGL (another choice, made
    // for this process, stands).
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
        return QStringLiteral("Qt Quick's own choice (not OpenGL)");
    }
    QString renderer;
    const bool renderNode = hasRenderNode();
    const auto ask = [&] {
        QDir().mkpath(stateDirectory);
        return renderer = rememberedRenderer(QDir(stateDirectory).filePath(QStringLiteral("opengl-renderer.json")),
                                             renderNodeFingerprint(QGuiApplication::platformName()), openGlRenderer);
    };
    if (!drawsInSoftware(renderNode, ask)) {
        return renderer.isEmpty() ? QStringLiteral("OpenGL") : QStringLiteral("OpenGL (%1)").arg(renderer);
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderNode ? QStringLiteral("Qt Quick's software renderer (OpenGL here is the software rasterizer %1)")
                            .arg(renderer)
                      : QStringLiteral("Qt Quick's software renderer (no GPU: OpenGL would be a software rasterizer)");
}

}  // namespace ferrow::app
