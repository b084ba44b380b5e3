#pragma once

#include "app/core/AppUpdater.h"

namespace ferrow::app {

// Stands in until application updates are built: no feed, ready, and a check
// finds nothing.
class PlaceholderAppUpdater : public AppUpdater {
public:
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}
    void checkForUpdatesInBackground() override {}
    std::optional<QString> feedURL() const override { return std::nullopt; }
    bool automaticallyChecksForUpdates() const override { return false; }
};

}  // namespace ferrow::app
