#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ferrow::app {

// What Qt Quick draws the windows with. Where it would draw through OpenGL
// and that OpenGL can only be a software rasterizer (Mesa's llvmpipe or
// softpipe: no GPU, as under Xvfb or in many virtual machines), Qt Quick's
// own software renderer draws the same windows for a fraction of the memory
// and CPU: the rasterizer's shader compiler alone keeps tens of MiB resident,
// and its threads wake with every frame. Decided once, before the first window.
struct SceneGraphChoice {
    // The renderer a software rasterizer names (GL_RENDERER).
    static bool isSoftwareRasterizer(const QString& renderer);
    // Software without a GPU's render node (OpenGL cannot be more there,
    // and nothing is loaded to find out); else as the platform's OpenGL
    // renderer, asked only then, says.
    static bool drawsInSoftware(bool hasRenderNode, const std::function<QString()>& openGlRenderer);
    // Whether the machine has a GPU render node (/dev/dri/renderD*).
    static bool hasRenderNode(const QString& deviceDirectory = QStringLiteral("/dev/dri"));
    // The platform's OpenGL renderer, from a context made and dropped at
    // once; empty without OpenGL.
    static QString openGlRenderer();
    // What the renderer depends on: each render node with the device and
    // driver behind it, and the windowing platform.
    static QString renderNodeFingerprint(const QString& platformName,
                                         const QString& deviceDirectory = QStringLiteral("/dev/dri"),
                                         const QString& classDirectory = QStringLiteral("/sys/class/drm"));
    // The user-space OpenGL stack a context would load, from the given
    // library folders: the GL dispatch and vendor libraries, Mesa's gallium
    // library and the drivers of their dri/ folder, each by device, inode,
    // size and modification time (a driver package's upgrade replaces them),
    // with the variables that choose among them; a digest of it all.
    static QString glStackFingerprint(const QStringList& libraryDirectories);
    // The folders of the OpenGL libraries this process links (libEGL, libGLX,
    // libOpenGL, libGL), else the folder of Qt's own GUI library.
    static QStringList glLibraryDirectories();
    // The renderer remembered in `file` for this fingerprint; else asked
    // (making a context loads the driver: up to a second of a start where a
    // render node exists) and, when it names one, remembered.
    static QString rememberedRenderer(const QString& file, const QString& fingerprint,
                                      const std::function<QString()>& ask);
    // Applies the choice, remembering the renderer in the state directory;
    // what was chosen, for the log.
    static QString apply(const QString& stateDirectory);
};

}  // namespace ferrow::app
