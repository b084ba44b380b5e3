/*
 * Loads the main window from QML on the first request, keeps it for later ones, and answers
 * registry queries from Qt's live list of top-level windows. Focus changes and the main window's
 * close event are turned into the registry's signals. The engine owns the window; the pointer kept
 * here only observes it.
 */
#include "app/ui/QuickAppWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QWindow>

namespace ferrow::app {

QuickAppWindows::QuickAppWindows(platform::Logger logger, QObject* parent)
    : WindowRegistry(parent), logger_(std::move(logger)) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // The focus window is null when no window of the application has focus; nothing is
        // reported then.
        if (window) emit windowBecameKey(window->title(), window->isVisible());
    });
}

QuickAppWindows::~QuickAppWindows() {
    // The filter comes off before the engine destroys the window, so the teardown cannot announce
    // a close.
    if (mainWindow_) mainWindow_->removeEventFilter(this);
    engine_.reset();
}

std::vector<WindowSnapshot> QuickAppWindows::windows() const {
    std::vector<WindowSnapshot> list;
    const QWindow* focus = QGuiApplication::focusWindow();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        list.push_back({window->objectName(), window->title(), window->isVisible(), window == focus, false});
    }
    return list;
}

void QuickAppWindows::close(const QString& objectName) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == objectName) {
            window->close();
            // Only the first window of that name is closed; an unknown name does nothing.
            return;
        }
    }
}

bool QuickAppWindows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == mainWindow_.data()) {
        // Sent before the window itself handles the event, so listeners still find it open.
        emit windowWillClose(mainWindow_->objectName());
    }
    return WindowRegistry::eventFilter(watched, event);
}

void QuickAppWindows::buildPopover(const AppEnvironment&) {
    logger_.info("The popover comes with the menu-bar screens; a click opens the main window meanwhile");
}

void QuickAppWindows::showPopover() {
    logger_.info("No popover yet: showing the main window instead");
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
    }
}

void QuickAppWindows::showStartupWindow(StartupCheckManager&, bool closable, const AppEnvironment&,
                                        std::function<void()>) {
    startupWindowOpen_ = true;
    logger_.info("Set-up wizard requested (closable: %d); its window comes with the set-up screens",
                 closable ? 1 : 0);
}

void QuickAppWindows::showMainWindow(const AppEnvironment&) {
    if (!engine_) {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/MainWindow.qml")));
        // A failed load leaves no root objects, and a root that is not a window casts to null;
        // both end in the error below.
        if (!engine_->rootObjects().isEmpty()) {
            mainWindow_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        }
        if (!mainWindow_) {
            logger_.error("The main window could not be loaded");
            return;
        }
        // The name that close() and the snapshots of windows() identify this window by.
        mainWindow_->setObjectName(QStringLiteral("main"));
        mainWindow_->installEventFilter(this);
    }
    mainWindow_->show();
    mainWindow_->raise();
}

void QuickAppWindows::retranslate() {
    // Before the first load there is nothing to update: the QML picks up the current translation
    // when it is loaded.
    if (engine_) engine_->retranslate();
}

void QuickAppWindows::activate() {
    if (mainWindow_ && mainWindow_->isVisible()) mainWindow_->requestActivate();
}

}  // namespace ferrow::app
