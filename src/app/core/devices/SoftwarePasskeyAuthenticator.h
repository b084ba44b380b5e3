#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

#include "app/core/devices/PasskeyAuthenticator.h"
#include "app/core/devices/PasskeyPrompt.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "platform/Logger.h"

namespace ferrow::app {

class SecretStore;
class SecretStoreWorker;
class SharedCompletion;

// The passkey provider of this computer, in software: one P-256 key per
// credential, kept with its relying party, user handle, account name and
// signature counter as one item of the secret store (service
// "quenmark.Tolvane2.passkeys"), each replaced whole, plus an index item
// naming them. Registration answers with "none" attestation in CBOR,
// sign-in with a DER ECDSA-SHA256 signature over the authenticator data
// and the client data's hash; the counter moves on and is stored before the
// assertion is handed back. The user confirms in the application's own
// dialog (PasskeyPrompt); a sign-in that no stored passkey can answer fails
// with PasskeyError::noCredential without one. A damaged item is skipped
// and logged. Log lines hold no key, challenge or signature. Main thread.
class SoftwarePasskeyAuthenticator : public PasskeyAuthenticator {
public:
    static constexpr const char* service = "quenmark.Tolvane2.passkeys";
    static constexpr const char* indexAccount = "index";

    SoftwarePasskeyAuthenticator(SecretStore& store, PasskeyPrompt& prompt, platform::Logger logger);
    ~SoftwarePasskeyAuthenticator() override;

    std::unique_ptr<Ceremony> startRegistration(const PasskeyRegistrationRequest& request,
                                                Completion<PasskeyRegistrationCredential> done) override;
    std::unique_ptr<Ceremony> startAssertion(const PasskeyAssertionRequest& request,
                                             Completion<PasskeyAssertionCredential> done) override;

    // The secret store account of a credential.
    static QString credentialAccount(const QByteArray& credentialId);

    struct State;
    struct Stored;

private:
    Task<void> runRegistration(std::shared_ptr<State> state, PasskeyRegistrationRequest request,
                               Completion<PasskeyRegistrationCredential> done);
    Task<void> runAssertion(std::shared_ptr<State> state, PasskeyAssertionRequest request,
                            Completion<PasskeyAssertionCredential> done);
    Task<std::optional<int>> ask(std::shared_ptr<State> state, PasskeyPrompt::Request request);
    Task<void> ensureLoaded();
    Task<void> load();
    Task<void> save(Stored record, bool added);

    PasskeyPrompt& prompt_;
    platform::Logger logger_;
    std::unique_ptr<SecretStoreWorker> store_;
    bool loaded_ = false;
    std::shared_ptr<SharedCompletion> loading_;
    std::shared_ptr<QList<Stored>> credentials_;
    TaskScope tasks_;
};

}  // namespace ferrow::app
