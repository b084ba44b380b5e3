#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>

#include "app/core/protection/BlocklistDownloadStatus.h"
#include "app/core/protection/ProtectionState.h"

namespace ferrow::app {

// The status item's icon: protection active (normal), active and something
// asks for the user (attention: an application update, an unverified
// e-mail address), not active (paused), active without a ready blocklist
// (preparing), not known yet (checking: filtering on, the extension's first
// check still to return), or on and protecting nothing (failed).
enum class MenuBarIconState { normal, attention, paused, preparing, checking, failed };

// The icon's state: the override when one is set, else checking or paused
// as the protection state says, failed while protection is on and nothing
// protects (failed: the DNS proxy not running, not answering or not
// installed; unavailable: it waits for approval or could not be read),
// preparing while the blocklist is not ready, attention when something asks
// for the user, normal otherwise.
inline MenuBarIconState deriveMenuBarIconState(std::optional<MenuBarIconState> override,
                                               ProtectionState::Kind protection, BlocklistDownloadStatus::Kind download,
                                               bool needsAttention) {
    if (override) return *override;
    if (protection == ProtectionState::Kind::checking) return MenuBarIconState::checking;
    if (protection == ProtectionState::Kind::failed || protection == ProtectionState::Kind::unavailable) {
        return MenuBarIconState::failed;
    }
    if (protection != ProtectionState::Kind::active) return MenuBarIconState::paused;
    if (download != BlocklistDownloadStatus::Kind::ready) return MenuBarIconState::preparing;
    return needsAttention ? MenuBarIconState::attention : MenuBarIconState::normal;
}

// In the in-app language.
inline QString accessibilityLabel(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::normal: return QCoreApplication::translate("Ferrow", "Ferrow: Protection active");
        case MenuBarIconState::attention:
            return QCoreApplication::translate("Ferrow", "Ferrow: Protection active, something needs your attention");
        case MenuBarIconState::paused: return QCoreApplication::translate("Ferrow", "Ferrow: Protection paused");
        case MenuBarIconState::preparing: return QCoreApplication::translate("Ferrow", "Ferrow: Downloading blocklist");
        case MenuBarIconState::checking: return QCoreApplication::translate("Ferrow", "Ferrow: Checking protection");
        case MenuBarIconState::failed: return QCoreApplication::translate("Ferrow", "Ferrow: Protection not working");
    }
    return {};
}

inline const char* name(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::normal: return "normal";
        case MenuBarIconState::attention: return "attention";
        case MenuBarIconState::paused: return "paused";
        case MenuBarIconState::preparing: return "preparing";
        case MenuBarIconState::checking: return "checking";
        case MenuBarIconState::failed: return "failed";
    }
    return "";
}

}  // namespace ferrow::app
