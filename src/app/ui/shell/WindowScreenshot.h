#pragma once

#include <QString>
#include <functional>

class QQuickWindow;

namespace ferrow::app {

// A picture of a window once it has drawn its next frame, saved as PNG.
class WindowScreenshot {
public:
    // `done` gets whether the file was written; it is not called when the
    // window goes away first.
    static void saveAfterNextFrame(QQuickWindow* window, const QString& path, std::function<void(bool)> done);
};

}  // namespace ferrow::app
