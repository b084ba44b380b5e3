#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <variant>

#include "app/core/devices/PasskeyAssertionCredential.h"
#include "app/core/devices/PasskeyAssertionRequest.h"
#include "app/core/devices/PasskeyRegistrationCredential.h"
#include "app/core/devices/PasskeyRegistrationRequest.h"

namespace ferrow::app {

// The platform's passkey provider as the coordinator sees it: a ceremony is
// started with a completion that runs once, on the main thread, with the
// credential or the failure (PasskeyError::canceled when the user declines).
// Cancelling a ceremony closes its dialog; its completion never runs after.
class PasskeyAuthenticator {
public:
    template <typename Credential>
    using Result = std::variant<Credential, std::exception_ptr>;
    template <typename Credential>
    using Completion = std::function<void(Result<Credential>)>;

    class Ceremony {
    public:
        virtual ~Ceremony() = default;
        virtual void cancel() = 0;
    };

    virtual ~PasskeyAuthenticator() = default;

    virtual std::unique_ptr<Ceremony> startRegistration(const PasskeyRegistrationRequest& request,
                                                        Completion<PasskeyRegistrationCredential> done) = 0;
    virtual std::unique_ptr<Ceremony> startAssertion(const PasskeyAssertionRequest& request,
                                                     Completion<PasskeyAssertionCredential> done) = 0;
};

}  // namespace ferrow::app
