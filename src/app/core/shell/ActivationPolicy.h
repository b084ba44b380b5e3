#pragma once

namespace ferrow::app {

// Whether the application shows as an ordinary application (windows open)
// or only as its status item.
enum class ActivationPolicy { regular, accessory };

inline const char* name(ActivationPolicy policy) {
    return policy == ActivationPolicy::regular ? "regular" : "accessory";
}

}  // namespace ferrow::app
