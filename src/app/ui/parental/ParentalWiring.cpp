/*
 * Makes the daemon-backed parental lock and the administrator's unlock from the shared services,
 * and builds unlock pads on that lock on request. The services are kept by reference for those
 * later pads, so they must outlive this object.
 */
#include "app/ui/parental/ParentalWiring.h"

#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/parental/AdminUnlockManager.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalDaemon.h"
#include "app/core/parental/UnlockPadModel.h"
#include "app/linux/AdminOperations.h"
#include "app/ui/shell/AppServices.h"

namespace ferrow::app {

ParentalWiring::ParentalWiring(const AppServices& services) : services_(services) {
    parentalLock_ = std::make_unique<DaemonParentalLockManager>(
        ParentalDaemon::over(*services.daemon), *services.preferences, services.logger.withCategory("ParentalLockManager"),
        true, nullptr, services.systemNotifications);
    adminUnlock_ = std::make_unique<AdminUnlockManager>(&AdminOperations::isCurrentUserAdmin,
                                                        services.logger.withCategory("AdminUnlockManager"));
}

ParentalWiring::~ParentalWiring() {
    adminUnlock_.reset();
    parentalLock_.reset();
}

QObject* ParentalWiring::makeUnlockPad(QObject* owner) const {
    // The member is typed as the base lock while the pad takes the daemon's class, so the cast
    // recovers it.
    auto* lock = qobject_cast<DaemonParentalLockManager*>(parentalLock_.get());
    return lock ? new UnlockPadModel(*lock, *services_.scheduler, UnlockPadModel::defaultMinPinLength, owner) : nullptr;
}

}  // namespace ferrow::app
