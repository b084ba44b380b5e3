#pragma once

#include "app/core/DeveloperModeManager.h"

namespace ferrow::app {

// Stands in until developer mode is built.
class PlaceholderDeveloperModeManager : public DeveloperModeManager {
    Q_OBJECT
public:
    using DeveloperModeManager::DeveloperModeManager;
};

}  // namespace ferrow::app
