#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::app {

// One trusted Wi-Fi network as the daemon lists it; its identity is `ssid`.
// `accessPoints` are the BSSIDs the daemon read when the network was trusted
// under parental control: while the lock is on, it counts on those only.
struct TrustedNetworkInfo {
    QString ssid;
    std::optional<QString> bssid;
    bool enabled = true;
    QStringList accessPoints{};

    // "ssid" (missing or not a text: empty), "bssid" (missing or not a text:
    // none), "enabled" (missing or not a Boolean: true), "accessPoints" (its
    // texts; missing or not a list: none). Never fails.
    static TrustedNetworkInfo fromDictionary(const nlohmann::json& dictionary);

    bool operator==(const TrustedNetworkInfo&) const = default;
};

}  // namespace ferrow::app
