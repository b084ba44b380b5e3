#pragma once

namespace ferrow::app {

// The daemon's answer to a report of the current network.
struct TrustedNetworkResult {
    bool isTrusted = false;

    bool operator==(const TrustedNetworkResult&) const = default;
};

}  // namespace ferrow::app
