/*
 * Answers the parental-control calls. Each change loads the configuration, checks it and any PIN,
 * edits a local copy and saves that copy, all under one hold of the settings mutex, so that
 * nothing else holding the mutex can slip in between. PIN verdicts come from the gate, new hashes
 * from the auth service. Success is replied after the mutex is released, while refusals found
 * under it are replied with it still held, so a reply callback must not count on the mutex being
 * free.
 */
#include "daemon/ParentalControl.h"

#include <stdexcept>

namespace ferrow::daemon {

using shared::DaemonConfig;
using Code = shared::TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;

ParentalControl::ParentalControl(SettingsAccess& access, ParentalLockGate& gate, const AuthService& authService)
    : access_(access), gate_(gate), authService_(authService) {}

void ParentalControl::isParentalControlEnabled(Protocol::FlagReply reply) {
    bool enabled;
    {
        // The scope ends before the reply, so the callback runs without the mutex.
        std::lock_guard lock(access_.mutex);
        enabled = access_.configs.loadConfig().parentalControlEnabled;
    }
    reply(enabled);
}

void ParentalControl::enableParentalControl(std::string pin, Protocol::OutcomeReply reply) {
    access_.log.info("enableParentalControl called");
    // Tested before the form, so that an empty PIN is answered as invalid input and not with the
    // text about its digits.
    if (pin.empty()) {
        reply(false, SettingsAccess::text(Code::invalidInput));
        return;
    }
    if (!AuthService::isWellFormedPin(pin)) {
        access_.log.info("Operation rejected: the PIN is not 4 to 8 digits");
        reply(false, AuthService::pinFormText);
        return;
    }
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        // Replacing the PIN is changePin's work, which asks for the current
        // one. A lock whose PIN was lost with its files takes no new one from
        // whoever asks first: an administrator resets it through the helper.
        if (ParentalLockGate::hasLostPin(config)) {
            access_.log.warning(
                "Operation rejected: parental control is on without a readable PIN; an administrator must "
                "reset it");
            reply(false, ParentalLockGate::pinLostText);
            return;
        }
        // After the lost-PIN test, being enabled here means that both a hash and a salt are
        // stored.
        if (config.parentalControlEnabled) {
            access_.log.info("Operation rejected: parental control is already enabled");
            reply(false, SettingsAccess::text(Code::invalidPin));
            return;
        }
        AuthService::HashedPin hashed;
        try {
            // Hashing can throw. Nothing in the configuration has changed yet, and the handler
            // still replies, so the caller gets its one answer.
            hashed = authService_.hashPin(pin);
        } catch (const std::exception& error) {
            access_.log.error("Failed to hash PIN: " + std::string(error.what()));
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        config.parentalControlEnabled = true;
        // Switching parental control on always locks, whatever a previous
        // unlock left in the lock flag.
        config.isParentalLocked = true;
        config.parentalControlPinHash = hashed.hash;
        config.parentalControlSalt = hashed.salt;
        // When saving fails, the edited copy is dropped and the validations stay as they were; the
        // caller is told that nothing was switched on.
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // A PIN validated before this moment must not open the new lock.
        gate_.forgetValidations();
    }
    access_.log.info("Parental control enabled");
    access_.post(Names::parentalControlChanged);
    reply(true, std::nullopt);
}

void ParentalControl::disableParentalControl(std::string pin, Protocol::OutcomeReply reply) {
    access_.log.info("disableParentalControl called");
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        // This check counts like any other: a wrong PIN adds to the caller's failures. With
        // parental control already off the verdict is notSet, so a second call to disable is
        // refused with the invalid-PIN text.
        ParentalLockGate::PinVerdict verdict = gate_.checkPin(config, pin);
        if (verdict.result != ParentalLockGate::PinCheck::accepted) {
            reply(false, ParentalLockGate::pinFailureText(config, verdict));
            return;
        }
        // The lock flag keeps its value, which has no effect while the switch is off; enabling
        // sets it again.
        config.parentalControlEnabled = false;
        config.parentalControlPinHash.reset();
        config.parentalControlSalt.reset();
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        gate_.forgetValidations();
    }
    access_.log.info("Parental control disabled");
    access_.post(Names::parentalControlChanged);
    reply(true, std::nullopt);
}

