#include "app/ui/shell/SceneGraphChoice.h"

#include <QDir>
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

QString SceneGraphChoice::apply() {
    // Only where Qt Quick would draw through OpenGL (another choice, made
    // for this process, stands).
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) {
        return QStringLiteral("Qt Quick's own choice (not OpenGL)");
    }
    QString renderer;
    const bool renderNode = hasRenderNode();
    if (!drawsInSoftware(renderNode, [&renderer] { return renderer = openGlRenderer(); })) {
        return renderer.isEmpty() ? QStringLiteral("OpenGL") : QStringLiteral("OpenGL (%1)").arg(renderer);
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderNode ? QStringLiteral("Qt Quick's software renderer (OpenGL here is the software rasterizer %1)")
                            .arg(renderer)
                      : QStringLiteral("Qt Quick's software renderer (no GPU: OpenGL would be a software rasterizer)");
}

}  // namespace ferrow::app
