#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "AccountDatabase.h"
#include "AccountRoutes.h"
#include "BackendReply.h"
#include "RecordedRequest.h"

namespace ferrow::devbackend {

// The passkey API as a relying party: registration and sign-in ceremonies
// (begin gives the options with a challenge of 32 random bytes, single use
// and valid for the options' timeout; complete verifies the client data,
// the "none" attestation or the ES256 assertion and the signature counter),
// and the account's list, rename and removal of passkeys. A failed check
// stores nothing: registration answers 400, sign-in 401, both with
// {"error"}; sign-in issues tokens as a password sign-in does. Not
// thread-safe: the caller serialises requests.
class PasskeyRoutes {
public:
    struct Settings {
        std::string rpId = "localhost";
        std::string rpName = "Ferrow";
        std::chrono::milliseconds timeout{60000};
    };

    PasskeyRoutes(AccountDatabase& database, AccountRoutes& accounts, std::function<int64_t()> now);

    Settings& settings() { return settings_; }
    static bool handles(const std::string& path);
    BackendReply handle(const RecordedRequest& request);

private:
    enum class Ceremony { create, get };
    struct Challenge {
        Ceremony ceremony;
        std::optional<std::string> userId;
        int64_t expiresAt = 0;
    };

    BackendReply registerBegin(const RecordedRequest& request);
    BackendReply registerComplete(const RecordedRequest& request);
    BackendReply loginBegin(const RecordedRequest& request);
    BackendReply loginComplete(const RecordedRequest& request);
    BackendReply list(const RecordedRequest& request);
    BackendReply change(const RecordedRequest& request);

    std::string issueChallenge(Ceremony ceremony, std::optional<std::string> userId);
    // Takes the challenge of `clientData` once; nothing when unknown, of the
    // other ceremony or expired.
    std::optional<Challenge> takeChallenge(const std::string& challenge, Ceremony ceremony);
    std::string passkeyJson(const AccountDatabase::Passkey& passkey) const;
    std::string origin() const { return "https://" + settings_.rpId; }

    AccountDatabase& database_;
    AccountRoutes& accounts_;
    std::function<int64_t()> now_;
    Settings settings_;
    std::map<std::string, Challenge> challenges_;
};

}  // namespace ferrow::devbackend
