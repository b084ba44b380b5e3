#pragma once

#include "app/core/AppUpdateDelegate.h"

namespace ferrow::app {

// Stands in until application updates are built: no update known, none
// being installed.
class PlaceholderAppUpdateDelegate : public AppUpdateDelegate {
    Q_OBJECT
public:
    using AppUpdateDelegate::AppUpdateDelegate;

    bool updateAvailable() const override { return false; }
    bool isPerformingUpdate() const override { return false; }
    void setOnUpdateAvailabilityChanged(AvailabilityCallback callback) override { callback_ = std::move(callback); }
    void updateCheckStarted() override {}

private:
    AvailabilityCallback callback_;
};

}  // namespace ferrow::app
