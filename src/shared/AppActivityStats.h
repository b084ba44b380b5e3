#pragma once

#include <cstdint>
#include <string>

namespace ferrow::shared {

// Summed connections, terminated connections and bytes of one application.
struct AppActivityStats {
    std::string signingId;
    int64_t totalConnections = 0;
    int64_t blockedConnections = 0;
    int64_t bytesReceived = 0;
    int64_t bytesSent = 0;

    bool operator==(const AppActivityStats&) const = default;
};

}  // namespace ferrow::shared
