#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/SqliteDatabase.h"

namespace ferrow::devbackend {

// The backend's SQLite file (mode 0600): users with PBKDF2 password hashes,
// token families (one per sign-in) with their refresh tokens as SHA-256
// hashes, e-mail verification codes and password reset tokens, both hashed.
// Not thread-safe.
class AccountDatabase {
public:
    struct User {
        std::string id;
        std::string email;
        std::string passwordHash;
        std::string region;
        bool emailVerified = false;
        bool marketingOptIn = false;
        int64_t createdAt = 0;
        int64_t updatedAt = 0;
        int failedLogins = 0;
        int64_t lockedUntil = 0;
    };

    // A refresh token: "current" is the family's live token, "previous" the
    // one it replaced (kept for the grace window), "spent" any other.
    struct Token {
        std::string hash;
        std::string familyId;
        std::string userId;
        std::string state;
        int64_t rotatedAt = 0;
        bool familyRevoked = false;
    };

    struct Code {
        std::string hash;
        int64_t expiresAt = 0;
        int attempts = 0;
    };

    struct ResetToken {
        std::string userId;
        int64_t expiresAt = 0;
        bool used = false;
    };

    explicit AccountDatabase(const std::filesystem::path& path);

    std::optional<User> userByEmail(const std::string& email);
    std::optional<User> userById(const std::string& id);
    void insertUser(const User& user);
    void setPassword(const std::string& userId, const std::string& hash, int64_t now);
    void setEmailVerified(const std::string& userId, int64_t now);
    void setMarketingOptIn(const std::string& userId, bool optIn, int64_t now);
    void setLoginFailures(const std::string& userId, int failures, int64_t lockedUntil);
    void deleteUser(const std::string& userId);

    void createFamily(const std::string& familyId, const std::string& userId, const std::string& deviceName,
                      int64_t now);
    bool familyActive(const std::string& familyId, const std::string& userId);
    void revokeFamily(const std::string& familyId);
    void revokeFamiliesOf(const std::string& userId);

    void insertToken(const std::string& hash, const std::string& familyId, const std::string& state, int64_t now);
    std::optional<Token> token(const std::string& hash);
    void setTokenState(const std::string& hash, const std::string& state, int64_t rotatedAt);
    // Every token of the family in `from` becomes `to`.
    void moveFamilyTokens(const std::string& familyId, const std::string& from, const std::string& to);

    void putCode(const std::string& userId, const std::string& hash, int64_t expiresAt);
    std::optional<Code> code(const std::string& userId);
    void setCodeAttempts(const std::string& userId, int attempts);
    void deleteCode(const std::string& userId);

    void putResetToken(const std::string& hash, const std::string& userId, int64_t expiresAt);
    std::optional<ResetToken> resetToken(const std::string& hash);
    void markResetTokenUsed(const std::string& hash);

private:
    std::optional<User> userWhere(const std::string& column, const std::string& value);

    shared::SqliteDatabase db_;
};

}  // namespace ferrow::devbackend
