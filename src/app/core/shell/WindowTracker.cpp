/*
 * Decides, from snapshots of the window list, when the application goes back to the accessory
 * policy. Two separate paths lead there: the main window's close signal followed by one delayed
 * check, and the update check, which polls until no visible window has the focus. Both paths hold
 * their signal connection in a member, so that starting one again replaces it. The decisions reach
 * the rest of the application through the hooks, which may be empty.
 */
#include "app/core/shell/WindowTracker.h"

#include <QPointer>
#include <QStringList>

#include "app/core/shell/WindowRegistry.h"

namespace ferrow::app {

WindowTracker::WindowTracker(WindowRegistry& registry, Scheduler& scheduler, Hooks hooks, platform::Logger logger,
                             QObject* parent)
    : QObject(parent), registry_(registry), scheduler_(scheduler), hooks_(std::move(hooks)), logger_(std::move(logger)) {}

void WindowTracker::closeMainWindowForPopover() {
    // A minimised main window is not visible and stays open.
    for (const WindowSnapshot& window : registry_.windows()) {
        if (window.objectName != QLatin1String(mainWindowName) || !window.visible) continue;
        logger_.info("Closing main window to show popover (only one UI at a time)");
        registry_.close(window.objectName);
        return;
    }
}

void WindowTracker::observeMainWindowClose() {
    // Without this a second call would leave two connections, and each close would run the hooks
    // twice.
    if (mainWindowCloseObserver_) disconnect(mainWindowCloseObserver_);
    mainWindowCloseObserver_ =
        connect(&registry_, &WindowRegistry::windowWillClose, this, &WindowTracker::handleMainWindowWillClose);
}

void WindowTracker::handleMainWindowWillClose(const QString& objectName) {
    if (objectName != QLatin1String(mainWindowName)) return;
    // Told at once; only the policy decision waits for the windows to settle.
    if (hooks_.mainWindowClosed) hooks_.mainWindowClosed();
    logger_.info("Main window closed, checking if should restore accessory mode");
    later(mainWindowSettleDelay, &WindowTracker::restoreAccessoryModeIfNoWindows);
}

void WindowTracker::restoreAccessoryModeIfNoWindows() {
    QStringList titles;
    for (const WindowSnapshot& window : registry_.windows()) {
        // The main window is left out by name, so it does not count even if the list still holds
        // it.
        if (!window.visible || window.objectName == QLatin1String(mainWindowName) || window.statusBar) continue;
        titles << QStringLiteral("\"%1\"").arg(window.title);
    }
    if (titles.isEmpty()) {
        logger_.info("No visible windows, returning to accessory mode");
        if (hooks_.setActivationPolicy) hooks_.setActivationPolicy(ActivationPolicy::accessory);
        // The observation ends with the last window; the next main window needs
        // observeMainWindowClose() again.
        if (mainWindowCloseObserver_) disconnect(mainWindowCloseObserver_);
        mainWindowCloseObserver_ = {};
        if (hooks_.noWindowsLeft) hooks_.noWindowsLeft();
        return;
    }
    logger_.info("Other windows still visible: [%s]", qPrintable(titles.join(QStringLiteral(", "))));
}

void WindowTracker::trackUpdateWindows() {
    if (updateWindowObserver_) disconnect(updateWindowObserver_);
    updateWindowObserver_ = connect(&registry_, &WindowRegistry::windowBecameKey, this,
                                    [this](const QString& title, bool visible) {
                                        logger_.info("Update window became key: \"%s\" (visible: %d)",
                                                     qPrintable(title), visible ? 1 : 0);
                                    });
    later(firstUpdateWindowCheck, &WindowTracker::checkUpdateWindowsClosed);
}

void WindowTracker::checkUpdateWindowsClosed() {
    std::vector<WindowSnapshot> focused;
    for (const WindowSnapshot& window : registry_.windows()) {
        if (window.visible && window.key) focused.push_back(window);
    }
    // A focused window at 5 s brings another look at 7 s, 9 s and so on; the polling stops at the
    // first look that finds none.
    if (focused.empty()) {
        logger_.info("No visible key window left after the update check - returning to accessory mode");
        if (hooks_.setActivationPolicy) hooks_.setActivationPolicy(ActivationPolicy::accessory);
    } else {
        for (const WindowSnapshot& window : focused) {
            logger_.info("Update window still open: \"%s\"", qPrintable(window.title));
        }
        later(updateWindowRecheck, &WindowTracker::checkUpdateWindowsClosed);
    }
    // This connection serves the log alone, so the rechecks go on without it.
    if (updateWindowObserver_) disconnect(updateWindowObserver_);
    updateWindowObserver_ = {};
}

void WindowTracker::removeObservers() {
    if (mainWindowCloseObserver_) disconnect(mainWindowCloseObserver_);
    if (updateWindowObserver_) disconnect(updateWindowObserver_);
    mainWindowCloseObserver_ = {};
    updateWindowObserver_ = {};
}

// The weak pointer lets a scheduled call outlive the tracker without touching it.
void WindowTracker::later(Clock::Duration delay, void (WindowTracker::*method)()) {
    QPointer<WindowTracker> self(this);
    scheduler_.schedule(delay, [self, method] {
        if (self) (self.data()->*method)();
    });
}

}  // namespace ferrow::app
