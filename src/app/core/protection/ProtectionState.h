#pragma once

#include "app/core/system/ExtensionStatus.h"

namespace ferrow::app {

// The one protection state that the status bar, the tray icon and its menu,
// the home screen and the settings' components show, from the filtering
// switch and the DNS proxy extension: paused while filtering is off; active
// while it is on and the extension is installed or running; checking while
// it is on and the extension's status is not known yet (`unknown` before its
// first check has returned); failed while it is on and the extension is in
// error (its process stopped or not answering, or its activation failed) or
// not installed (its unit file gone, even with its process still running);
// unavailable otherwise (waiting for approval, or still `unknown` after a
// check). Until the set-up has completed once, an extension that is known
// and neither installed nor running (not installed, waiting for approval
// during the set-up's activation, in error after its prompt was dismissed)
// is what the set-up is for: paused, with the set-up as the way on.
class ProtectionState {
public:
    enum class Kind { checking, active, paused, unavailable, failed };
    // Why protection is paused while it waits for the set-up.
    static constexpr const char* awaitingSetupText =
        QT_TRANSLATE_NOOP("Ferrow", "Protection starts once Ferrow's set-up is complete.");

    static bool isExtensionReady(ExtensionStatus::Kind extension) {
        return extension == ExtensionStatus::Kind::installed || extension == ExtensionStatus::Kind::running;
    }
    // `unknown` says something only once a check has returned.
    static bool isExtensionKnown(ExtensionStatus::Kind extension, bool checked) {
        return checked || extension != ExtensionStatus::Kind::unknown;
    }
    static bool isExtensionFailed(ExtensionStatus::Kind extension) {
        return extension == ExtensionStatus::Kind::error || extension == ExtensionStatus::Kind::notInstalled;
    }
    // The extension is known and not ready, and the set-up that installs it
    // has not completed yet (never run, under way or abandoned).
    static bool isAwaitingSetup(ExtensionStatus::Kind extension, bool known, bool setupCompleted) {
        return !setupCompleted && known && !isExtensionReady(extension);
    }
    // Why a failed extension protects nothing (an English text of the
    // catalog): not installed, not answering, or not running (any other
    // error, its activation's included).
    static const char* failureReason(const ExtensionStatus& extension);
    // The reason as a sentence with what to do about it.
    static const char* failureAdvice(const ExtensionStatus& extension);
    static Kind derive(bool extensionReady, bool extensionKnown, bool filteringEnabled, bool extensionFailed = false,
                       bool awaitingSetup = false);
    static Kind derive(ExtensionStatus::Kind extension, bool checked, bool filteringEnabled,
                       bool setupCompleted = true) {
        return derive(isExtensionReady(extension), isExtensionKnown(extension, checked), filteringEnabled,
                      isExtensionFailed(extension),
                      isAwaitingSetup(extension, isExtensionKnown(extension, checked), setupCompleted));
    }
    static const char* name(Kind kind);
};

}  // namespace ferrow::app
