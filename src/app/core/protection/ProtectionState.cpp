/*
 * Reduces the filtering switch and the extension's condition to one Kind, and picks the English
 * texts that explain a failure. The texts tell three cases apart, in this order: not installed,
 * not answering, and everything else.
 */
#include "app/core/protection/ProtectionState.h"

namespace ferrow::app {

ProtectionState::Kind ProtectionState::derive(bool extensionReady, bool extensionKnown, bool filteringEnabled,
                                              bool extensionFailed, bool awaitingSetup) {
    // The order is the precedence: an extension in error gives paused while filtering is off and
    // failed once it is on, unless the set-up is still awaited.
    if (!filteringEnabled || awaitingSetup) return Kind::paused;
    if (extensionReady) return Kind::active;
    if (extensionFailed) return Kind::failed;
    return extensionKnown ? Kind::unavailable : Kind::checking;
}

const char* ProtectionState::failureReason(const ExtensionStatus& extension) {
    if (extension.kind() == ExtensionStatus::Kind::notInstalled) {
        // The macro only marks the literal for translation; the caller gets English and has to
        // look it up.
        return QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy is not installed");
    }
    if (extension.isNotAnswering()) return ExtensionStatus::notAnsweringText;
    return ExtensionStatus::notRunningText;
}

const char* ProtectionState::failureAdvice(const ExtensionStatus& extension) {
    if (extension.kind() == ExtensionStatus::Kind::notInstalled) {
        return QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy is not installed. Repair it in Settings.");
    }
    if (extension.isNotAnswering()) {
        return QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy is not answering. Repair it in Settings.");
    }
    return QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy is not running. Repair it in Settings.");
}

const char* ProtectionState::name(Kind kind) {
    switch (kind) {
        case Kind::checking: return "checking";
        case Kind::active: return "active";
        case Kind::paused: return "paused";
        case Kind::unavailable: return "unavailable";
        case Kind::failed: return "failed";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

}  // namespace ferrow::app
