#pragma once

#include <chrono>
#include <string>

#include "platform/WifiNetworkReader.h"

namespace ferrow::platform {

// Reads the active access point of every Wi-Fi device from NetworkManager on
// a D-Bus system bus. Each reading opens its own connection, so readings may
// run on any thread; no bus or no NetworkManager makes a reading unavailable.
class NetworkManagerWifiReader : public WifiNetworkReader {
public:
    static constexpr const char* systemBusAddress = "unix:path=/run/dbus/system_bus_socket";

    // `busAddress` in D-Bus address form; every call waits at most `timeout`.
    explicit NetworkManagerWifiReader(std::string busAddress = systemBusAddress,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(2));

    Reading activeAccessPoints() override;
    const std::string& busAddress() const { return busAddress_; }

private:
    std::string busAddress_;
    std::chrono::milliseconds timeout_;
};

}  // namespace ferrow::platform
