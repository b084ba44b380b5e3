#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

#include "app/core/foundation/Clock.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Scheduler;

// Blinks the status item while names are blocked: counts the DNS proxy's
// "domainBlocked" notifications, merges a burst into one flash 0.5 s after
// its last notification, starts flashes at least 1 s apart and keeps the
// flag true for 0.3 s. Notifications in the background tier, while the
// proxy is not active or while filtering is off are not counted. Each
// timer is stopped before it is replaced; every delayed step ends with the
// controller. Main thread.
class MenuBarFlashController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isFlashing READ isFlashing NOTIFY isFlashingChanged)
public:
    static constexpr std::chrono::milliseconds flashDuration{300};
    static constexpr std::chrono::milliseconds flashCooldown{1000};
    static constexpr std::chrono::milliseconds flashAccumulationWindow{500};
    static constexpr const char* notificationName = "quenmark.tolvanemac.domainBlocked";

    struct Inputs {
        Scheduler& scheduler;
        // Null: nothing arrives (handleBlockNotification() still counts).
        AppNotificationCenter* notifications = nullptr;
        // The gates; each absent one is open.
        std::function<bool()> isBackgroundTier;
        std::function<bool()> isProxyActive;
        std::function<bool()> isFilteringEnabled;
    };

    MenuBarFlashController(Inputs inputs, platform::Logger logger, QObject* parent = nullptr);
    ~MenuBarFlashController() override;

    bool isFlashing() const { return flashing_; }
    int pendingBlockCount() const { return pendingBlockCount_; }
    std::optional<Clock::TimePoint> lastFlashTime() const { return lastFlashTime_; }

    // One block notification, on the main thread.
    void handleBlockNotification();

signals:
    void isFlashingChanged(bool flashing);

private:
    void attemptFlash();
    void flash();
    void setFlashing(bool value);
    void later(ScheduledTask& slot, Clock::Duration delay, void (*step)(MenuBarFlashController&));

    Inputs inputs_;
    platform::Logger logger_;
    AppNotificationCenter::Token token_ = 0;
    bool flashing_ = false;
    int pendingBlockCount_ = 0;
    std::optional<Clock::TimePoint> lastFlashTime_;
    ScheduledTask accumulationTimer_;
    ScheduledTask cooldownRetry_;
    ScheduledTask flashEnd_;
};

}  // namespace ferrow::app
