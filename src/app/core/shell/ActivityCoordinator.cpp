/*
 * Derives the attention tier from three flags and announces each change of flag or tier by signal.
 * The popover and window setters only store their flag, so a recomputeTier() call must follow,
 * while setAppActive() makes that call itself. A rise in attention takes effect within the call; a
 * drop to background waits on the scheduler.
 */
#include "app/core/shell/ActivityCoordinator.h"

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

ActivityCoordinator::ActivityCoordinator(Scheduler& scheduler, bool appActive, platform::Logger logger,
                                         QObject* parent)
    : QObject(parent), scheduler_(scheduler), logger_(std::move(logger)), appActive_(appActive) {
    recomputeTier();
    logger_.info("ActivityCoordinator initialized, tier: %s", qPrintable(ActivityTier::description(currentTier_)));
}

ActivityCoordinator::~ActivityCoordinator() { debounce_.cancel(); }

void ActivityCoordinator::setPopoverShowing(bool value) {
    if (popoverShowing_ == value) return;
    popoverShowing_ = value;
    emit isPopoverShowingChanged();
}

void ActivityCoordinator::setMainWindowVisible(bool value) {
    if (mainWindowVisible_ == value) return;
    mainWindowVisible_ = value;
    emit isMainWindowVisibleChanged();
}

void ActivityCoordinator::setAppActive(bool value) {
    if (appActive_ != value) {
        appActive_ = value;
        emit isAppActiveChanged();
    }
    // Runs even when the flag is unchanged, so popover or window changes stored earlier are picked
    // up here.
    recomputeTier();
}

void ActivityCoordinator::recomputeTier() {
    ActivityTier::Value target = ActivityTier::background;
    if (popoverShowing_ || (mainWindowVisible_ && appActive_)) {
        target = ActivityTier::activeUI;
    } else if (mainWindowVisible_ || appActive_) {
        target = ActivityTier::foreground;
    }
    if (target != ActivityTier::background) {
        // Attention is back, so a waiting drop must not fire later.
        debounce_.cancel();
        debounce_ = ScheduledTask();
        if (target != currentTier_) applyTier(target);
        return;
    }
    // A pending drop is left alone: absent at 0 s and recomputed at 20 s, it still lands at 30 s.
    if (currentTier_ == ActivityTier::background || debounce_.isPending()) return;
    debounce_ = scheduler_.schedule(backgroundDebounceInterval, [this] { applyTier(ActivityTier::background); });
}

void ActivityCoordinator::applyTier(ActivityTier::Value tier) {
    if (tier == currentTier_) return;
    const ActivityTier::Value old = currentTier_;
    currentTier_ = tier;
    logger_.info("Activity tier: %s → %s", qPrintable(ActivityTier::description(old)),
                 qPrintable(ActivityTier::description(tier)));
    emit currentTierChanged();
}

}  // namespace ferrow::app
