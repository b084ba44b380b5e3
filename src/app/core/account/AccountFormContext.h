#pragma once

#include <QString>

#include "platform/Logger.h"

namespace ferrow::app {

class AccountService;
class DeviceService;
class InProcessNotificationCenter;
class Localizer;
class PasskeySetupPromotionManager;
class Scheduler;
class TaskScope;

// What the account page's forms are built with. The task scope outlives
// the forms, so a request finishes even when its form has gone.
struct AccountFormContext {
    AccountService& service;
    Scheduler& scheduler;
    const Localizer& localizer;
    TaskScope& tasks;
    platform::Logger logger;
    DeviceService* devices = nullptr;
    InProcessNotificationCenter* notifications = nullptr;
    PasskeySetupPromotionManager* promotion = nullptr;
};

}  // namespace ferrow::app
