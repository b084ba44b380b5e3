/*
 * Serves passkey registration, sign-in and management over HTTP. Both ceremonies run in two steps:
 * the begin call hands out a random challenge and stores it in challenges_, and the complete call
 * takes it out again, then checks the origin, the credential and the authenticator's output. Only
 * a complete call that passes its checks stores a passkey or opens a session. Registration and the
 * management calls need an authorized caller, while sign-in starts without one. Failed checks
 * travel as exceptions inside the handlers and become error replies there.
 */
#include "PasskeyRoutes.h"

#include <nlohmann/json.hpp>

#include "Base64Url.h"
#include "DeviceRoutes.h"
#include "SecureRandom.h"
#include "WebAuthnVerifier.h"

namespace ferrow::devbackend {

using nlohmann::json;

namespace {

const std::string ceremonyPrefix = "/api/auth/passkey/";
const std::string collection = "/api/auth/passkeys";
const std::string itemPrefix = "/api/auth/passkeys/";
// Counted in bytes of the text as sent, before any base64url decoding.
constexpr size_t maximumFieldLength = 16 * 1024;
constexpr size_t maximumNameLength = 256;
constexpr size_t maximumChallenges = 1024;

BackendReply invalidToken() { return BackendReply::error(401, "Invalid or expired token", "INVALID_TOKEN"); }

// A failed check of the client's output.
struct Refusal {
    // Goes to the client unchanged as the error message, so it must not carry anything internal.
    std::string reason;
};

json objectBody(const RecordedRequest& request) {
    // An empty body counts as {}, so a call whose fields are all optional may omit it. Parsing
    // without exceptions turns malformed JSON into a discarded value, which is refused together
    // with arrays and plain values.
    json body = json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw Refusal{"The request body must be a JSON object"};
    return body;
}

std::string text(const json& body, const char* key) {
    auto it = body.find(key);
    // A missing field, a wrong type and an overlong text all give the same refusal. The size is
    // read through a reference, so an oversized text is not copied first.
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().size() > maximumFieldLength) {
        throw Refusal{std::string("\"") + key + "\" must be a text"};
    }
    return it->get<std::string>();
}

std::string bytes(const json& body, const char* key) {
    // The length limit in text() applies to the encoded form: 16384 base64url characters decode to
    // at most 12288 bytes.
    std::optional<std::string> decoded = Base64Url::decode(text(body, key));
    if (!decoded) throw Refusal{std::string("\"") + key + "\" is not base64url"};
    return *decoded;
}

}  // namespace

PasskeyRoutes::PasskeyRoutes(AccountDatabase& database, AccountRoutes& accounts, std::function<int64_t()> now)
    : database_(database), accounts_(accounts), now_(std::move(now)) {}

bool PasskeyRoutes::handles(const std::string& path) {
    // The two prefixes do not overlap: "/api/auth/passkeys/x" has an "s" where ceremonyPrefix has
    // its final slash. A true answer only claims the path; handle() may still reply 404 for the
    // method or the rest of the path.
    return path.compare(0, ceremonyPrefix.size(), ceremonyPrefix) == 0 || path == collection ||
           path.compare(0, itemPrefix.size(), itemPrefix) == 0;
}

BackendReply PasskeyRoutes::handle(const RecordedRequest& request) {
    const std::string& path = request.path;
    if (request.method == "POST" && path == ceremonyPrefix + "register/begin") return registerBegin(request);
    if (request.method == "POST" && path == ceremonyPrefix + "register/complete") return registerComplete(request);
    if (request.method == "POST" && path == ceremonyPrefix + "login/begin") return loginBegin(request);
    if (request.method == "POST" && path == ceremonyPrefix + "login/complete") return loginComplete(request);
    if (request.method == "GET" && path == collection) return list(request);
    // The size check leaves out the bare prefix, so change() always has at least one character of
    // id to work on.
    if ((request.method == "PATCH" || request.method == "DELETE") && path.size() > itemPrefix.size() &&
        path.compare(0, itemPrefix.size(), itemPrefix) == 0) {
        return change(request);
    }
    return BackendReply::error(404, "Not found");
}

