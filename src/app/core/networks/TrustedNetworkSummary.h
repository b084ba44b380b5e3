#pragma once

#include <vector>

#include "app/core/networks/TrustedNetworkInfo.h"

namespace ferrow::app {

// What the settings page says of the trusted networks: how many are
// configured, how many pause protection (enabled, and under parental
// control only once an access point of theirs is stored), and how many wait
// for that confirmation.
struct TrustedNetworkSummary {
    int configured = 0;
    int inEffect = 0;
    int awaitingConfirmation = 0;

    static TrustedNetworkSummary of(const std::vector<TrustedNetworkInfo>& networks, bool parentalControl);
    bool operator==(const TrustedNetworkSummary&) const = default;
};

}  // namespace ferrow::app
