/*
 * Decides where the sidebar selection moves after a sign-in or expert-mode change. Both functions
 * look only at the old state, the new state and the current selection; nullopt means the selection
 * stays.
 */
#include "app/core/protection/ContentSelectionRules.h"

namespace ferrow::app {

using AuthKind = AuthState::Kind;

std::optional<ContentSelectionRules::Move> ContentSelectionRules::afterAuthChange(AuthKind from, AuthKind to,
                                                                                  SidebarDestination::Value selection) {
    // Any state other than signedIn counts as signed out, so a change between two such states
    // moves nothing.
    if (from == AuthKind::signedIn && to != AuthKind::signedIn) {
        if (selection == SidebarDestination::settings || selection == SidebarDestination::about) return std::nullopt;
        return Move{SidebarDestination::account, std::chrono::milliseconds(0)};
    }
    if (from != AuthKind::signedIn && to == AuthKind::signedIn && selection == SidebarDestination::account) {
        return Move{SidebarDestination::basic, std::chrono::milliseconds(250)};
    }
    return std::nullopt;
}

std::optional<ContentSelectionRules::Move> ContentSelectionRules::afterExpertModeChange(
    bool from, bool to, SidebarDestination::Value selection) {
    // Only switching expert mode off can move the selection, and only from an expert-only page.
    if (from && !to && SidebarDestination::isExpertOnly(selection)) {
        return Move{SidebarDestination::basic, std::chrono::milliseconds(200)};
    }
    return std::nullopt;
}

}  // namespace ferrow::app
