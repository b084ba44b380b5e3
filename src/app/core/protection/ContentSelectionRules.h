#pragma once

#include <chrono>
#include <optional>

#include "app/core/account/AuthState.h"
#include "app/core/shell/SidebarDestination.h"

namespace ferrow::app {

// The page area's own moves of the selection, on a change of the signed-in
// state or of expert mode (never when the page area is first shown):
// - signed in → unknown or signed out, unless on settings or about: account;
// - unknown or signed out → signed in, while on account: basic (0.25 s);
// - expert mode on → off, while on an expert-only page: basic (0.2 s).
struct ContentSelectionRules {
    struct Move {
        SidebarDestination::Value selection;
        std::chrono::milliseconds animation{0};  // 0: none
        bool operator==(const Move&) const = default;
    };

    static std::optional<Move> afterAuthChange(AuthState::Kind from, AuthState::Kind to,
                                               SidebarDestination::Value selection);
    static std::optional<Move> afterExpertModeChange(bool from, bool to, SidebarDestination::Value selection);
};

}  // namespace ferrow::app