std::string PasskeyRoutes::issueChallenge(Ceremony ceremony, std::optional<std::string> userId) {
    const int64_t now = now_();
    // Expired entries go first, so a live challenge is evicted only when the table is full of live
    // ones.
    std::erase_if(challenges_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
    // A flood of begins cannot grow the table without bound: the oldest go first.
    while (challenges_.size() >= maximumChallenges) {
        auto oldest = challenges_.begin();
        // A linear search for the earliest expiry; the table is keyed by the challenge text, so
        // its own order says nothing about age.
        for (auto it = challenges_.begin(); it != challenges_.end(); ++it) {
            if (it->second.expiresAt < oldest->second.expiresAt) oldest = it;
        }
        challenges_.erase(oldest);
    }
    std::string challenge = Base64Url::encode(SecureRandom::bytes(32));
    // The timeout is in milliseconds while now_() is added to in seconds: 60000 gives 60. The
    // lower bound of 1 keeps a timeout under a second, such as 500, from giving a challenge that
    // is expired at birth.
    const int64_t lifetime = std::max<int64_t>(1, settings_.timeout.count() / 1000);
    challenges_[challenge] = Challenge{ceremony, std::move(userId), now + lifetime};
    return challenge;
}

std::optional<PasskeyRoutes::Challenge> PasskeyRoutes::takeChallenge(const std::string& challenge, Ceremony ceremony) {
    auto it = challenges_.find(challenge);
    if (it == challenges_.end()) return std::nullopt;
    // Copied out because the erase below invalidates the iterator.
    Challenge found = it->second;
    challenges_.erase(it);  // single use, whatever follows
    // A challenge of the other ceremony is refused here but is already spent, so the client has to
    // begin again.
    if (found.ceremony != ceremony || found.expiresAt <= now_()) return std::nullopt;
    return found;
}

// Gives the record as JSON text, which the callers paste into their replies by concatenation.
std::string PasskeyRoutes::passkeyJson(const AccountDatabase::Passkey& passkey) const {
    json record = {{"id", passkey.id},
                   {"transports", json::parse(passkey.transports, nullptr, false)},
                   {"backed_up", passkey.backedUp},
                   {"created_at", passkey.createdAt},
                   {"last_used_at", passkey.lastUsedAt}};
    // The stored transports are JSON text; if they do not parse, the client gets an empty array,
    // since a discarded value has no place in a reply.
    if (record["transports"].is_discarded()) record["transports"] = json::array();
    if (passkey.deviceName) record["device_name"] = *passkey.deviceName;
    return record.dump();
}

BackendReply PasskeyRoutes::registerBegin(const RecordedRequest& request) {
    auto caller = accounts_.authorize(request);
    if (!caller) return invalidToken();
    try {
        // Called only for its check; no field of the body is used.
        objectBody(request);
    } catch (const Refusal& refusal) {
        return BackendReply::error(400, refusal.reason);
    }
    const std::string userHandle =
        database_.userHandle(caller->user.id, [] { return Base64Url::encode(SecureRandom::bytes(32)); });
    // Starts as an explicit array, so an account without passkeys sends [] and not null.
    json exclude = json::array();
    for (const auto& passkey : database_.passkeysOf(caller->user.id)) {
        exclude.push_back({{"type", "public-key"}, {"id", passkey.credentialId}, {"transports", {"internal"}}});
    }
    // Ties the challenge to this user; registerComplete() refuses it when another account presents
    // it.
    json options = {{"challenge", issueChallenge(Ceremony::create, caller->user.id)},
                    {"rp", {{"id", settings_.rpId}, {"name", settings_.rpName}}},
                    {"user", {{"id", userHandle}, {"name", caller->user.email}, {"displayName", caller->user.email}}},
                    {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}}},
                    {"timeout", settings_.timeout.count()},
                    {"authenticatorSelection", {{"residentKey", "required"}, {"userVerification", "preferred"}}},
                    {"excludeCredentials", exclude},
                    {"attestation", "none"}};
    return BackendReply::json(200, options.dump());
}

