#pragma once

#include "app/core/protection/BlocklistManager.h"

namespace ferrow::app {

// Stands in until the blocklist manager is built: filtering off; the switch
// only moves its own flag.
class PlaceholderBlocklistManager : public BlocklistManager {
    Q_OBJECT
public:
    using BlocklistManager::BlocklistManager;

    bool filteringEnabled() const override { return enabled_; }
    void enableFiltering(std::optional<QString>, bool) override { set(true); }
    void disableFiltering(std::optional<QString>) override { set(false); }
    void reloadState() override {}

private:
    void set(bool value) {
        if (enabled_ == value) return;
        enabled_ = value;
        emit filteringEnabledChanged();
    }

    bool enabled_ = false;
};

}  // namespace ferrow::app
