#pragma once

#include <QObject>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/shell/ActivityTier.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Scheduler;

// The user-attention tier from three facts: popover shown, main window
// visible, application active (fed in by the UI from the application's
// state changes). Higher tiers apply at once; `background` only after 30 s of
// continued absence on the scheduler's clock, and a pending drop keeps its
// first deadline. Main thread.
class ActivityCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(ferrow::app::ActivityTier::Value currentTier READ currentTier NOTIFY currentTierChanged)
    Q_PROPERTY(bool isPopoverShowing READ isPopoverShowing WRITE setPopoverShowing NOTIFY isPopoverShowingChanged)
    Q_PROPERTY(bool isMainWindowVisible READ isMainWindowVisible WRITE setMainWindowVisible NOTIFY
                   isMainWindowVisibleChanged)
    Q_PROPERTY(bool isAppActive READ isAppActive NOTIFY isAppActiveChanged)
public:
    static constexpr std::chrono::milliseconds backgroundDebounceInterval{30000};

    ActivityCoordinator(Scheduler& scheduler, bool appActive, platform::Logger logger, QObject* parent = nullptr);
    ~ActivityCoordinator() override;

    ActivityTier::Value currentTier() const { return currentTier_; }
    bool isPopoverShowing() const { return popoverShowing_; }
    bool isMainWindowVisible() const { return mainWindowVisible_; }
    bool isAppActive() const { return appActive_; }

    // Owners set their flag, then call recomputeTier().
    void setPopoverShowing(bool value);
    void setMainWindowVisible(bool value);
    // The application became active or inactive: sets the flag and recomputes.
    void setAppActive(bool value);

    void recomputeTier();
    void applyTier(ActivityTier::Value tier);
    bool hasPendingBackgroundSwitch() const { return debounce_.isPending(); }

signals:
    void currentTierChanged();
    void isPopoverShowingChanged();
    void isMainWindowVisibleChanged();
    void isAppActiveChanged();

private:
    Scheduler& scheduler_;
    platform::Logger logger_;
    ActivityTier::Value currentTier_ = ActivityTier::background;
    bool popoverShowing_ = false;
    bool mainWindowVisible_ = false;
    bool appActive_ = false;
    ScheduledTask debounce_;
};

}  // namespace ferrow::app
