/*
 * Turns systemd's ActiveState words into status values, and those values into names, by fixed
 * comparisons with no state kept.
 */
#include "app/core/system/VpnConnectionStatus.h"

namespace ferrow::app {

// The match is exact and case-sensitive: "active" gives connected, while "Active" falls through to
// invalid.
VpnConnectionStatus vpnConnectionStatusFromActiveState(const QString& activeState) {
    if (activeState == u"inactive") return VpnConnectionStatus::disconnected;
    if (activeState == u"activating") return VpnConnectionStatus::connecting;
    if (activeState == u"active") return VpnConnectionStatus::connected;
    if (activeState == u"reloading") return VpnConnectionStatus::reasserting;
    if (activeState == u"deactivating") return VpnConnectionStatus::disconnecting;
    return VpnConnectionStatus::invalid;
}

QString vpnConnectionStatusName(VpnConnectionStatus status) {
    switch (status) {
        case VpnConnectionStatus::invalid: return QStringLiteral("invalid");
        case VpnConnectionStatus::disconnected: return QStringLiteral("disconnected");
        case VpnConnectionStatus::connecting: return QStringLiteral("connecting");
        case VpnConnectionStatus::connected: return QStringLiteral("connected");
        case VpnConnectionStatus::reasserting: return QStringLiteral("reasserting");
        case VpnConnectionStatus::disconnecting: return QStringLiteral("disconnecting");
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without a default
    // case, compilers can warn when a new enumerator has no name here.
    return QStringLiteral("invalid");
}

}  // namespace ferrow::app
