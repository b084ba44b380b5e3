#pragma once

#include <QString>

namespace ferrow::app {

// The status of the transparent proxy's connection (the platform's values),
// read from its systemd unit's ActiveState.
enum class VpnConnectionStatus { invalid = 0, disconnected = 1, connecting = 2, connected = 3, reasserting = 4, disconnecting = 5 };

// inactive: disconnected, activating: connecting, active: connected,
// reloading: reasserting, deactivating: disconnecting, failed and anything
// else: invalid.
VpnConnectionStatus vpnConnectionStatusFromActiveState(const QString& activeState);
QString vpnConnectionStatusName(VpnConnectionStatus status);

}  // namespace ferrow::app
