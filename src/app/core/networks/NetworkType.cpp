/*
 * Converts network types to display texts and back; parsing compares against the same texts, so
 * the two directions cannot drift apart.
 */
#include "app/core/networks/NetworkType.h"

#include <array>

namespace ferrow::app {

namespace {
// A type left out of this table still has a text but cannot be parsed.
constexpr std::array<NetworkType, 5> allTypes = {NetworkType::wifi, NetworkType::wifiAndEthernet,
                                                  NetworkType::ethernet, NetworkType::cellular, NetworkType::unknown};
}

QString rawValue(NetworkType type) {
    switch (type) {
        case NetworkType::wifi: return QStringLiteral("Wi-Fi");
        case NetworkType::wifiAndEthernet: return QStringLiteral("Wi-Fi + Ethernet");
        case NetworkType::ethernet: return QStringLiteral("Ethernet");
        case NetworkType::cellular: return QStringLiteral("Cellular");
        case NetworkType::unknown: break;
    }
    return QStringLiteral("Unknown");
}

// Needs the exact text: "Wi-Fi" matches, "wifi" gives nothing.
std::optional<NetworkType> networkTypeFromRawValue(const QString& text) {
    for (NetworkType type : allTypes) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

}  // namespace ferrow::app
