#pragma once

#include <QString>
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
    // Applies the choice; what was chosen, for the log.
    static QString apply();
};

}  // namespace ferrow::app
