#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>

#include "app/core/protection/BlocklistDownloadStatus.h"

namespace ferrow::app {

// The status item's icon: protection active (normal), active and asking for
// the user (attention), not active (paused), or active without a ready
// blocklist (preparing).
enum class MenuBarIconState { normal, attention, paused, preparing };

// A colour with alpha, 0 to 1 each.
struct IconTint {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    bool operator==(const IconTint&) const = default;
};

// The icon's state: the override when one is set, else paused when
// protection is off, preparing while the blocklist is not ready, attention
// when something asks for the user, normal otherwise.
inline MenuBarIconState deriveMenuBarIconState(std::optional<MenuBarIconState> override, bool protectionActive,
                                               BlocklistDownloadStatus::Kind download, bool needsAttention) {
    if (override) return *override;
    if (!protectionActive) return MenuBarIconState::paused;
    if (download != BlocklistDownloadStatus::Kind::ready) return MenuBarIconState::preparing;
    return needsAttention ? MenuBarIconState::attention : MenuBarIconState::normal;
}

// In the in-app language.
inline QString accessibilityLabel(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::normal: return QCoreApplication::translate("Ferrow", "Ferrow: Protection active");
        case MenuBarIconState::attention: return QCoreApplication::translate("Ferrow", "Ferrow: Action needed");
        case MenuBarIconState::paused: return QCoreApplication::translate("Ferrow", "Ferrow: Protection paused");
        case MenuBarIconState::preparing: return QCoreApplication::translate("Ferrow", "Ferrow: Downloading blocklist");
    }
    return {};
}

// The orange tint behind an icon that asks for attention; none otherwise.
inline std::optional<IconTint> iconTint(MenuBarIconState state) {
    if (state == MenuBarIconState::attention) return IconTint{0.9, 0.6, 0.1, 0.35};
    return std::nullopt;
}

inline const char* name(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::normal: return "normal";
        case MenuBarIconState::attention: return "attention";
        case MenuBarIconState::paused: return "paused";
        case MenuBarIconState::preparing: return "preparing";
    }
    return "";
}

}  // namespace ferrow::app
