/*
 * Turns one JSON value from the daemon into a trusted network entry, testing each key's presence
 * and type before reading it, so a bad value leaves that field at its default.
 */
#include "app/core/networks/TrustedNetworkInfo.h"

#include <nlohmann/json.hpp>

namespace ferrow::app {

TrustedNetworkInfo TrustedNetworkInfo::fromDictionary(const nlohmann::json& dictionary) {
    TrustedNetworkInfo info;
    if (!dictionary.is_object()) return info;
    // The type test has to come first, because get() throws when the stored type does not match.
    if (auto ssid = dictionary.find("ssid"); ssid != dictionary.end() && ssid->is_string()) {
        info.ssid = QString::fromStdString(ssid->get<std::string>());
    }
    if (auto bssid = dictionary.find("bssid"); bssid != dictionary.end() && bssid->is_string()) {
        info.bssid = QString::fromStdString(bssid->get<std::string>());
    }
    if (auto enabled = dictionary.find("enabled"); enabled != dictionary.end() && enabled->is_boolean()) {
        info.enabled = enabled->get<bool>();
    }
    if (auto found = dictionary.find("accessPoints"); found != dictionary.end() && found->is_array()) {
        for (const auto& accessPoint : *found) {
            // Other types are skipped singly: ["a", 5, "b"] gives a and b.
            if (accessPoint.is_string()) info.accessPoints.append(QString::fromStdString(accessPoint.get<std::string>()));
        }
    }
    return info;
}

}  // namespace ferrow::app
