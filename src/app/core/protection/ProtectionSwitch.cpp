#include "app/core/protection/ProtectionSwitch.h"

#include "app/core/foundation/Scheduler.h"
#include "app/core/protection/BlocklistManager.h"

namespace ferrow::app {

ProtectionSwitch::ProtectionSwitch(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // What is shown follows the switch only while nothing is under way.
    connect(&services_.blocklist, &BlocklistManager::filteringEnabledChanged, this, [this] {
        if (!isSwitching()) emit changed();
    });
    connect(&services_.blocklist, &BlocklistManager::isFilteringOperationInFlightChanged, this,
            &ProtectionSwitch::endIfSettled);
}

ProtectionSwitch::~ProtectionSwitch() {
    *alive_ = false;
    followUp_.cancel();
}

bool ProtectionSwitch::filteringEnabled() const {
    switch (change_) {
        case Change::none: return services_.blocklist.filteringEnabled();
        case Change::enabling: return false;
        case Change::pausing: return true;
    }
    return false;
}

bool ProtectionSwitch::start(bool on) {
    if (isSwitching()) return false;
    change_ = on ? Change::enabling : Change::pausing;
    followUpPending_ = true;
    emit changed();
    std::weak_ptr<bool> alive = alive_;
    auto followUpEnded = [this, alive] {
        if (alive.expired()) return;
        followUpPending_ = false;
        endIfSettled();
    };
    if (on) {
        services_.blocklist.enableFiltering(std::nullopt, false);
        if (services_.enableDNSProtection) {
            services_.enableDNSProtection(followUpEnded);
        } else {
            followUpEnded();
        }
    } else {
        services_.blocklist.disableFiltering(std::nullopt);
        if (services_.scheduler) {
            followUp_ = services_.scheduler->schedule(pauseFollowUp, followUpEnded);
        } else {
            followUpEnded();
        }
    }
    return true;
}

void ProtectionSwitch::endIfSettled() {
    if (!isSwitching() || followUpPending_ || services_.blocklist.isFilteringOperationInFlight()) return;
    change_ = Change::none;
    emit changed();
}

}  // namespace ferrow::app
