#include "app/core/networks/TrustedNetworkSummary.h"

namespace ferrow::app {

TrustedNetworkSummary TrustedNetworkSummary::of(const std::vector<TrustedNetworkInfo>& networks,
                                                bool lockEngaged) {
    TrustedNetworkSummary summary;
    summary.configured = static_cast<int>(networks.size());
    for (const TrustedNetworkInfo& network : networks) {
        if (!network.enabled) continue;
        // Unlocked, the name is enough; locked, only a confirmed access point counts.
        if (lockEngaged && network.accessPoints.isEmpty()) {
            ++summary.awaitingConfirmation;
        } else {
            ++summary.inEffect;
        }
    }
    return summary;
}

}  // namespace ferrow::app
