/*
 * Decides whether a change of sign-in or expert mode must move the sidebar selection, and after
 * what delay. The functions only compute: they return a destination with its delay, or nullopt to
 * leave the selection alone, and the caller carries out the move.
 */
#include "app/core/ContentSelectionRules.h"

namespace ferrow::app {

using Kind = AuthState::Kind;

std::optional<ContentSelectionRules::Move> ContentSelectionRules::afterAuthChange(Kind from, Kind to,
                                                                                  SidebarDestination::Value selection) {
    if (from == Kind::signedIn && to != Kind::signedIn) {
        // Settings and about stay selected across a sign-out; any other selection goes to the
        // account page without delay.
        if (selection == SidebarDestination::settings || selection == SidebarDestination::about) return std::nullopt;
        return Move{SidebarDestination::account, std::chrono::milliseconds(0)};
    }
    if (from != Kind::signedIn && to == Kind::signedIn && selection == SidebarDestination::account) {
        return Move{SidebarDestination::basic, std::chrono::milliseconds(250)};
    }
    return std::nullopt;
}

std::optional<ContentSelectionRules::Move> ContentSelectionRules::afterExpertModeChange(
    bool from, bool to, SidebarDestination::Value selection) {
    // Turning expert mode off while an expert-only page is selected would leave that page open, so
    // the selection falls back to basic after 200 ms.
    if (from && !to && SidebarDestination::isExpertOnly(selection)) {
        return Move{SidebarDestination::basic, std::chrono::milliseconds(200)};
    }
    return std::nullopt;
}

}  // namespace ferrow::app
