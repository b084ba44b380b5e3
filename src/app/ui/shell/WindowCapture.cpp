/*
 * Saves a picture of the main window, or of the start-up window when there is no main one, and
 * then of the popover. The two run in a chain: the popover's capture starts from the callback of
 * the first, or at once when there is no window. The callbacks run after capture() has returned
 * and hold services by reference, so it must outlive them.
 */
#include "app/ui/shell/WindowCapture.h"

#include <QDir>
#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <memory>

#include "app/core/shell/AppDelegate.h"
#include "app/ui/shell/AppServices.h"
#include "app/ui/shell/QuickAppWindows.h"
#include "app/ui/shell/WindowScreenshot.h"

namespace ferrow::app {

void WindowCapture::capture(const AppServices& services, const QString& directory, QObject& context) {
    const platform::Logger& logger = services.logger;
    if (!QDir().mkpath(directory)) {
        logger.error("Screenshots: cannot create %s", qPrintable(directory));
        return;
    }
    const QDir folder(directory);
    // Holds its own copy of the logger, since it runs after capture() has returned.
    auto report = [logger](const char* what, const QString& path, bool saved) {
        if (saved) {
            logger.info("Screenshot of the %s saved to %s", what, qPrintable(path));
        } else {
            logger.error("Screenshot of the %s could not be saved to %s", what, qPrintable(path));
        }
    };
    auto popover = [&services, logger, folder, report] {
        QuickAppWindows* windows = services.windows();
        // Asked for first, so that popoverWindow() can have a window to give.
        if (windows) windows->ensurePopover();
        QQuickWindow* window = windows ? windows->popoverWindow() : nullptr;
        if (!window) {
            logger.info("Screenshots: no popover to capture");
            return;
        }
        const QString path = folder.absoluteFilePath(QStringLiteral("popover.png"));
        // A window opening meanwhile (the set-up) would close it before its first frame.
        windows->holdPopoverOpen(true);
        // Registered before showPopover(), so the frame drawn by showing it counts. The callback
        // lets go of the hold taken above.
        WindowScreenshot::saveAfterNextFrame(window, path, [&services, report, path](bool saved) {
            services.windows()->holdPopoverOpen(false);
            report("popover", path, saved);
        });
        windows->showPopover();
    };
    services.delegate()->openMainView();
    QuickAppWindows& windows = *services.windows();
    QQuickWindow* main = windows.mainWindow() ? windows.mainWindow() : windows.startupWindow();
    if (!main) {
        logger.info("Screenshots: no main window to capture");
        popover();
        return;
    }
    // Start-up timing (bench/app_idle_bench): the window's first frame, once.
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    const char* which = main == windows.mainWindow() ? "main window" : "set-up window";
    *firstFrame = QObject::connect(
        main, &QQuickWindow::frameSwapped, &context,
        [logger, firstFrame, which] {
            // Queued calls for later frames may already wait when the first one runs; the emptied
            // connection makes them return, so one line is logged.
            if (!*firstFrame) return;
            QObject::disconnect(*firstFrame);
            *firstFrame = {};
            logger.info("First frame of the %s shown", which);
        },
        Qt::QueuedConnection);
    const QString path = folder.absoluteFilePath(QStringLiteral("main-window.png"));
    WindowScreenshot::saveAfterNextFrame(main, path, [report, path, popover](bool saved) {
        report("main window", path, saved);
        popover();
    });
}

}  // namespace ferrow::app
