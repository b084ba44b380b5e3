#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/SqliteDatabase.h"

namespace ferrow::devbackend {

// The backend's SQLite file (mode 0600): users with PBKDF2 password hashes,
// token families (one per sign-in) with their refresh tokens as SHA-256
// hashes, e-mail verification codes and password reset tokens, both hashed,
// the account's devices with the device each family is bound to, and
// passkeys (public keys only) with each user's handle. Not thread-safe.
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

    // A device of an account; `lastSeenAt` 0 when never seen.
    struct Device {
        std::string id;
        std::string userId;
        std::string deviceId;
        std::string deviceName;
        std::string deviceType;
        int64_t assignedAt = 0;
        int64_t lastSeenAt = 0;
    };

    // A registered passkey: the credential id and the user handle as
    // base64url, the public key as the 65-byte uncompressed P-256 point in base64url.
    struct Passkey {
        std::string id;
        std::string userId;
        std::string credentialId;
        std::string publicKey;
        int64_t signCount = 0;
        std::string userHandle;
        std::optional<std::string> deviceName;
        std::string transports;  // a JSON array
        bool backedUp = false;
        int64_t createdAt = 0;
        int64_t lastUsedAt = 0;
    };

    explicit AccountDatabase(const std::filesystem::path& path);

    // Runs `body` in one transaction (rolled back when it throws).
    void transaction(const std::function<void()>& body);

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

    std::string familyDeviceName(const std::string& familyId);
    // The device id a family is bound to; nothing while unbound.
    std::optional<std::string> familyDevice(const std::string& familyId);
    void bindFamilyDevice(const std::string& familyId, const std::string& deviceId);
    // Revokes every family of the user bound to `deviceId`.
    void revokeFamiliesOfDevice(const std::string& userId, const std::string& deviceId);

    std::optional<Device> deviceByDeviceId(const std::string& userId, const std::string& deviceId);
    std::optional<Device> deviceById(const std::string& userId, const std::string& id);
    std::vector<Device> devicesOf(const std::string& userId);
    void insertDevice(const Device& device);
    void touchDevice(const std::string& id, int64_t now);
    void renameDevice(const std::string& id, const std::string& name);
    void deleteDevice(const std::string& id);

    // The user's passkey handle, made and kept on first use by `make`.
    std::string userHandle(const std::string& userId, const std::function<std::string()>& make);
    std::optional<std::string> userByHandle(const std::string& handle);
    std::optional<Passkey> passkeyByCredential(const std::string& credentialId);
    std::optional<Passkey> passkeyById(const std::string& userId, const std::string& id);
    std::vector<Passkey> passkeysOf(const std::string& userId);
    void insertPasskey(const Passkey& passkey);
    void recordPasskeyUse(const std::string& id, int64_t signCount, int64_t now);
    void renamePasskey(const std::string& id, const std::string& name);
    void deletePasskey(const std::string& id);

    void putResetToken(const std::string& hash, const std::string& userId, int64_t expiresAt);
    std::optional<ResetToken> resetToken(const std::string& hash);
    void markResetTokenUsed(const std::string& hash);

private:
    std::optional<User> userWhere(const std::string& column, const std::string& value);
    std::vector<Device> devicesWhere(const std::string& condition, const std::vector<shared::SQLiteBinding>& bindings);
    std::vector<Passkey> passkeysWhere(const std::string& condition,
                                       const std::vector<shared::SQLiteBinding>& bindings);

    shared::SqliteDatabase db_;
};

}  // namespace ferrow::devbackend
