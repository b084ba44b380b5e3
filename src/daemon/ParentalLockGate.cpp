/*
 * Judges PINs and decides whether a guarded change may go on. lockGate builds on checkPin, which
 * asks the limiter for a pause, compares the PIN and records the outcome. A VerifiedPinScope
 * passes a verdict reached earlier to checkPin through a thread-local pointer, so it must live on
 * the thread that makes the call. Unlocking instead uses validations kept per connection, written
 * by recordValidation and spent by takeRecentValidation.
 */
#include "daemon/ParentalLockGate.h"

#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using Code = shared::TolvaneDaemonError::Code;

ParentalLockGate::ParentalLockGate(SettingsAccess& access, const AuthService& authService,
                                   PinAttemptLimiter& pinAttempts)
    : access_(access), authService_(authService), pinAttempts_(pinAttempts) {}

namespace {

// The verdict of the call running on this thread, while a VerifiedPinScope lives.
thread_local const ParentalLockGate::VerifiedPin* verifiedPin = nullptr;

}  // namespace

// Only the address is kept, so the verdict must outlive the scope. Scopes may nest: the inner one
// hides the outer until it ends.
ParentalLockGate::VerifiedPinScope::VerifiedPinScope(const VerifiedPin& verified) : previous_(verifiedPin) {
    verifiedPin = &verified;
}

ParentalLockGate::VerifiedPinScope::~VerifiedPinScope() { verifiedPin = previous_; }

ParentalLockGate::PinVerdict ParentalLockGate::checkPin(const DaemonConfig& config, std::string_view pin) {
    // Needed before the hash and salt are dereferenced below. No attempt is counted when there is
    // no PIN to compare with.
    if (!hasPin(config)) {
        return {PinCheck::notSet};
    }
    // Each person has their own count and pause.
    const auto person = pinAttempts_.personOf(shared::TolvaneDaemonProtocol::currentCall().peerUid);
    // Asked before the PIN is compared: during a pause even the right PIN is refused, and the try
    // neither counts nor lengthens the pause.
    if (auto pause = pinAttempts_.pauseRemaining(person)) return {PinCheck::paused, *pause};
    bool valid;
    // The PIN, hash and salt must all match. If the stored PIN was changed after the verdict was
    // reached, they differ and the PIN is verified afresh.
    if (const VerifiedPin* verified = verifiedPin; verified && verified->pin == pin &&
                                                   verified->hash == *config.parentalControlPinHash &&
                                                   verified->salt == *config.parentalControlSalt) {
        verifiedPin = nullptr;  // one verdict, one check
        valid = verified->valid;
    } else {
        valid = authService_.verifyPin(pin, *config.parentalControlPinHash, *config.parentalControlSalt);
    }
    if (valid) {
        pinAttempts_.recordSuccess(person);
        return {PinCheck::accepted};
    }
    // The verdict stays wrong even when this failure starts a pause; the next check reports that.
    pinAttempts_.recordFailure(person);
    return {PinCheck::wrong};
}

std::optional<ParentalLockGate::PendingCheck> ParentalLockGate::pendingCheck(bool guardedSetter,
                                                                           std::optional<uid_t> peer) {
    std::lock_guard lock(access_.mutex);
    const DaemonConfig config = access_.configs.loadConfig();
    if (!hasPin(config)) {
        return std::nullopt;
    }
    // An unlocked setter never has its PIN looked at, so there is no check to prepare.
    if (guardedSetter && !config.isParentalLocked) return std::nullopt;
    PendingCheck check{pinAttempts_.personOf(peer), *config.parentalControlPinHash, *config.parentalControlSalt};
    // Only asks; no attempt is recorded, which is left to checkPin.
    check.paused = pinAttempts_.pauseRemaining(check.person).has_value();
    return check;
}

bool ParentalLockGate::hasPin(const DaemonConfig& config) {
    return config.parentalControlEnabled && config.parentalControlPinHash && config.parentalControlSalt;
}

bool ParentalLockGate::hasLostPin(const DaemonConfig& config) {
    return config.parentalControlEnabled && (!config.parentalControlPinHash || !config.parentalControlSalt);
}

std::string ParentalLockGate::pinFailureText(const DaemonConfig& config, const PinVerdict& verdict) {
    // Comes first because a lost PIN gives the verdict notSet, which would otherwise read as an
    // invalid PIN.
    if (hasLostPin(config)) return pinLostText;
    if (verdict.result == PinCheck::paused) {
        return "Too many incorrect PIN attempts. Try again in " + std::to_string(verdict.pause.count()) + " seconds.";
    }
    return SettingsAccess::text(Code::invalidPin);
}

std::optional<std::string> ParentalLockGate::lockGate(const DaemonConfig& config,
                                                      const std::optional<std::string>& pin) {
    // While off or unlocked, the PIN argument is ignored, so a wrong one costs no attempt.
    if (!config.parentalControlEnabled || !config.isParentalLocked) return std::nullopt;
    if (!pin || pin->empty()) {
        access_.log.info("Operation rejected: parental controls are locked");
        return SettingsAccess::text(Code::settingsLocked);
    }
    PinVerdict verdict = checkPin(config, *pin);
    switch (verdict.result) {
        case PinCheck::accepted: return std::nullopt;
        // Parental control is on here, so notSet means that the hash or salt is missing. The
        // change stays refused.
        case PinCheck::notSet:
            access_.log.info("Operation rejected: parental controls are locked");
            return SettingsAccess::text(Code::settingsLocked);
        case PinCheck::wrong:
        case PinCheck::paused:
            access_.log.info("Operation rejected: parental controls are locked and the PIN was not accepted");
            return pinFailureText(config, verdict);
    }
    // Reached only by a value outside the enum, and refuses then too.
    return SettingsAccess::text(Code::settingsLocked);
}

void ParentalLockGate::recordValidation(bool valid) {
    const uint64_t connection = shared::TolvaneDaemonProtocol::currentCall().connectionId;
    auto now = access_.now();
    // Validations that can no longer be used are dropped, so the table
    // stays as small as the number of recent validations.
    std::erase_if(pinValidatedAt_, [&](const auto& entry) {
        // This connection's entry goes in each case, so a failed validation cancels an earlier
        // success. An entry from the future, after the clock went back, goes as well.
        return entry.first == connection || now < entry.second || now - entry.second > unlockWindow;
    });
    if (valid) pinValidatedAt_[connection] = now;
}

bool ParentalLockGate::takeRecentValidation() {
    auto found = pinValidatedAt_.find(shared::TolvaneDaemonProtocol::currentCall().connectionId);
    if (found == pinValidatedAt_.end()) return false;
    auto validatedAt = found->second;
    pinValidatedAt_.erase(found);  // one validation, one use
    auto now = access_.now();
    // Exactly 60 seconds still counts. An expired validation has been erased all the same.
    return now >= validatedAt && now - validatedAt <= unlockWindow;
}

}  // namespace ferrow::daemon
