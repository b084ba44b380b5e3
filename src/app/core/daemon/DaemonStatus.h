#pragma once

#include <QString>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::app {

// The daemon's answer to getStatus.
struct DaemonStatus {
    bool filteringEnabled = false;
    bool extensionActive = false;
    int64_t blockedCount = 0;
    int64_t allowedCount = 0;
    bool parentalControlEnabled = false;
    QString daemonVersion = QStringLiteral("unknown");

    // Each field by its own key; a missing key or a value of another type
    // leaves the field's default. Never fails.
    static DaemonStatus fromReply(const nlohmann::json& dictionary);

    bool operator==(const DaemonStatus&) const = default;
};

}  // namespace ferrow::app
