/*
 * Turns block notifications into short flashes by way of three timers. Each counted notification
 * restarts the accumulation timer; when that runs out, attemptFlash() either flashes, waits for
 * the rest of the cooldown or leaves the count for later. flash() takes the whole count, and the
 * flash end timer lowers the flag.
 */
#include "app/core/shell/MenuBarFlashController.h"

#include <QPointer>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

MenuBarFlashController::MenuBarFlashController(Inputs inputs, platform::Logger logger, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), logger_(std::move(logger)) {
    if (inputs_.notifications) {
        QPointer<MenuBarFlashController> self(this);
        token_ = inputs_.notifications->observe(QString::fromLatin1(notificationName), [self] {
            if (self) self->handleBlockNotification();
        });
    }
    logger_.info("Block notification listener started");
}

MenuBarFlashController::~MenuBarFlashController() {
    if (inputs_.notifications) inputs_.notifications->remove(token_);
    accumulationTimer_.cancel();
    cooldownRetry_.cancel();
    flashEnd_.cancel();
}

void MenuBarFlashController::handleBlockNotification() {
    if (inputs_.isBackgroundTier && inputs_.isBackgroundTier()) return;
    if (inputs_.isProxyActive && !inputs_.isProxyActive()) return;
    if (inputs_.isFilteringEnabled && !inputs_.isFilteringEnabled()) return;
    ++pendingBlockCount_;
    // The quiet time starts again with every notification.
    later(accumulationTimer_, flashAccumulationWindow, [](MenuBarFlashController& self) { self.attemptFlash(); });
}

void MenuBarFlashController::attemptFlash() {
    if (flashing_) return;  // the blocks stay pending
    // The cooldown runs from the start of the last flash: an attempt 600 ms after it is repeated
    // 400 ms later.
    if (lastFlashTime_) {
        const auto elapsed = inputs_.scheduler.clock().now() - *lastFlashTime_;
        if (elapsed < flashCooldown) {
            later(cooldownRetry_, std::chrono::duration_cast<Clock::Duration>(flashCooldown - elapsed),
                  [](MenuBarFlashController& self) {
                      // Another flash may have taken the count meanwhile. A block 100 ms before a
                      // flash is counted in it, yet its quiet time ends 400 ms after and sets this
                      // retry.
                      if (self.pendingBlockCount_ >= 1) self.attemptFlash();
                  });
            return;
        }
    }
    flash();
}

void MenuBarFlashController::flash() {
    const int count = pendingBlockCount_;
    // Emptied before the signal, so blocks reported from a slot count towards the next flash.
    pendingBlockCount_ = 0;
    setFlashing(true);
    lastFlashTime_ = inputs_.scheduler.clock().now();
    logger_.debug("Flash triggered (blocks: %ld)", static_cast<long>(count));
    later(flashEnd_, flashDuration, [](MenuBarFlashController& self) { self.setFlashing(false); });
}

void MenuBarFlashController::setFlashing(bool value) {
    if (flashing_ == value) return;
    flashing_ = value;
    emit isFlashingChanged(value);
}

// The step is a plain function pointer and captures nothing; the QPointer turns a late call into
// nothing.
void MenuBarFlashController::later(ScheduledTask& slot, Clock::Duration delay,
                                   void (*step)(MenuBarFlashController&)) {
    slot.cancel();
    QPointer<MenuBarFlashController> self(this);
    slot = inputs_.scheduler.schedule(delay, [self, step] {
        if (self) step(*self);
    });
}

}  // namespace ferrow::app
