#pragma once

#include <QString>

#include "app/core/system/VpnConnectionStatus.h"
#include "shared/NetworkConfigurationRecord.h"

namespace ferrow::app {

// One stored network configuration as the application sees it: the record
// and, for the DNS proxy's and the transparent proxy's own configurations,
// the live effect (`isEnabled`: names go to the proxy now, or the content
// filter may run) and the content filter's connection status. Other records
// carry their stored flag.
struct NetworkConfiguration {
    QString identifier;  // the record's file name
    shared::NetworkConfigurationRecord record;
    bool isEnabled = false;
    VpnConnectionStatus connectionStatus = VpnConnectionStatus::invalid;

    bool operator==(const NetworkConfiguration&) const = default;
};

}  // namespace ferrow::app
