#include "app/core/protection/ProtectionState.h"

namespace ferrow::app {

ProtectionState::Kind ProtectionState::derive(bool extensionReady, bool extensionKnown, bool filteringEnabled,
                                              bool extensionFailed) {
    if (!filteringEnabled) return Kind::paused;
    if (extensionReady) return Kind::active;
    if (extensionFailed) return Kind::failed;
    return extensionKnown ? Kind::unavailable : Kind::checking;
}

const char* ProtectionState::name(Kind kind) {
    switch (kind) {
        case Kind::checking: return "checking";
        case Kind::active: return "active";
        case Kind::paused: return "paused";
        case Kind::unavailable: return "unavailable";
        case Kind::failed: return "failed";
    }
    return "";
}

}  // namespace ferrow::app
