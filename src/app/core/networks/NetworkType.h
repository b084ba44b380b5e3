#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// Interface types of the current network path.
enum class NetworkType { wifi, wifiAndEthernet, ethernet, cellular, unknown };

// "Wi-Fi", "Wi-Fi + Ethernet", "Ethernet", "Cellular", "Unknown".
QString rawValue(NetworkType type);
std::optional<NetworkType> networkTypeFromRawValue(const QString& text);

}  // namespace ferrow::app
