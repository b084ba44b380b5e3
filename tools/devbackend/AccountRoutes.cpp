/*
 * Serves the account API of the dev backend by turning each recorded request into a JSON reply and
 * a change in the account database. A request enters through the route table, has its bearer token
 * or body fields checked, and then reads or writes database rows. Sessions hang on a token family:
 * the JWT names it, refresh tokens belong to it, and revoking it ends both. Refresh tokens, mailed
 * codes and reset tokens reach the database as hashes, while realtime tickets live only in this
 * object's memory. Times are compared and added as whole seconds, so the injected clock must count
 * seconds.
 */
#include "AccountRoutes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "SecureRandom.h"
#include "shared/RequestCanonicalizer.h"

namespace ferrow::devbackend {

using nlohmann::json;

namespace {

// Compared with std::string::size, so it counts bytes: a field of 4096 bytes passes and one of
// 4097 is refused.
constexpr size_t maximumFieldLength = 4096;
// Applied by registration and password reset; ensureUser takes its password without this check.
constexpr size_t minimumPasswordLength = 8;
const std::vector<std::string> regions = {"eu", "us", "apac"};

// Stored tokens and codes are found or compared by this value, so a change here would leave the
// rows already in the database unmatched.
std::string sha256(const std::string& text) { return shared::RequestCanonicalizer::bodyHash(text); }

// The JSON object of a body; a 400 reply in `failure` otherwise.
std::optional<json> objectBody(const RecordedRequest& request, BackendReply& failure) {
    // An empty body counts as {}, so the caller's own check for required fields decides the reply.
    // The last argument turns parse exceptions off; bad JSON comes back as a discarded value
    // instead.
    json body = json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        failure = BackendReply::error(400, "The request body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// A text field: absent gives nothing; another type or an oversized text sets `failure`.
std::optional<std::string> textField(const json& body, const char* key, BackendReply& failure, bool& bad) {
    auto it = body.find(key);
    // An explicit null is treated like a missing key.
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (!it->is_string() || it->get_ref<const std::string&>().size() > maximumFieldLength) {
        failure = BackendReply::error(400, std::string("\"") + key + "\" must be a text");
        bad = true;
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Used for a bad bearer token and for a refused refresh token alike, so a client sees the same
// code for an unknown, revoked or spent token.
BackendReply invalidToken() { return BackendReply::error(401, "Invalid or expired token", "INVALID_TOKEN"); }
// The ticket route answers with this one, which carries no error code.
BackendReply unauthorized() { return BackendReply::error(401, "Authentication required"); }

// Asks for exactly one @ with text on both sides: "a@b" passes, while "@b", "a@" and "a@b@c" fail.
// The domain needs no dot.
bool plausibleEmail(const std::string& email) {
    const size_t at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() && email.find('@', at + 1) == std::string::npos;
}

}  // namespace

// The database is kept by reference and must outlive this object; the other collaborators are held
// by value. `mailbox` may be empty, as it is tested before each call, but `now` is called untested
// and must be set.
AccountRoutes::AccountRoutes(AccountDatabase& database, JwtCodec jwt, SignatureVerifier verifier,
                             PasswordHasher hasher, std::function<int64_t()> now,
                             std::function<void(const std::string&)> mailbox)
    : database_(database),
      jwt_(std::move(jwt)),
      verifier_(std::move(verifier)),
      hasher_(hasher),
      now_(std::move(now)),
      mailbox_(std::move(mailbox)) {}

// Without a usable @ there is no domain to show: "ada" gives "a***" and "@x" gives "@***".
std::string AccountRoutes::maskedEmail(const std::string& email) {
    const size_t at = email.find('@');
    if (email.empty()) return "(none)";
    if (at == std::string::npos || at == 0) return email.substr(0, 1) + "***";
    return email.substr(0, 1) + "***" + email.substr(at);
}

BackendReply AccountRoutes::handle(const RecordedRequest& request) {
    using Route = BackendReply (AccountRoutes::*)(const RecordedRequest&);
    // Built once on the first call and matched on the exact method and path, so a known path with
    // another method is also a 404. A new route needs an entry here to be reachable.
    static const std::map<std::pair<std::string, std::string>, Route> routes = {
        {{"POST", "/api/auth/register"}, &AccountRoutes::registerUser},
        {{"POST", "/api/auth/login"}, &AccountRoutes::login},
        {{"POST", "/api/auth/refresh"}, &AccountRoutes::refresh},
        {{"GET", "/api/auth/me"}, &AccountRoutes::me},
        {{"POST", "/api/auth/logout"}, &AccountRoutes::logout},
        {{"DELETE", "/api/auth/account"}, &AccountRoutes::deleteAccount},
        {{"POST", "/api/auth/forgot-password"}, &AccountRoutes::forgotPassword},
        {{"POST", "/api/auth/reset-password"}, &AccountRoutes::resetPassword},
        {{"POST", "/api/auth/send-verification"}, &AccountRoutes::sendVerification},
        {{"POST", "/api/auth/verify-email"}, &AccountRoutes::verifyEmail},
        {{"PATCH", "/api/auth/preferences"}, &AccountRoutes::preferences},
        {{"POST", "/api/auth/ws-ticket"}, &AccountRoutes::wsTicket},
    };
    auto route = routes.find({request.method, request.path});
    if (route == routes.end()) return BackendReply::error(404, "Not found");
    return (this->*(route->second))(request);
}

// "password" is listed for every user; "passkey" joins it once the database holds at least one
// passkey, which costs one query per call.
std::string AccountRoutes::userJson(const AccountDatabase::User& user) {
    const bool passkeys = !database_.passkeysOf(user.id).empty();
    json record = {{"id", user.id},
                   {"email", user.email},
                   {"region", user.region},
                   {"email_verified", user.emailVerified},
                   {"marketing_opt_in", user.marketingOptIn},
                   {"created_at", user.createdAt},
                   {"updated_at", user.updatedAt},
                   {"auth_methods", passkeys ? "password,passkey" : "password"}};
    return record.dump();
}

// The clock is read once so that issue and expiry differ by exactly the configured lifetime: with
// the default of 900, a JWT issued at 1000 expires at 1900.
std::string AccountRoutes::issueJwt(const std::string& userId, const std::string& familyId) {
    const int64_t now = now_();
    return jwt_.issue({userId, familyId, now, now + settings_.jwtTtl.count()});
}

// Adds a "current" token without retiring an older one, so a caller working on an existing family
// must first move its current token to another state. The returned text is the only plain copy, as
// the database gets the hash.
std::string AccountRoutes::newRefreshToken(const std::string& familyId) {
    std::string token = SecureRandom::token();
    database_.insertToken(sha256(token), familyId, "current", now_());
    return token;
}

std::string AccountRoutes::openSession(const AccountDatabase::User& user, const std::string& deviceName) {
    const std::string familyId = SecureRandom::uuid();
    // The family is recorded before anything refers to it, since authorize refuses a JWT whose
    // family is not active.
    database_.createFamily(familyId, user.id, deviceName, now_());
    // userJson returns text; parsing it again nests the user as an object rather than as a quoted
    // string.
    json reply = {{"jwt", issueJwt(user.id, familyId)}, {"refresh_token", newRefreshToken(familyId)},
                  {"user", json::parse(userJson(user))}};
    return reply.dump();
}

std::optional<AccountRoutes::Caller> AccountRoutes::authorize(const RecordedRequest& request) {
    const std::string header = request.header("authorization");
    static const std::string scheme = "Bearer ";
    // The scheme is matched with its exact case and its space, and at least one character must
    // follow it.
    if (header.size() <= scheme.size() || header.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    auto claims = jwt_.verify(header.substr(scheme.size()), now_());
    // The signature and expiry alone are not enough: asking the database about the family makes a
    // logout or password reset take effect at once, even while the JWT has time left.
    if (!claims || !database_.familyActive(claims->session, claims->subject)) return std::nullopt;
    auto user = database_.userById(claims->subject);
    if (!user) return std::nullopt;
    return Caller{*user, claims->session};
}

// For an existing account this overwrites the password and marks the address verified but keeps
// its region and its open sessions. A new account starts in "eu", already verified. The address is
// not checked for plausibility.
std::string AccountRoutes::ensureUser(const std::string& email, const std::string& password) {
    if (auto existing = database_.userByEmail(email)) {
        database_.setPassword(existing->id, hasher_.hash(password), now_());
        database_.setEmailVerified(existing->id, now_());
        return existing->id;
    }
    AccountDatabase::User user;
    user.id = SecureRandom::uuid();
    user.email = email;
    user.passwordHash = hasher_.hash(password);
    user.region = "eu";
    user.emailVerified = true;
    user.createdAt = user.updatedAt = now_();
    database_.insertUser(user);
    return user.id;
}

BackendReply AccountRoutes::registerUser(const RecordedRequest& request) {
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto email = textField(*body, "email", failure, bad);
    auto password = textField(*body, "password", failure, bad);
    auto region = textField(*body, "region", failure, bad);
    if (bad) return failure;
    auto marketing = body->find("marketing_opt_in");
    // Null is accepted here and ends up as false, the same as leaving the field out.
    if (marketing != body->end() && !marketing->is_boolean() && !marketing->is_null()) {
        return BackendReply::error(400, "\"marketing_opt_in\" must be a Boolean");
    }
    if (!email || !plausibleEmail(*email)) return BackendReply::error(400, "A valid email address is required");
    if (!password || password->size() < minimumPasswordLength) {
        return BackendReply::error(400, "The password must have at least 8 characters");
    }
    if (!region || region->empty()) return BackendReply::error(400, "A data region is required", "REGION_REQUIRED");
    if (std::find(regions.begin(), regions.end(), *region) == regions.end()) {
        return BackendReply::error(400, "Unknown data region", "INVALID_REGION");
    }
    // Looked up before the costly password hash and the insert, so a taken address gets a clear
    // 409 and leaves no trace.
    if (database_.userByEmail(*email)) {
        return BackendReply::error(409, "An account with this email already exists", "EMAIL_EXISTS");
    }
    AccountDatabase::User user;
    user.id = SecureRandom::uuid();
    user.email = *email;
    user.passwordHash = hasher_.hash(*password);
    user.region = *region;
    // The comparison with end() must come first, as an end iterator may not be dereferenced.
    user.marketingOptIn = marketing != body->end() && marketing->is_boolean() && marketing->get<bool>();
    user.createdAt = user.updatedAt = now_();
    database_.insertUser(user);
    // The new address is confirmed with a code mailed now, as the account asks for it.
    mailVerificationCode(user);
    // The reply is built from the local record, not read back, so it must hold the same values as
    // the inserted row.
    return BackendReply::json(201, openSession(user, "registration"));
}

BackendReply AccountRoutes::login(const RecordedRequest& request) {
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto email = textField(*body, "email", failure, bad);
    auto password = textField(*body, "password", failure, bad);
    auto deviceName = textField(*body, "device_name", failure, bad);
    if (bad) return failure;
    if (!email || !password) return BackendReply::error(400, "Email and password are required");
    const int64_t now = now_();
    auto user = database_.userByEmail(*email);
    // Tested before the password, so even the right one is refused during a lockout. The last
    // argument is the number of seconds left.
    if (user && user->lockedUntil > now) {
        return BackendReply::error(429, "Too many sign-in attempts", "ACCOUNT_LOCKED", user->lockedUntil - now);
    }
    if (!user || !PasswordHasher::verify(*password, user->passwordHash)) {
        if (user) {
            const int failures = user->failedLogins + 1;
            // With the default limit of 5, a stored count of 4 becomes 5 and locks the account for
            // 300 seconds. The count goes back to 0 at the same time, so a full set of tries is
            // available after the lock ends.
            if (failures >= settings_.maximumLoginFailures) {
                database_.setLoginFailures(user->id, 0, now + settings_.lockout.count());
                return BackendReply::error(429, "Too many sign-in attempts", "ACCOUNT_LOCKED",
                                           settings_.lockout.count());
            }
            database_.setLoginFailures(user->id, failures, 0);
        }
        // An unknown address and a wrong password below the limit give the same reply.
        return BackendReply::error(401, "Incorrect email or password", "INVALID_CREDENTIALS");
    }
    // A successful sign-in clears earlier failures, so only failures in a row add up.
    database_.setLoginFailures(user->id, 0, 0);
    return BackendReply::json(200, openSession(*user, deviceName.value_or("unnamed device")));
}

BackendReply AccountRoutes::refresh(const RecordedRequest& request) {
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto presented = textField(*body, "refresh_token", failure, bad);
    if (bad) return failure;
    if (!presented || presented->empty()) return BackendReply::error(400, "\"refresh_token\" is required");
    const int64_t now = now_();
    auto token = database_.token(sha256(*presented));
    if (!token || token->familyRevoked) return invalidToken();
    json reply;
    // The live token always earns a new JWT. With rotation off the reply has no "refresh_token",
    // and the client goes on using the one it has.
    if (token->state == "current") {
        reply["jwt"] = issueJwt(token->userId, token->familyId);
        if (settings_.rotateRefreshTokens) {
            // The spent token stays usable once more within the grace window.
            database_.moveFamilyTokens(token->familyId, "previous", "spent");
            database_.setTokenState(token->hash, "previous", now);
            reply["refresh_token"] = newRefreshToken(token->familyId);
        }
    } else if (token->state == "previous" && now - token->rotatedAt <= settings_.refreshGrace.count()) {
        database_.setTokenState(token->hash, "spent", token->rotatedAt);
        // The successor issued by the first refresh is spent as well, leaving the family with a
        // single live token: the one created below.
        database_.moveFamilyTokens(token->familyId, "current", "spent");
        reply["jwt"] = issueJwt(token->userId, token->familyId);
        reply["refresh_token"] = newRefreshToken(token->familyId);
    } else {
        return invalidToken();
    }
    return BackendReply::json(200, reply.dump());
}

BackendReply AccountRoutes::me(const RecordedRequest& request) {
    auto caller = authorize(request);
    if (!caller) return invalidToken();
    // authorize loads the user from the database on each request, so this shows present values,
    // not those from sign-in.
    return BackendReply::json(200, userJson(caller->user));
}

BackendReply AccountRoutes::logout(const RecordedRequest& request) {
    auto caller = authorize(request);
    if (!caller) return invalidToken();
    // Ends only the sign-in that made the request; the user's other families stay active.
    database_.revokeFamily(caller->familyId);
    return BackendReply::json(200, "{}");
}

BackendReply AccountRoutes::deleteAccount(const RecordedRequest& request) {
    auto caller = authorize(request);
    if (!caller) return invalidToken();
    database_.deleteUser(caller->user.id);
    return BackendReply::json(200, "{}");
}

BackendReply AccountRoutes::forgotPassword(const RecordedRequest& request) {
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto email = textField(*body, "email", failure, bad);
    if (bad) return failure;
    if (!email || email->empty()) return BackendReply::error(400, "\"email\" is required");
    if (auto user = database_.userByEmail(*email)) {
        std::string token = SecureRandom::token();
        database_.putResetToken(sha256(token), user->id, now_() + settings_.resetLifetime.count());
        // Kept in plain form for latestResetToken, because the database holds only the hash. A
        // later request replaces it, for whichever user that is.
        latestResetToken_ = token;
        if (mailbox_) mailbox_("Password reset token for " + maskedEmail(user->email) + ": " + token);
    }
    // The same answer whether or not the address is known.
    return BackendReply::json(200, R"({"message":"If an account exists, a reset link has been sent."})");
}

BackendReply AccountRoutes::resetPassword(const RecordedRequest& request) {
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto token = textField(*body, "token", failure, bad);
    auto password = textField(*body, "new_password", failure, bad);
    if (bad) return failure;
    if (!token || !password) return BackendReply::error(400, "\"token\" and \"new_password\" are required");
    const std::string hash = sha256(*token);
    auto reset = database_.resetToken(hash);
    // A token is already expired in the second its expiry names: one made at 1000 with the default
    // 3600 works until 4599.
    if (!reset || reset->used || reset->expiresAt <= now_()) {
        return BackendReply::error(400, "This reset link is invalid or has expired", "INVALID_TOKEN");
    }
    // Checked before the token is marked used, so a password that is too short does not cost the
    // user the reset link.
    if (password->size() < minimumPasswordLength) {
        return BackendReply::error(400, "The password must have at least 8 characters");
    }
    database_.markResetTokenUsed(hash);
    database_.setPassword(reset->userId, hasher_.hash(*password), now_());
    // Signs the account out everywhere: refresh and authorize both refuse a revoked family.
    database_.revokeFamiliesOf(reset->userId);
    return BackendReply::json(200, "{}");
}

BackendReply AccountRoutes::sendVerification(const RecordedRequest& request) {
    auto caller = authorize(request);
    if (!caller) return invalidToken();
    // The address comes from the account on record; the request body is not read.
    mailVerificationCode(caller->user);
    return BackendReply::json(200, "{}");
}

void AccountRoutes::mailVerificationCode(const AccountDatabase::User& user) {
    const std::string code = SecureRandom::digits(6);
    // The user id is part of the hashed text, so equal digits give different hashes for different
    // users. verifyEmail must build the very same "id:code" text.
    database_.putCode(user.id, sha256(user.id + ":" + code), now_() + settings_.codeLifetime.count());
    latestCode_ = code;
    if (mailbox_) mailbox_("Verification code for " + maskedEmail(user.email) + ": " + code);
}

BackendReply AccountRoutes::verifyEmail(const RecordedRequest& request) {
    auto caller = authorize(request);
    if (!caller) return invalidToken();
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto code = textField(*body, "code", failure, bad);
    if (bad) return failure;
    if (!code) return BackendReply::error(400, "\"code\" is required");
    const std::string userId = caller->user.id;
    auto stored = database_.code(userId);
    if (!stored || stored->expiresAt <= now_()) {
        return BackendReply::error(400, "No valid verification code", "NO_CODE");
    }
    // Tested before the code is compared: with the default of 5, five wrong codes each get a 400,
    // and after that even the right code gets a 429.
    if (stored->attempts >= settings_.maximumCodeAttempts) {
        return BackendReply::error(429, "Too many attempts", "TOO_MANY_ATTEMPTS");
    }
    if (stored->hash != sha256(userId + ":" + *code)) {
        database_.setCodeAttempts(userId, stored->attempts + 1);
        return BackendReply::error(400, "Incorrect verification code", "INVALID_CODE");
    }
    // Removing the code makes it usable once; a repeat of the same request is answered with
    // NO_CODE.
    database_.deleteCode(userId);
    database_.setEmailVerified(userId, now_());
    return BackendReply::json(200, "{}");
}

BackendReply AccountRoutes::preferences(const RecordedRequest& request) {
    auto caller = authorize(request);
    if (!caller) return invalidToken();
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    auto optIn = body->find("marketing_opt_in");
    // Unlike registration, a missing or null value is an error, since there would be nothing to
    // change.
    if (optIn == body->end() || !optIn->is_boolean()) {
        return BackendReply::error(400, "\"marketing_opt_in\" must be a Boolean");
    }
    database_.setMarketingOptIn(caller->user.id, optIn->get<bool>(), now_());
    return BackendReply::json(200, "{}");
}

BackendReply AccountRoutes::wsTicket(const RecordedRequest& request) {
    const int64_t now = now_();
    // The signature is judged before the bearer token, so a request failing both reports the
    // signature. The same clock reading also serves the ticket's expiry below.
    SignatureVerifier::Result signature = verifier_.verify(request, now);
    if (signature != SignatureVerifier::Result::valid) {
        return BackendReply::error(401, std::string("Invalid request signature: ") + SignatureVerifier::describe(signature));
    }
    auto caller = authorize(request);
    if (!caller) return unauthorized();
    BackendReply failure;
    auto body = objectBody(request, failure);
    if (!body) return failure;
    bool bad = false;
    auto deviceId = textField(*body, "device_id", failure, bad);
    if (bad) return failure;
    if (!deviceId || deviceId->empty()) return BackendReply::error(400, "\"device_id\" is required");
    // The binder has the last word before a ticket exists, so a refusal leaves none behind. While
    // no binder is set, any non-empty device id is accepted.
    if (deviceBinder_) {
        if (auto refused = deviceBinder_(*caller, *deviceId)) return *refused;
    }
    // Tickets that were issued but not consumed would otherwise pile up in the map; each new
    // request sweeps out the expired ones.
    std::erase_if(tickets_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
    std::string ticket = SecureRandom::token();
    tickets_[ticket] = {caller->user.id, *deviceId, now + settings_.ticketLifetime.count()};
    json reply = {{"ticket", ticket}, {"expires_in", settings_.ticketLifetime.count()}};
    return BackendReply::json(200, reply.dump());
}

std::optional<AccountRoutes::Ticket> AccountRoutes::consumeTicket(const std::string& ticket) {
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator. The entry goes before its expiry is
    // tested, so a late attempt removes it too: a ticket made at 1000 with the default 30 works
    // until 1029 and is refused at 1030.
    Ticket found = it->second;
    tickets_.erase(it);
    if (found.expiresAt <= now_()) return std::nullopt;
    return found;
}

}  // namespace ferrow::devbackend
