#pragma once

#include <vector>

#include "app/core/networks/TrustedNetworkInfo.h"

namespace ferrow::app {

// What the settings page says of the trusted networks: how many are
// configured, how many pause protection (enabled; while the parental lock
// is engaged only once an access point of theirs is stored, as the daemon
// trusts a network by its name alone otherwise), and how many wait for that
// confirmation.
struct TrustedNetworkSummary {
    int configured = 0;
    int inEffect = 0;
    int awaitingConfirmation = 0;

    static TrustedNetworkSummary of(const std::vector<TrustedNetworkInfo>& networks, bool lockEngaged);
    bool operator==(const TrustedNetworkSummary&) const = default;
};

}  // namespace ferrow::app
