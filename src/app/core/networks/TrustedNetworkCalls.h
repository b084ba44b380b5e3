#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/networks/TrustedNetworkInfo.h"

namespace ferrow::app {

class DaemonClient;

// The daemon's trusted-list calls as the trusted networks page uses them.
struct TrustedNetworkCalls {
    using AckDone = std::function<void(DaemonAck)>;

    std::function<void(std::function<void(DaemonResult<std::vector<TrustedNetworkInfo>>)>)> getTrustedNetworks;
    std::function<void(const QString& ssid, std::optional<QString> bssid, AckDone)> addTrustedNetwork;
    std::function<void(const QString& ssid, AckDone)> removeTrustedNetwork;
    std::function<void(const QString& ssid, bool enabled, AckDone)> setTrustedNetworkEnabled;

    // The calls of `client` (no PIN is sent), which must outlive every copy.
    static TrustedNetworkCalls over(DaemonClient& client);
};

}  // namespace ferrow::app
