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

std::function<void()> ProtectionSwitch::followUpEnd() {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, generation = generation_] {
        if (alive.expired() || generation != generation_ || !followUpPending_) return;
        followUpPending_ = false;
        followUp_.cancel();
        endIfSettled();
    };
}

bool ProtectionSwitch::start(bool on) {
    if (isSwitching()) return false;
    ++generation_;
    change_ = on ? Change::enabling : Change::pausing;
    followUpPending_ = true;
    pauseFollowing_ = false;
    emit changed();
    if (on) {
        services_.blocklist.enableFiltering(std::nullopt, false);
        if (services_.enableDNSProtection) {
            services_.enableDNSProtection(followUpEnd());
        } else {
            followUpEnd()();
        }
    } else {
        services_.blocklist.disableFiltering(std::nullopt);
        // Answered at once (no daemon in between): the configurations follow now.
        endIfSettled();
    }
    return true;
}

void ProtectionSwitch::endIfSettled() {
    if (!isSwitching() || services_.blocklist.isFilteringOperationInFlight()) return;
    if (change_ == Change::pausing && !pauseFollowing_) {
        // Refused: nothing follows, and nothing of it shows.
        if (services_.blocklist.filteringEnabled()) return end();
        pauseFollowing_ = true;
        if (!services_.followPause) {
            followUpPending_ = false;
        } else {
            std::function<void()> ended = followUpEnd();
            if (services_.scheduler) followUp_ = services_.scheduler->schedule(pauseFollowUpLimit, ended);
            services_.followPause(std::move(ended));
        }
    }
    if (followUpPending_) return;
    end();
}

void ProtectionSwitch::end() {
    followUp_.cancel();
    followUpPending_ = false;
    change_ = Change::none;
    emit changed();
}

}  // namespace ferrow::app
