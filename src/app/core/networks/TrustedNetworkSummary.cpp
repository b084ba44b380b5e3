#include "app/core/networks/TrustedNetworkSummary.h"

namespace ferrow::app {

TrustedNetworkSummary TrustedNetworkSummary::of(const std::vector<TrustedNetworkInfo>& networks,
                                                bool parentalControl) {
    TrustedNetworkSummary summary;
    summary.configured = static_cast<int>(networks.size());
    for (const TrustedNetworkInfo& network : networks) {
        if (!network.enabled) continue;
        // The same rule as the trusted networks page's "Confirm".
        if (parentalControl && network.accessPoints.isEmpty()) {
            ++summary.awaitingConfirmation;
        } else {
            ++summary.inEffect;
        }
    }
    return summary;
}

}  // namespace ferrow::app