void ParentalControl::validatePin(std::string pin, Protocol::FlagReply reply) {
    bool valid;
    {
        std::lock_guard lock(access_.mutex);
        // Validation shares its failure count and pauses with the other PIN calls, so it gives no
        // extra guesses. During a pause even the right PIN yields false.
        valid = gate_.checkPin(access_.configs.loadConfig(), pin).result == ParentalLockGate::PinCheck::accepted;
        // Failures are passed on as well: a wrong PIN removes the validation this connection
        // earned earlier.
        gate_.recordValidation(valid);
    }
    reply(valid);
}

void ParentalControl::changePin(std::string currentPin, std::string newPin, Protocol::OutcomeReply reply) {
    access_.log.info("changePin called");
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        // The current PIN is judged before the new one is looked at. A wrong one is therefore
        // counted even if the new PIN is malformed, and a right one clears the count even if the
        // change is then refused.
        ParentalLockGate::PinVerdict verdict = gate_.checkPin(config, currentPin);
        if (verdict.result != ParentalLockGate::PinCheck::accepted) {
            reply(false, ParentalLockGate::pinFailureText(config, verdict));
            return;
        }
        if (newPin.empty()) {
            reply(false, SettingsAccess::text(Code::invalidInput));
            return;
        }
        if (!AuthService::isWellFormedPin(newPin)) {
            access_.log.info("Operation rejected: the new PIN is not 4 to 8 digits");
            reply(false, AuthService::pinFormText);
            return;
        }
        AuthService::HashedPin hashed;
        try {
            hashed = authService_.hashPin(newPin);
        } catch (const std::exception& error) {
            access_.log.error("Failed to hash PIN: " + std::string(error.what()));
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // Hash and salt belong together and are replaced in one save; with only one of them new,
        // no PIN would verify.
        config.parentalControlPinHash = hashed.hash;
        config.parentalControlSalt = hashed.salt;
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
    }
    access_.log.info("PIN changed");
    reply(true, std::nullopt);
}

void ParentalControl::getParentalLockState(Protocol::FlagReply reply) {
    DaemonConfig config;
    {
        std::lock_guard lock(access_.mutex);
        config = access_.configs.loadConfig();
    }
    // With parental control off the reply is true whatever the flag holds, so true alone does not
    // show that a lock is in force. Ask isParentalControlEnabled to tell the two apart.
    reply(!config.parentalControlEnabled || config.isParentalLocked);
}

void ParentalControl::setParentalLockState(bool locked, Protocol::OutcomeReply reply) {
    access_.log.info(std::string("setParentalLockState(") + SettingsAccess::boolText(locked) + ") called");
    {
        std::lock_guard lock(access_.mutex);
        DaemonConfig config = access_.configs.loadConfig();
        if (!config.parentalControlEnabled) {
            reply(false, SettingsAccess::text(Code::parentalControlNotEnabled));
            return;
        }
        // Locking needs no PIN; only unlocking must show a validation.
        if (!locked) {
            // The validation is spent here, before the save. If saving then fails, the caller must
            // validate the PIN again before another try.
            if (!gate_.takeRecentValidation()) {
                access_.log.info("Operation rejected: unlocking needs a PIN validated within the last 60 seconds");
                reply(false, SettingsAccess::text(Code::pinRequired));
                return;
            }
        }
        config.isParentalLocked = locked;
        if (!access_.configs.saveConfig(config)) {
            reply(false, SettingsAccess::text(Code::configWriteFailed));
            return;
        }
        // Validations made before locking, on whatever connection, must not undo it. An unlock has
        // already taken its own and leaves those of other connections.
        if (locked) gate_.forgetValidations();
    }
    access_.log.info(std::string("Parental lock state set to ") + (locked ? "locked" : "unlocked"));
    access_.post(Names::parentalControlChanged);
    reply(true, std::nullopt);
}

}  // namespace ferrow::daemon
