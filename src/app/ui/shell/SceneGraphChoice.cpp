/*
 * Decides whether Qt Quick draws through OpenGL or with its own software renderer, and keeps the
 * costly part of the answer on disk. apply() looks for a render node first; only with one does it
 * ask for a renderer name, through rememberedRenderer(), which makes a real context just when the
 * saved fingerprint of platform, devices and GL libraries no longer matches. The name is then
 * compared with those of known software rasterizers. The functions share no state in memory; the
 * JSON file is what lasts between runs. apply() needs the QGuiApplication to exist, and Qt
 * requires the graphics API to be set before the first window.
 */
#include "app/ui/shell/SceneGraphChoice.h"

#include <QCryptographicHash>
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
#include <link.h>
#include <sys/stat.h>

namespace ferrow::app {

// Matches a part of the name in either case, as drivers add details to it: "llvmpipe (256 bits)"
// is true. An empty name matches nothing, so an unknown renderer counts as hardware.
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
    // Device nodes are not regular files, so QDir::System is needed to list them at all. A missing
    // directory lists nothing and reads as no render node.
    return !QDir(deviceDirectory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files).isEmpty();
}

QString SceneGraphChoice::openGlRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    // A context can be made current only on a valid surface, hence the order. Any failure gives
    // the empty name, which rememberedRenderer() does not save.
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is current, since the characters belong to the GL implementation;
    // glGetString() may also return null.
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

QString SceneGraphChoice::renderNodeFingerprint(const QString& platformName, const QString& deviceDirectory,
                                                const QString& classDirectory) {
    QStringList parts{platformName};
    // Sorted by name, so that the same devices give the same string on each start.
    const auto nodes = QDir(deviceDirectory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files,
                                                       QDir::Name);
    for (const QString& node : nodes) {
        const QString device = QDir(classDirectory).filePath(node + QStringLiteral("/device"));
        // Both sysfs entries are links: the resolved device path tells one GPU from another, and
        // the last part of the resolved driver link is the driver's name. On xcb, one node could
        // give "xcb;renderD128=/sys/devices/gpu0:i915". A link that does not resolve leaves its
        // part empty.
        parts << node + QLatin1Char('=') + QFileInfo(device).canonicalFilePath() + QLatin1Char(':') +
                     QFileInfo(QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath()).fileName();
    }
    return parts.join(QLatin1Char(';'));
}

QString SceneGraphChoice::glStackFingerprint(const QStringList& libraryDirectories) {
    static const QStringList libraries{
        QStringLiteral("libGL.so*"),      QStringLiteral("libEGL.so*"),         QStringLiteral("libGLX.so*"),
        QStringLiteral("libOpenGL.so*"),  QStringLiteral("libGLdispatch.so*"),  QStringLiteral("libglapi.so*"),
        QStringLiteral("libGLX_*.so*"),   QStringLiteral("libEGL_*.so*"),       QStringLiteral("libgallium*.so*"),
        QStringLiteral("libgbm.so*"),     QStringLiteral("libnvidia-gl*.so*"),  QStringLiteral("libnvidia-egl*.so*")};
    QByteArray identity;
    const auto add = [&](const QDir& folder, const QStringList& patterns) {
        for (const QString& name : folder.entryList(patterns, QDir::Files | QDir::System, QDir::Name)) {
            const QByteArray path = QFile::encodeName(folder.filePath(name));
            struct stat info {};
            // stat() follows links, so a link such as libGL.so.1 is recorded with its target's
            // inode and times, and a replaced target changes the digest. A dangling link is
            // skipped.
            if (::stat(path.constData(), &info) != 0) continue;
            // One line per file: path=device:inode:size:seconds.nanoseconds. The newline keeps
            // neighbouring entries apart in the hashed text.
            identity += path + '=' + QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ':' +
                        QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ':' +
                        QByteArray::number(static_cast<qlonglong>(info.st_size)) + ':' +
                        QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)) + '.' +
                        QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec)) + '\n';
        }
    };
    for (const QString& directory : libraryDirectories) {
        add(QDir(directory), libraries);
        // A folder without dri/ adds nothing.
        add(QDir(directory + QStringLiteral("/dri")), {QStringLiteral("*.so")});
    }
    // Drivers and vendor libraries chosen elsewhere.
    for (const char* variable : {"LIBGL_DRIVERS_PATH", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER",
                                 "MESA_LOADER_DRIVER_OVERRIDE", "__GLX_VENDOR_LIBRARY_NAME",
                                 "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS"}) {
        // A variable set to nothing still adds its "NAME=" line, so it differs from an unset one.
        if (qEnvironmentVariableIsSet(variable)) identity += QByteArray(variable) + '=' + qgetenv(variable) + '\n';
    }
    const QString driverPath = qEnvironmentVariable("LIBGL_DRIVERS_PATH");
    // Empty parts have to go, because QDir takes an empty path as the current directory: "/a::/b"
    // scans /a and /b only.
    for (const QString& directory : driverPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        add(QDir(directory), {QStringLiteral("*.so")});
    }
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex());
}

