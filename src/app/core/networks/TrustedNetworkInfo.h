#pragma once

#include <QString>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::app {

// One trusted Wi-Fi network as the daemon lists it; its identity is `ssid`.
struct TrustedNetworkInfo {
    QString ssid;
    std::optional<QString> bssid;
    bool enabled = true;

    // "ssid" (missing or not a text: empty), "bssid" (missing or not a text:
    // none), "enabled" (missing or not a Boolean: true). Never fails.
    static TrustedNetworkInfo fromDictionary(const nlohmann::json& dictionary);

    bool operator==(const TrustedNetworkInfo&) const = default;
};

}  // namespace ferrow::app
