#pragma once

#include <cstdint>
#include <memory>

#include "app/core/devices/PasskeyAuthenticator.h"
#include "app/core/devices/PasskeyLoginBeginResponse.h"
#include "app/core/devices/PasskeyOutcome.h"
#include "app/core/devices/PasskeyRegisterBeginResponse.h"
#include "app/core/foundation/Task.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Runs the two passkey ceremonies for the account service: turns the
// backend's options into a request for the authenticator and waits for its
// credential. A challenge or user handle that is not base64url fails with
// PasskeyError::invalidServerResponse before anything is shown. One
// ceremony of each kind at a time: a newer one fails the pending caller
// with PasskeyError::canceled and closes its dialog, and whatever that
// ceremony reports later is dropped, never given to the newer caller.
// Main thread.
class PasskeyCoordinator {
public:
    PasskeyCoordinator(PasskeyAuthenticator& authenticator, platform::Logger logger);
    ~PasskeyCoordinator();
    PasskeyCoordinator(const PasskeyCoordinator&) = delete;
    PasskeyCoordinator& operator=(const PasskeyCoordinator&) = delete;

    Task<PasskeyRegistrationCredential> performRegistration(PasskeyRegisterBeginResponse options);
    Task<PasskeyAssertionCredential> performAssertion(PasskeyLoginBeginResponse options);

    bool hasPendingRegistration() const { return registration_.outcome != nullptr; }
    bool hasPendingAssertion() const { return assertion_.outcome != nullptr; }

private:
    template <typename Credential>
    struct Slot {
        uint64_t id = 0;
        std::shared_ptr<PasskeyOutcome<Credential>> outcome;
        std::unique_ptr<PasskeyAuthenticator::Ceremony> ceremony;
    };

    template <typename Credential>
    void complete(Slot<Credential>& slot, uint64_t id, PasskeyAuthenticator::Result<Credential> result,
                  const char* success);
    template <typename Credential>
    static std::shared_ptr<PasskeyOutcome<Credential>> replace(Slot<Credential>& slot);

    PasskeyAuthenticator& authenticator_;
    platform::Logger logger_;
    uint64_t nextId_ = 0;
    Slot<PasskeyRegistrationCredential> registration_;
    Slot<PasskeyAssertionCredential> assertion_;
};

}  // namespace ferrow::app
