/*
 * Defines an exception that carries a daemon error code along with its text.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace ferrow::shared {

// Error cases of daemon calls; the raw value (1-9) is the error code.
class TolvaneDaemonError : public std::runtime_error {
public:
    // The values must stay contiguous, because codeFromRawValue checks only the two ends before it
    // casts. A new case also needs a text in description.
    enum class Code : int64_t {
        pinRequired = 1,
        invalidPin = 2,
        configWriteFailed = 3,
        blocklistUpdateFailed = 4,
        extensionNotRunning = 5,
        parentalControlNotEnabled = 6,
        invalidInput = 7,
        uninstallFailed = 8,
        settingsLocked = 9,
    };

    explicit TolvaneDaemonError(Code code);

    static std::optional<Code> codeFromRawValue(int64_t raw);
    static std::string_view description(Code code);

    Code code() const { return code_; }
    int64_t errorCode() const { return static_cast<int64_t>(code_); }
    // Comparing codes is enough, since the constructor derives the text from the code.
    bool operator==(const TolvaneDaemonError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

}  // namespace ferrow::shared