BackendReply PasskeyRoutes::registerComplete(const RecordedRequest& request) {
    auto caller = accounts_.authorize(request);
    if (!caller) return invalidToken();
    try {
        // The type is checked before the challenge is taken, so client data of the wrong kind does
        // not spend it. Any refusal after takeChallenge() does, even one over the device name.
        const json body = objectBody(request);
        const std::string clientDataJson = bytes(body, "client_data_json");
        const WebAuthnVerifier::ClientData clientData = WebAuthnVerifier::clientData(clientDataJson);
        if (clientData.type != "webauthn.create") throw Refusal{"The client data is not of a registration"};
        const std::optional<Challenge> challenge = takeChallenge(clientData.challenge, Ceremony::create);
        // A challenge stored without a user would also fail, as an empty optional never equals an
        // id.
        if (!challenge || challenge->userId != caller->user.id) throw Refusal{"Unknown, used or expired challenge"};
        if (clientData.origin != origin()) throw Refusal{"The origin does not match"};
        const WebAuthnVerifier::Registration registration =
            WebAuthnVerifier::registration(bytes(body, "attestation_object"), settings_.rpId);
        // The id in the body is only a claim; it must equal the one inside the attestation, and
        // the attested one is stored.
        if (bytes(body, "credential_id") != registration.credentialId) {
            throw Refusal{"The credential id does not match the attestation"};
        }
        json transports = json::array();
        if (auto it = body.find("transports"); it != body.end() && !it->is_null()) {
            // At most 8 entries of up to 32 bytes each are accepted, which bounds the text stored
            // with the passkey.
            if (!it->is_array() || it->size() > 8) throw Refusal{"\"transports\" must be an array of texts"};
            for (const auto& item : *it) {
                if (!item.is_string() || item.get_ref<const std::string&>().size() > 32) {
                    throw Refusal{"\"transports\" must be an array of texts"};
                }
                transports.push_back(item);
            }
        }
        std::optional<std::string> deviceName;
        if (auto it = body.find("device_name"); it != body.end() && !it->is_null()) {
            if (!it->is_string() || it->get_ref<const std::string&>().size() > maximumNameLength) {
                throw Refusal{"\"device_name\" must be a text of at most 256 characters"};
            }
            deviceName = it->get<std::string>();
        }
        AccountDatabase::Passkey passkey;
        passkey.id = SecureRandom::uuid();
        passkey.userId = caller->user.id;
        passkey.credentialId = Base64Url::encode(registration.credentialId);
        // The lookup takes no user, so a credential held by another account is refused too.
        if (database_.passkeyByCredential(passkey.credentialId)) throw Refusal{"This passkey is already registered"};
        passkey.publicKey = Base64Url::encode(registration.publicKey);
        passkey.signCount = registration.signCount;
        passkey.userHandle =
            database_.userHandle(caller->user.id, [] { return Base64Url::encode(SecureRandom::bytes(32)); });
        passkey.deviceName = deviceName;
        passkey.transports = transports.dump();
        passkey.backedUp = registration.backedUp;
        // A new passkey counts as last used at its creation.
        passkey.createdAt = passkey.lastUsedAt = now_();
        database_.insertPasskey(passkey);
        return BackendReply::json(200, "{\"success\":true,\"credential\":" + passkeyJson(passkey) + "}");
    } catch (const Refusal& refusal) {
        return BackendReply::error(400, refusal.reason);
    } catch (const WebAuthnVerifier::Failure& failure) {
        return BackendReply::error(400, std::string("Passkey registration refused: ") + failure.what());
    }
}

BackendReply PasskeyRoutes::loginBegin(const RecordedRequest& request) {
    std::optional<std::string> email;
    try {
        const json body = objectBody(request);
        if (body.contains("email") && !body["email"].is_null()) email = text(body, "email");
    } catch (const Refusal& refusal) {
        return BackendReply::error(400, refusal.reason);
    }
    std::optional<std::string> userId;
    json allowed = json::array();
    // Without an email the challenge keeps no user and the reply has no "allowCredentials", which
    // leaves the choice of passkey to the authenticator.
    if (email) {
        // An unknown address gets an empty list, as a known one without passkeys does.
        if (auto user = database_.userByEmail(*email)) {
            userId = user->id;
            for (const auto& passkey : database_.passkeysOf(user->id)) {
                allowed.push_back({{"type", "public-key"}, {"id", passkey.credentialId}, {"transports", {"internal"}}});
            }
        } else {
            // Set, not left as nullopt: loginComplete() skips the owner check for nullopt, and the
            // challenge would then accept a passkey of any account.
            userId = std::string();
        }
    }
    json options = {{"challenge", issueChallenge(Ceremony::get, userId)},
                    {"rpId", settings_.rpId},
                    {"timeout", settings_.timeout.count()},
                    {"userVerification", "preferred"}};
    if (email) options["allowCredentials"] = allowed;
    return BackendReply::json(200, options.dump());
}

