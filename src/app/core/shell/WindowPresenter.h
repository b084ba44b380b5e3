#pragma once

#include <functional>

namespace ferrow::app {

struct AppEnvironment;
class StartupCheckManager;

// The application's user interfaces as the delegate drives them: the
// popover, the startup window (set-up and repair wizard) and the main
// window. Each root receives the same application environment. Main thread.
class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;

    // Builds the popover's content once; it stays hidden until shown.
    virtual void buildPopover(const AppEnvironment& environment) = 0;
    virtual bool isPopoverShown() const = 0;
    virtual void showPopover() = 0;
    virtual void closePopover() = 0;
    // From now on the popover closes when it loses the focus.
    virtual void closePopoverOnFocusLoss() = 0;

    virtual bool hasStartupWindow() const = 0;
    // Opens the wizard on `manager`; `onComplete` runs when the wizard has finished.
    virtual void showStartupWindow(StartupCheckManager& manager, bool closable, const AppEnvironment& environment,
                                   std::function<void()> onComplete) = 0;
    virtual void raiseStartupWindow() = 0;
    virtual void closeStartupWindow() = 0;

    virtual bool hasMainWindow() const = 0;
    // Creates the main window, or raises the existing one.
    virtual void showMainWindow(const AppEnvironment& environment) = 0;
    // Brings the application to the front.
    virtual void activate() = 0;
    // Runs `work` once no shown window waits for its first frame (at once
    // when none does), so work started meanwhile does not delay that frame.
    virtual void afterFirstFrames(std::function<void()> work) { work(); }
};

}  // namespace ferrow::app
