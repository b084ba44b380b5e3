#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/AuthService.h"
#include "daemon/PinAttemptLimiter.h"
#include "daemon/SettingsAccess.h"
#include "shared/DaemonConfig.h"

namespace ferrow::daemon {

// The PIN checks of the daemon's protocol service and the gate in front of
// every guarded change. While parental control is on and locked, a guarded
// setter goes on only with the right PIN in its `pin` argument; wrong PINs
// pause the PIN checks of the calling person (PinAttemptLimiter). Unlocking, and the uninstall
// clean-up while locked, need a successful validatePin on the same
// connection (TolvaneDaemonProtocol::currentCall()) within the last 60
// seconds; one validation allows one of them. Callers hold the settings mutex.
class ParentalLockGate {
public:
    static constexpr std::chrono::seconds unlockWindow{60};
    // The refusal of a new PIN, a removal or a change while parental control
    // is on without a readable PIN: only an administrator lifts that state.
    static constexpr const char* pinLostText =
        "Parental control is on, but its PIN could not be read. An administrator must reset parental control "
        "before a new PIN can be set.";

    enum class PinCheck { accepted, wrong, paused, notSet };
    struct PinVerdict {
        PinCheck result;
        std::chrono::seconds pause{0};
    };

    // A PIN derived ahead of its call, off the request queue (PinCheckStage).
    struct VerifiedPin {
        std::string pin;
        std::string hash;
        std::string salt;
        bool valid = false;
    };
    // While it lives, the first checkPin on this thread of that PIN against
    // the same stored hash and salt takes its verdict instead of deriving
    // the PIN again.
    class VerifiedPinScope {
    public:
        explicit VerifiedPinScope(const VerifiedPin& verified);
        ~VerifiedPinScope();
        VerifiedPinScope(const VerifiedPinScope&) = delete;
        VerifiedPinScope& operator=(const VerifiedPinScope&) = delete;

    private:
        const VerifiedPin* previous_;
    };

    // The PIN check a call is about to make: the stored PIN it is checked
    // against, the person it counts for and whether their checks are paused.
    struct PendingCheck {
        PinAttemptLimiter::Person person;
        std::string hash;
        std::string salt;
        bool paused = false;
    };

    // Everything given must outlive the gate.
    ParentalLockGate(SettingsAccess& access, const AuthService& authService, PinAttemptLimiter& pinAttempts);

    PinVerdict checkPin(const shared::DaemonConfig& config, std::string_view pin);
    // The check a call by `peer` will make of a PIN it carries: a guarded
    // setter's only while locked, validatePin's, disableParentalControl's and
    // changePin's whenever parental control holds a PIN; nothing when it
    // makes none. Takes the settings mutex.
    std::optional<PendingCheck> pendingCheck(bool guardedSetter, std::optional<uid_t> peer);
    // Nothing when a guarded change may go on, else the reply's text.
    std::optional<std::string> lockGate(const shared::DaemonConfig& config, const std::optional<std::string>& pin);
    // The lost-PIN text while parental control is on without a PIN, else
    // the back-off's or "Invalid PIN".
    static std::string pinFailureText(const shared::DaemonConfig& config, const PinVerdict& verdict);
    // Parental control is on with a PIN to check against.
    static bool hasPin(const shared::DaemonConfig& config);
    // Parental control is on, but its PIN hash or salt could not be read.
    static bool hasLostPin(const shared::DaemonConfig& config);

    // Records the outcome of a validatePin on the current call's connection
    // (dropping validations that can no longer be used).
    void recordValidation(bool valid);
    // Takes this connection's recent PIN validation, if there is one.
    bool takeRecentValidation();
    // Every validation goes, as when the lock changes.
    void forgetValidations() { pinValidatedAt_.clear(); }

private:
    SettingsAccess& access_;
    const AuthService& authService_;
    PinAttemptLimiter& pinAttempts_;
    // Time of the last successful validatePin per connection; spent by one unlock.
    std::map<uint64_t, std::chrono::system_clock::time_point> pinValidatedAt_;
};

}  // namespace ferrow::daemon