// Finds the account through the credential, not through a name in the request. Refusals are
// answered 401 here, including those for a malformed body, where registration answers 400.
BackendReply PasskeyRoutes::loginComplete(const RecordedRequest& request) {
    try {
        const json body = objectBody(request);
        const std::string clientDataJson = bytes(body, "client_data_json");
        const WebAuthnVerifier::ClientData clientData = WebAuthnVerifier::clientData(clientDataJson);
        if (clientData.type != "webauthn.get") throw Refusal{"The client data is not of a sign-in"};
        const std::optional<Challenge> challenge = takeChallenge(clientData.challenge, Ceremony::get);
        if (!challenge) throw Refusal{"Unknown, used or expired challenge"};
        if (clientData.origin != origin()) throw Refusal{"The origin does not match"};
        const std::string credentialId = Base64Url::encode(bytes(body, "credential_id"));
        std::optional<AccountDatabase::Passkey> passkey = database_.passkeyByCredential(credentialId);
        if (!passkey) throw Refusal{"Unknown passkey"};
        // Applies only when the sign-in began with an email. The message is the same as for a
        // missing passkey, so the reply does not show that the credential belongs to someone else.
        if (challenge->userId && *challenge->userId != passkey->userId) throw Refusal{"Unknown passkey"};
        if (Base64Url::encode(bytes(body, "user_handle")) != passkey->userHandle) {
            throw Refusal{"The user handle does not match the passkey"};
        }
        const std::optional<std::string> publicKey = Base64Url::decode(passkey->publicKey);
        if (!publicKey) throw Refusal{"The stored key is damaged"};
        // The signature is checked over the client data bytes as received, so clientDataJson must
        // be passed on as decoded and not rebuilt from the parsed form.
        const int64_t signCount = WebAuthnVerifier::assertion(bytes(body, "authenticator_data"), clientDataJson,
                                                              bytes(body, "signature"), *publicKey, settings_.rpId);
        // A counter that does not move on suggests a cloned key (both zero: the authenticator keeps none).
        if (!(signCount > passkey->signCount || (signCount == 0 && passkey->signCount == 0))) {
            throw Refusal{"The signature counter did not increase"};
        }
        std::optional<AccountDatabase::User> user = database_.userById(passkey->userId);
        if (!user) throw Refusal{"Unknown passkey"};
        // Stores the new counter, which the next sign-in is compared with. It must stay after all
        // the checks, or a refused attempt would move the counter.
        database_.recordPasskeyUse(passkey->id, signCount, now_());
        return BackendReply::json(200, accounts_.openSession(*user, passkey->deviceName.value_or("passkey")));
    } catch (const Refusal& refusal) {
        return BackendReply::error(401, refusal.reason);
    } catch (const WebAuthnVerifier::Failure& failure) {
        return BackendReply::error(401, std::string("Passkey sign-in refused: ") + failure.what());
    }
}

BackendReply PasskeyRoutes::list(const RecordedRequest& request) {
    auto caller = accounts_.authorize(request);
    if (!caller) return invalidToken();
    std::string items = "[";
    for (const auto& passkey : database_.passkeysOf(caller->user.id)) {
        // More than one character means that an item already follows the opening bracket.
        if (items.size() > 1) items += ",";
        items += passkeyJson(passkey);
    }
    return BackendReply::json(200, "{\"passkeys\":" + items + "]}");
}

BackendReply PasskeyRoutes::change(const RecordedRequest& request) {
    auto caller = accounts_.authorize(request);
    if (!caller) return invalidToken();
    const std::string segment = request.path.substr(itemPrefix.size());
    // Checked on the raw segment, before decoding, so deeper paths are answered 404.
    if (segment.find('/') != std::string::npos) return BackendReply::error(404, "Not found");
    const std::optional<std::string> id = DeviceRoutes::decodeSegment(segment);
    if (!id) return BackendReply::error(400, "Malformed passkey id");
    // Looked up under the caller's user id as well as the passkey id. The result is tested
    // separately in each branch, so a PATCH with a bad body gets 400 even when the passkey does
    // not exist.
    std::optional<AccountDatabase::Passkey> passkey = database_.passkeyById(caller->user.id, *id);
    if (request.method == "DELETE") {
        if (!passkey) return BackendReply::error(404, "Passkey not found");
        database_.deletePasskey(passkey->id);
        return BackendReply::json(200, R"({"success":true,"message":"Passkey deleted"})");
    }
    json body = json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return BackendReply::error(400, "The request body must be a JSON object");
    auto name = body.find("device_name");
    // Unlike at registration, the name is required and may not be empty, so a PATCH cannot clear
    // it.
    if (name == body.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
        name->get_ref<const std::string&>().size() > maximumNameLength) {
        return BackendReply::error(400, "\"device_name\" must be a text of 1 to 256 characters");
    }
    if (!passkey) return BackendReply::error(404, "Passkey not found");
    database_.renamePasskey(passkey->id, name->get<std::string>());
    // Updates the copy read earlier, so the reply shows the new name without a second query.
    passkey->deviceName = name->get<std::string>();
    return BackendReply::json(200, "{\"success\":true,\"credential\":" + passkeyJson(*passkey) + "}");
}

}  // namespace ferrow::devbackend