QStringList SceneGraphChoice::glLibraryDirectories() {
    struct Found {
        QStringList gl;
        QStringList gui;
    } found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The callback is passed as a C function pointer, so the lambda cannot capture; the
            // result travels through the data pointer.
            auto* into = static_cast<Found*>(data);
            const QFileInfo file(QFile::decodeName(info->dlpi_name ? info->dlpi_name : ""));
            const QString name = file.fileName();
            QStringList* list = nullptr;
            // The ".so" in each prefix keeps the names apart: "libGLX.so.0" does not match
            // "libGL.so".
            for (const char* prefix : {"libEGL.so", "libGLX.so", "libOpenGL.so", "libGL.so"}) {
                if (name.startsWith(QLatin1String(prefix))) list = &into->gl;
            }
            if (name.startsWith(QLatin1String("libQt6Gui.so"))) list = &into->gui;
            const QString folder = list ? QFileInfo(file.canonicalFilePath()).absolutePath() : QString();
            // Libraries that share a folder add it once, which saves scanning it again for the
            // fingerprint.
            if (list && !folder.isEmpty() && !list->contains(folder)) list->append(folder);
            // Zero continues the walk; another value would end it at this library.
            return 0;
        },
        &found);
    return found.gl.isEmpty() ? found.gui : found.gl;
}

QString SceneGraphChoice::rememberedRenderer(const QString& file, const QString& fingerprint,
                                             const std::function<QString()>& ask) {
    constexpr qint64 limit = 4096;
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        // The read is bounded, so a file beyond the limit is cut off and fails to parse. That,
        // like a missing or malformed file, leaves both values empty and leads to asking again.
        const QJsonObject saved = QJsonDocument::fromJson(in.read(limit)).object();
        const QString renderer = saved.value(QStringLiteral("renderer")).toString();
        if (saved.value(QStringLiteral("fingerprint")).toString() == fingerprint && !renderer.isEmpty()) {
            return renderer;
        }
    }
    const QString renderer = ask();
    if (renderer.isEmpty()) return renderer;  // asked again next time
    // QSaveFile replaces the old file only at commit(), so an interrupted write leaves the earlier
    // answer whole. If saving fails the renderer is still returned, and the next start asks again.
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
    // Filled in by `ask` as a side effect, for the returned text; it stays empty when there is no
    // render node, as `ask` is then not called.
    QString renderer;
    const bool renderNode = hasRenderNode();
    const auto ask = [&] {
        QDir().mkpath(stateDirectory);
        return renderer = rememberedRenderer(QDir(stateDirectory).filePath(QStringLiteral("opengl-renderer.json")),
                                             renderNodeFingerprint(QGuiApplication::platformName()) +
                                                 QStringLiteral(";gl=") + glStackFingerprint(glLibraryDirectories()),
                                             openGlRenderer);
    };
    // With a render node but no renderer name this is false, so OpenGL stays and the text is plain
    // "OpenGL".
    if (!drawsInSoftware(renderNode, ask)) {
        return renderer.isEmpty() ? QStringLiteral("OpenGL") : QStringLiteral("OpenGL (%1)").arg(renderer);
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderNode ? QStringLiteral("Qt Quick's software renderer (OpenGL here is the software rasterizer %1)")
                            .arg(renderer)
                      : QStringLiteral("Qt Quick's software renderer (no GPU: OpenGL would be a software rasterizer)");
}

}  // namespace ferrow::app
