#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "AccountDatabase.h"
#include "BackendReply.h"
#include "JwtCodec.h"
#include "PasswordHasher.h"
#include "RecordedRequest.h"
#include "SignatureVerifier.h"

namespace ferrow::devbackend {

// The account API of the backend: registration, sign-in, token refresh with
// rotation, the current user, sign-out, deletion, password reset, e-mail
// verification, the marketing preference and the signed ticket request.
// Bodies are JSON objects; a malformed body or field is 400 {"error"}, an
// unknown route 404, a bad access token 401. Not thread-safe: the caller
// serialises requests.
class AccountRoutes {
public:
    struct Settings {
        std::chrono::seconds jwtTtl{900};
        std::chrono::seconds refreshGrace{30};
        bool rotateRefreshTokens = true;
        int maximumLoginFailures = 5;
        std::chrono::seconds lockout{300};
        int maximumCodeAttempts = 5;
        std::chrono::seconds codeLifetime{900};
        std::chrono::seconds resetLifetime{3600};
        std::chrono::seconds ticketLifetime{30};
    };

    // The user and sign-in (token family) of a request's bearer token.
    struct Caller {
        AccountDatabase::User user;
        std::string familyId;
    };
    // A realtime ticket: single use, for one user and device, until it expires.
    struct Ticket {
        std::string userId;
        std::string deviceId;
        int64_t expiresAt = 0;
    };
    // Binds a caller's session to the device it presents; a reply to send
    // instead when it may not.
    using DeviceBinder = std::function<std::optional<BackendReply>(const Caller&, const std::string& deviceId)>;

    AccountRoutes(AccountDatabase& database, JwtCodec jwt, SignatureVerifier verifier, PasswordHasher hasher,
                  std::function<int64_t()> now, std::function<void(const std::string&)> mailbox);

    Settings& settings() { return settings_; }
    void setDeviceBinder(DeviceBinder binder) { deviceBinder_ = std::move(binder); }

    BackendReply handle(const RecordedRequest& request);

    // A verified user with this password (the account is created when missing).
    std::string ensureUser(const std::string& email, const std::string& password);
    std::optional<std::string> latestVerificationCode() const { return latestCode_; }
    std::optional<std::string> latestResetToken() const { return latestResetToken_; }
    // Takes a ticket once; nothing when unknown, used or expired.
    std::optional<Ticket> consumeTicket(const std::string& ticket);

    // The caller of a valid, unrevoked bearer token.
    std::optional<Caller> authorize(const RecordedRequest& request);
    // A new token family with its first refresh token, and the session reply.
    std::string openSession(const AccountDatabase::User& user, const std::string& deviceName);
    // The account record as /me sends it.
    std::string userJson(const AccountDatabase::User& user);

    // "a***@example.com": the first character and the domain.
    static std::string maskedEmail(const std::string& email);

private:
    BackendReply registerUser(const RecordedRequest& request);
    BackendReply login(const RecordedRequest& request);
    BackendReply refresh(const RecordedRequest& request);
    BackendReply me(const RecordedRequest& request);
    BackendReply logout(const RecordedRequest& request);
    BackendReply deleteAccount(const RecordedRequest& request);
    BackendReply forgotPassword(const RecordedRequest& request);
    BackendReply resetPassword(const RecordedRequest& request);
    BackendReply sendVerification(const RecordedRequest& request);
    // A new verification code for the user, replacing any earlier one, mailed.
    void mailVerificationCode(const AccountDatabase::User& user);
    BackendReply verifyEmail(const RecordedRequest& request);
    BackendReply preferences(const RecordedRequest& request);
    BackendReply wsTicket(const RecordedRequest& request);

    std::string issueJwt(const std::string& userId, const std::string& familyId);
    std::string newRefreshToken(const std::string& familyId);

    AccountDatabase& database_;
    JwtCodec jwt_;
    SignatureVerifier verifier_;
    PasswordHasher hasher_;
    std::function<int64_t()> now_;
    std::function<void(const std::string&)> mailbox_;
    Settings settings_;
    std::optional<std::string> latestCode_;
    std::optional<std::string> latestResetToken_;
    std::map<std::string, Ticket> tickets_;
    DeviceBinder deviceBinder_;
};

}  // namespace ferrow::devbackend
