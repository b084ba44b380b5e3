/*
 * Runs the supplied check, stores its answer and signals only when that differs from the stored
 * one.
 */
#include "app/core/parental/AdminUnlockManager.h"

namespace ferrow::app {

AdminUnlockManager::AdminUnlockManager(std::function<bool()> isAdmin, platform::Logger logger, QObject* parent)
    : QObject(parent), check_(std::move(isAdmin)), logger_(std::move(logger)) {
    checkAdminStatus();
}

void AdminUnlockManager::checkAdminStatus() {
    // An empty check counts as not being an administrator.
    const bool admin = check_ && check_();
    logger_.info("Admin status check: isAdmin=%s", admin ? "true" : "false");
    if (admin == isAdmin_) return;
    isAdmin_ = admin;
    emit isAdminChanged();
}

}  // namespace ferrow::app
