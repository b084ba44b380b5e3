/*
 * Keeps the last answer of the administrator check and signals only when it differs.
 */
#include "app/linux/AdminUnlockManager.h"

#include "app/linux/AdminOperations.h"

namespace ferrow::app {

AdminUnlockManager::AdminUnlockManager(platform::Logger logger, QObject* parent)
    : QObject(parent), logger_(std::move(logger)) {
    // No listener can be connected yet, so this first result is seen through isAdmin().
    checkAdminStatus();
}

void AdminUnlockManager::checkAdminStatus() {
    const bool admin = AdminOperations::isCurrentUserAdmin();
    logger_.info("Admin status check: isAdmin=%s", admin ? "true" : "false");
    if (admin == isAdmin_) return;
    isAdmin_ = admin;
    emit isAdminChanged();
}

}  // namespace ferrow::app
