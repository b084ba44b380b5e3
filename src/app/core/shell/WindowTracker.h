#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

#include "app/core/foundation/Scheduler.h"
#include "app/core/shell/ActivationPolicy.h"
#include "platform/Logger.h"

namespace ferrow::app {

class WindowRegistry;

// Returns the application to the status item alone once its windows are
// gone: 0.5 s after the main window closed when no other ordinary window is
// visible, and during an update check when no window of the application has
// the focus (first 5 s after the check, then every 2 s). Also closes the
// main window before the popover shows. Every delayed check does nothing
// once the tracker has gone. Main thread only.
class WindowTracker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds mainWindowSettleDelay{500};
    static constexpr std::chrono::milliseconds firstUpdateWindowCheck{5000};
    static constexpr std::chrono::milliseconds updateWindowRecheck{2000};
    static constexpr const char* mainWindowName = "main";

    struct Hooks {
        std::function<void(ActivationPolicy)> setActivationPolicy;
        // The main window closed: its reference is dropped and the activity tiers told.
        std::function<void()> mainWindowClosed;
        // The main window closed and no other ordinary window is visible.
        std::function<void()> noWindowsLeft;
    };

    WindowTracker(WindowRegistry& registry, Scheduler& scheduler, Hooks hooks, platform::Logger logger,
                  QObject* parent = nullptr);

    void closeMainWindowForPopover();
    void observeMainWindowClose();
    void handleMainWindowWillClose(const QString& objectName);
    void restoreAccessoryModeIfNoWindows();
    void trackUpdateWindows();
    void checkUpdateWindowsClosed();

    bool isObservingMainWindowClose() const { return static_cast<bool>(mainWindowCloseObserver_); }
    bool isObservingUpdateWindows() const { return static_cast<bool>(updateWindowObserver_); }
    // Releases both observers (termination).
    void removeObservers();

private:
    void later(Clock::Duration delay, void (WindowTracker::*method)());

    WindowRegistry& registry_;
    Scheduler& scheduler_;
    Hooks hooks_;
    platform::Logger logger_;
    QMetaObject::Connection mainWindowCloseObserver_;
    QMetaObject::Connection updateWindowObserver_;
};

}  // namespace ferrow::app
