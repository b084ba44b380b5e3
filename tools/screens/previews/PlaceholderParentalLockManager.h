#pragma once

#include "app/core/parental/ParentalLockManager.h"

namespace ferrow::app {

// A parental lock for the previews: switched off, unlocked.
class PlaceholderParentalLockManager : public ParentalLockManager {
    Q_OBJECT
public:
    using ParentalLockManager::ParentalLockManager;

    bool isEnabled() const override { return false; }
    bool isLocked() const override { return false; }
};

}  // namespace ferrow::app
