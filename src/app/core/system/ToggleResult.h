#pragma once

#include <optional>

#include "app/core/system/ControlError.h"

namespace ferrow::app {

// The outcome of one switch of both network configurations: each manager's
// error, if it failed.
struct ToggleResult {
    std::optional<ControlError> dnsProxyError;
    std::optional<ControlError> appProxyError;

    bool succeeded() const { return !dnsProxyError && !appProxyError; }
    bool operator==(const ToggleResult&) const = default;
};

}  // namespace ferrow::app
