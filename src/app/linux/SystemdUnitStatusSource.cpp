/*
 * Gives each observer a registration with its own copies of the bus, name and logger, so it can
 * outlive the source and ends when its holder destroys it.
 */
#include "app/linux/SystemdUnitStatusSource.h"

#include "app/linux/SystemdUnitStatusRegistration.h"

namespace ferrow::app {

SystemdUnitStatusSource::SystemdUnitStatusSource(QDBusConnection bus, QString unitName, platform::Logger logger)
    : bus_(std::move(bus)), unitName_(std::move(unitName)), logger_(std::move(logger)) {}

std::unique_ptr<QObject> SystemdUnitStatusSource::observe(Changed changed) {
    return std::make_unique<SystemdUnitStatusRegistration>(bus_, unitName_, std::move(changed), logger_);
}

}  // namespace ferrow::app
