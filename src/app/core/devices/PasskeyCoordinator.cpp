/*
 * Turns the backend's passkey options into an authenticator request and hands its result to the
 * coroutine that asked. Registration and assertion take the same path: decode the options, empty
 * the slot with replace(), fill it with a new id and outcome, start the ceremony, fail the
 * replaced caller, then await the outcome. The authenticator's callback comes back through
 * complete(), which takes a result only while the slot still holds that ceremony's id. The two
 * slots are independent but draw their ids from one counter.
 */
#include "app/core/devices/PasskeyCoordinator.h"

#include "app/core/devices/PasskeyBase64Url.h"
#include "app/core/devices/PasskeyError.h"

namespace ferrow::app {

PasskeyCoordinator::PasskeyCoordinator(PasskeyAuthenticator& authenticator, platform::Logger logger)
    : authenticator_(authenticator), logger_(std::move(logger)) {}

// The callbacks given to the authenticator capture a raw `this`, so ceremonies still open are
// cancelled while both slots exist.
PasskeyCoordinator::~PasskeyCoordinator() {
    if (registration_.ceremony) registration_.ceremony->cancel();
    if (assertion_.ceremony) assertion_.ceremony->cancel();
}

// Empties the slot before cancelling, so a result reported from inside cancel() finds no outcome
// and complete() drops it. Returns the old outcome unresolved, or null when nothing was pending;
// failing it is left to the caller.
template <typename Credential>
std::shared_ptr<PasskeyOutcome<Credential>> PasskeyCoordinator::replace(Slot<Credential>& slot) {
    if (!slot.outcome) return nullptr;
    Slot<Credential> old = std::move(slot);
    slot = Slot<Credential>();
    // Its dialog goes now; its caller learns it was replaced once the new one is in place.
    if (old.ceremony) old.ceremony->cancel();
    return old.outcome;
}

template <typename Credential>
void PasskeyCoordinator::complete(Slot<Credential>& slot, uint64_t id, PasskeyAuthenticator::Result<Credential> result,
                                  const char* success) {
    // Example: registration 1 is replaced by registration 2. A late result for 1 finds id 2 in the
    // slot and is dropped; so is a second result for 2, since the first one emptied the slot.
    if (slot.id != id || !slot.outcome) {
        logger_.info("Dropped the late result of a replaced passkey ceremony");
        return;
    }
    // The slot is emptied before the outcome resolves, because resolve() resumes the waiter at
    // once and that code may start the next ceremony in this same slot.
    std::shared_ptr<PasskeyOutcome<Credential>> outcome = std::move(slot.outcome);
    slot = Slot<Credential>();
    if (auto* failure = std::get_if<std::exception_ptr>(&result)) {
        // Rethrowing is the way to look inside an exception_ptr. It serves the log only: `result`
        // keeps the failure and passes it to the waiter below.
        try {
            std::rethrow_exception(*failure);
        } catch (const PasskeyError& error) {
            if (error.kind() == PasskeyError::Kind::canceled) {
                logger_.debug("Passkey operation canceled by user");
            } else {
                logger_.error("Passkey operation failed: %s", error.what());
            }
        } catch (const std::exception& error) {
            logger_.error("Passkey operation failed: %s", error.what());
        } catch (...) {
            logger_.error("Passkey operation failed");
        }
    } else {
        logger_.info("%s", success);
    }
    outcome->resolve(std::move(result));
}

Task<PasskeyRegistrationCredential> PasskeyCoordinator::performRegistration(PasskeyRegisterBeginResponse options) {
    // Both decodes come before replace(), so malformed options throw without disturbing a ceremony
    // already running.
    const std::optional<QByteArray> challenge = PasskeyBase64Url::decode(options.challenge);
    if (!challenge) throw PasskeyError::invalidServerResponse();
    const std::optional<QByteArray> userHandle = PasskeyBase64Url::decode(options.user.id);
    if (!userHandle) throw PasskeyError::invalidServerResponse();
    // Only these reach the authenticator; the rest of the options are its own defaults.
    const PasskeyRegistrationRequest request{options.rp.id, *challenge, options.user.name, *userHandle};

    const auto replaced = replace(registration_);
    auto outcome = std::make_shared<PasskeyOutcome<PasskeyRegistrationCredential>>();
    // Ids start at 1, so the 0 of an empty slot matches no ceremony.
    const uint64_t id = ++nextId_;
    // Id and outcome must be in place before the start, since the callback may run inside
    // startRegistration() and complete() needs both.
    registration_.id = id;
    registration_.outcome = outcome;
    auto ceremony = authenticator_.startRegistration(request, [this, id](auto result) {
        complete(registration_, id, std::move(result), "Passkey registration completed");
    });
    // The authenticator may have finished at once (a failure before any dialog).
    if (registration_.id == id && registration_.outcome) {
        registration_.ceremony = std::move(ceremony);
    }
    // Resumes the earlier caller inside this call. Should it register again right away, that
    // replaces this ceremony, and the await below then throws `canceled` without suspending.
    if (replaced) replaced->fail(std::make_exception_ptr(PasskeyError::canceled()));
    co_return co_await PasskeyOutcome<PasskeyRegistrationCredential>::wait(outcome);
}

Task<PasskeyAssertionCredential> PasskeyCoordinator::performAssertion(PasskeyLoginBeginResponse options) {
    const std::optional<QByteArray> challenge = PasskeyBase64Url::decode(options.challenge);
    if (!challenge) throw PasskeyError::invalidServerResponse();
    PasskeyAssertionRequest request{options.rpId, *challenge, std::nullopt};
    // An absent or empty list leaves `allowedCredentials` unset. With three entries of which one
    // is undecodable, the request carries two.
    if (options.allowCredentials && !options.allowCredentials->isEmpty()) {
        // Undecodable entries are skipped; the list is set even when none is left.
        QList<QByteArray> allowed;
        for (const PasskeyCredentialDescriptor& descriptor : *options.allowCredentials) {
            if (std::optional<QByteArray> id = PasskeyBase64Url::decode(descriptor.id)) allowed.push_back(*id);
        }
        request.allowedCredentials = allowed;
    }

    const auto replaced = replace(assertion_);
    auto outcome = std::make_shared<PasskeyOutcome<PasskeyAssertionCredential>>();
    const uint64_t id = ++nextId_;
    assertion_.id = id;
    assertion_.outcome = outcome;
    // As with registration, the slot is filled first because the result may arrive before this
    // call returns.
    auto ceremony = authenticator_.startAssertion(request, [this, id](auto result) {
        complete(assertion_, id, std::move(result), "Passkey assertion completed");
    });
    if (assertion_.id == id && assertion_.outcome) {
        assertion_.ceremony = std::move(ceremony);
    }
    if (replaced) replaced->fail(std::make_exception_ptr(PasskeyError::canceled()));
    co_return co_await PasskeyOutcome<PasskeyAssertionCredential>::wait(outcome);
}

}  // namespace ferrow::app
