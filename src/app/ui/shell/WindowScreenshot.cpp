/*
 * Waits for a window's next frame, grabs its contents and writes them as a PNG, then passes the
 * result to the callback. With a null window it returns without calling back.
 */
#include "app/ui/shell/WindowScreenshot.h"

#include <QImage>
#include <QPointer>
#include <QQuickWindow>
#include <QSaveFile>
#include <memory>

namespace ferrow::app {

void WindowScreenshot::saveAfterNextFrame(QQuickWindow* window, const QString& path, std::function<void(bool)> done) {
    if (!window) return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<QQuickWindow> guarded(window);
    // Queued: the threaded render loop signals from its render thread.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [connection, guarded, path, done = std::move(done)] {
            // A second frame may have been queued before the disconnect; the emptied connection
            // stops it from saving again.
            if (!*connection) return;
            QObject::disconnect(*connection);
            *connection = {};
            if (!guarded) return;
            const QImage image = guarded->grabWindow();
            // Written whole or not at all.
            QSaveFile file(path);
            // Without commit() QSaveFile leaves the target path untouched.
            const bool saved = !image.isNull() && file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") &&
                               file.commit();
            done(saved);
        },
        Qt::QueuedConnection);
    // Asks for a frame, as an idle window may draw none by itself.
    window->update();
}

}  // namespace ferrow::app
