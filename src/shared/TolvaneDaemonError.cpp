/*
 * Gives each daemon error code its fixed English text and turns raw numbers back into codes.
 */
#include "shared/TolvaneDaemonError.h"

#include <string>

namespace ferrow::shared {

// The views point at string literals, so they stay valid for the life of the program.
std::string_view TolvaneDaemonError::description(Code code) {
    switch (code) {
        case Code::pinRequired: return "PIN is required for this operation";
        case Code::invalidPin: return "Invalid PIN";
        case Code::configWriteFailed: return "Failed to write configuration";
        case Code::blocklistUpdateFailed: return "Failed to update blocklist";
        case Code::extensionNotRunning: return "System extension is not running";
        case Code::parentalControlNotEnabled: return "Parental control is not enabled";
        case Code::invalidInput: return "Invalid input provided";
        case Code::uninstallFailed: return "Failed to complete uninstallation cleanup";
        case Code::settingsLocked: return "Settings are locked. Unlock parental controls to make changes.";
    }
    // Reached only by a value outside the enumerators, which yields an empty text.
    return {};
}

TolvaneDaemonError::TolvaneDaemonError(Code code) : std::runtime_error(std::string(description(code))), code_(code) {}

std::optional<TolvaneDaemonError::Code> TolvaneDaemonError::codeFromRawValue(int64_t raw) {
    // The bounds must follow the enum's first and last values: 9 gives settingsLocked, 0 and 10
    // give nullopt.
    if (raw < 1 || raw > 9) return std::nullopt;
    return static_cast<Code>(raw);
}

}  // namespace ferrow::shared
