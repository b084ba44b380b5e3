/*
 * Keeps accounts and what belongs to them in one SQLite database: sign-in families with their
 * refresh tokens, verification codes, reset tokens, devices and passkeys. The constructor opens
 * the file and creates the tables, and the other methods run short statements over the shared
 * connection db_. Reads copy columns by position into plain structs, so a select list and the
 * indexes below it must change together. Expiry times, token states and attempt counts are stored
 * and handed back without being judged, which leaves those decisions to the caller. Steps that
 * must take effect together belong inside one transaction() call.
 */
#include "AccountDatabase.h"

namespace ferrow::devbackend {

using shared::SQLiteBinding;

namespace {

SQLiteBinding text(const std::string& value) { return SQLiteBinding::text(value); }
// Booleans and ints passed here widen to int64_t, so true is stored as 1 and false as 0, which the
// readers turn back with != 0.
SQLiteBinding integer(int64_t value) { return SQLiteBinding::int64(value); }

}  // namespace

// The file mode is octal: 0600 gives read and write to the owner and nothing to group or others,
// which matters because password and token hashes live here.
AccountDatabase::AccountDatabase(const std::filesystem::path& path)
    : db_(path, shared::SqliteDatabase::Mode::readWriteCreate, 0600) {
    db_.execute("PRAGMA foreign_keys = ON");
    // IF NOT EXISTS leaves an existing table exactly as it is, so a column added to this text does
    // not reach a database file created earlier. COLLATE NOCASE applies to both the UNIQUE check
    // and comparisons on email, folding ASCII letters only: "Ann@x" and "ann@x" count as the same
    // address.
    db_.execute(R"(CREATE TABLE IF NOT EXISTS users (
        id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, password_hash TEXT NOT NULL,
        region TEXT NOT NULL, email_verified INTEGER NOT NULL DEFAULT 0, marketing_opt_in INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, failed_logins INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0))");
    // A family is one sign-in that its refresh tokens hang from. Setting revoked here cuts off the
    // whole group without touching the token rows.
    db_.execute(R"(CREATE TABLE IF NOT EXISTS families (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        device_name TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL))");
    db_.execute(R"(CREATE TABLE IF NOT EXISTS refresh_tokens (
        token_hash TEXT PRIMARY KEY, family_id TEXT NOT NULL REFERENCES families(id) ON DELETE CASCADE,
        state TEXT NOT NULL, created_at INTEGER NOT NULL, rotated_at INTEGER NOT NULL DEFAULT 0))");
    // With user_id as the primary key, a user has at most one pending code.
    db_.execute(R"(CREATE TABLE IF NOT EXISTS verification_codes (
        user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, code_hash TEXT NOT NULL,
        expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0))");
    db_.execute(R"(CREATE TABLE IF NOT EXISTS reset_tokens (
        token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0))");
    // The family_id key allows one device per family. device_id has no foreign key, so a binding
    // can exist without a matching devices row and outlives the deletion of one.
    db_.execute(R"(CREATE TABLE IF NOT EXISTS family_devices (
        family_id TEXT PRIMARY KEY REFERENCES families(id) ON DELETE CASCADE, device_id TEXT NOT NULL))");
    // id names the row, while device_id is the identifier the device is known by. Uniqueness
    // covers the pair, so two users can each register the same device_id but one user cannot
    // register it twice.
    db_.execute(R"(CREATE TABLE IF NOT EXISTS devices (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, device_id TEXT NOT NULL,
        device_name TEXT NOT NULL, device_type TEXT NOT NULL, assigned_at INTEGER NOT NULL,
        last_seen_at INTEGER NOT NULL DEFAULT 0, UNIQUE (user_id, device_id)))");
    db_.execute(R"(CREATE TABLE IF NOT EXISTS passkey_users (
        user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, user_handle TEXT NOT NULL UNIQUE))");
    // credential_id is unique across all users, which lets passkeyByCredential find the owner
    // without knowing the user first. device_name is the one column here that is meant to hold
    // NULL.
    db_.execute(R"(CREATE TABLE IF NOT EXISTS passkeys (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        credential_id TEXT NOT NULL UNIQUE, public_key TEXT NOT NULL, sign_count INTEGER NOT NULL,
        user_handle TEXT NOT NULL, device_name TEXT, transports TEXT NOT NULL, backed_up INTEGER NOT NULL,
        created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL))");
}

// The body takes no arguments and should work through this same object: SQLite transactions belong
// to a connection, so writes made over another connection would not be part of it.
void AccountDatabase::transaction(const std::function<void()>& body) { db_.immediateTransaction(body); }

// The column name is spliced into the SQL because SQLite cannot bind identifiers. Pass only fixed
// names from this code, never outside input; the value itself is bound. Both columns used, id and
// email, are unique, so reading a single row is enough.
std::optional<AccountDatabase::User> AccountDatabase::userWhere(const std::string& column, const std::string& value) {
    auto statement = db_.prepare(
        "SELECT id, email, password_hash, region, email_verified, marketing_opt_in, created_at, updated_at, "
        "failed_logins, locked_until FROM users WHERE " +
        column + " = ?1");
    statement.bind(1, text(value));
    if (!statement.step()) return std::nullopt;
    User user;
    user.id = statement.columnText(0).value_or("");
    user.email = statement.columnText(1).value_or("");
    user.passwordHash = statement.columnText(2).value_or("");
    user.region = statement.columnText(3).value_or("");
    user.emailVerified = statement.columnInt(4) != 0;
    user.marketingOptIn = statement.columnInt(5) != 0;
    user.createdAt = statement.columnInt64(6);
    user.updatedAt = statement.columnInt64(7);
    user.failedLogins = statement.columnInt(8);
    user.lockedUntil = statement.columnInt64(9);
    return user;
}

// Matches without regard to ASCII case because the column's NOCASE collation governs the
// comparison, so callers need not lowercase the address first.
std::optional<AccountDatabase::User> AccountDatabase::userByEmail(const std::string& email) {
    return userWhere("email", email);
}

std::optional<AccountDatabase::User> AccountDatabase::userById(const std::string& id) { return userWhere("id", id); }

// failedLogins and lockedUntil in the given struct are not written; a new row starts with both at
// the table default of 0. A duplicate id or an address differing only in ASCII case breaks a
// constraint.
void AccountDatabase::insertUser(const User& user) {
    db_.execute(
        "INSERT INTO users (id, email, password_hash, region, email_verified, marketing_opt_in, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        {text(user.id), text(user.email), text(user.passwordHash), text(user.region), integer(user.emailVerified),
         integer(user.marketingOptIn), integer(user.createdAt), integer(user.updatedAt)});
}

// Numbered parameters follow the binding list, not their place in the SQL: ?1 is the user id
// although it appears last. Changing the password also clears the failure count and the lock, so
// an account locked after failed logins can be used again at once.
void AccountDatabase::setPassword(const std::string& userId, const std::string& hash, int64_t now) {
    db_.execute("UPDATE users SET password_hash = ?2, updated_at = ?3, failed_logins = 0, locked_until = 0 "
                "WHERE id = ?1",
                {text(userId), text(hash), integer(now)});
}

void AccountDatabase::setEmailVerified(const std::string& userId, int64_t now) {
    db_.execute("UPDATE users SET email_verified = 1, updated_at = ?2 WHERE id = ?1", {text(userId), integer(now)});
}

void AccountDatabase::setMarketingOptIn(const std::string& userId, bool optIn, int64_t now) {
    db_.execute("UPDATE users SET marketing_opt_in = ?2, updated_at = ?3 WHERE id = ?1",
                {text(userId), integer(optIn), integer(now)});
}

// Stores absolute values rather than adding to them, so the caller reads the current count, works
// out the new one and passes it in; going from 2 to 3 failures means passing 3. updated_at is left
// alone.
void AccountDatabase::setLoginFailures(const std::string& userId, int failures, int64_t lockedUntil) {
    db_.execute("UPDATE users SET failed_logins = ?2, locked_until = ?3 WHERE id = ?1",
                {text(userId), integer(failures), integer(lockedUntil)});
}

// The cascades remove everything else: families, and through them refresh tokens and device
// bindings, plus codes, reset tokens, devices, passkeys and the passkey handle.
void AccountDatabase::deleteUser(const std::string& userId) {
    db_.execute("DELETE FROM users WHERE id = ?1", {text(userId)});
}

void AccountDatabase::createFamily(const std::string& familyId, const std::string& userId,
                                   const std::string& deviceName, int64_t now) {
    db_.execute("INSERT INTO families (id, user_id, device_name, created_at) VALUES (?1, ?2, ?3, ?4)",
                {text(familyId), text(userId), text(deviceName), integer(now)});
}

// An unknown family, one owned by another user and a revoked one all give false, so the caller
// cannot tell these cases apart.
bool AccountDatabase::familyActive(const std::string& familyId, const std::string& userId) {
    auto statement = db_.prepare("SELECT 1 FROM families WHERE id = ?1 AND user_id = ?2 AND revoked = 0");
    statement.bind(1, text(familyId)).bind(2, text(userId));
    return statement.step();
}

// Token rows keep their own state; the revocation shows up through familyActive and through
// familyRevoked in token().
void AccountDatabase::revokeFamily(const std::string& familyId) {
    db_.execute("UPDATE families SET revoked = 1 WHERE id = ?1", {text(familyId)});
}

void AccountDatabase::revokeFamiliesOf(const std::string& userId) {
    db_.execute("UPDATE families SET revoked = 1 WHERE user_id = ?1", {text(userId)});
}

void AccountDatabase::insertToken(const std::string& hash, const std::string& familyId, const std::string& state,
                                  int64_t now) {
    db_.execute("INSERT INTO refresh_tokens (token_hash, family_id, state, created_at) VALUES (?1, ?2, ?3, ?4)",
                {text(hash), text(familyId), text(state), integer(now)});
}

// The owner and the revoked flag come from the joined family row, since tokens store neither. A
// token in a revoked family is still returned, so the caller must check familyRevoked as well as
// state.
std::optional<AccountDatabase::Token> AccountDatabase::token(const std::string& hash) {
    auto statement = db_.prepare(
        "SELECT t.token_hash, t.family_id, f.user_id, t.state, t.rotated_at, f.revoked FROM refresh_tokens t "
        "JOIN families f ON f.id = t.family_id WHERE t.token_hash = ?1");
    statement.bind(1, text(hash));
    if (!statement.step()) return std::nullopt;
    Token token;
    token.hash = statement.columnText(0).value_or("");
    token.familyId = statement.columnText(1).value_or("");
    token.userId = statement.columnText(2).value_or("");
    token.state = statement.columnText(3).value_or("");
    token.rotatedAt = statement.columnInt64(4);
    token.familyRevoked = statement.columnInt(5) != 0;
    return token;
}

// Overwrites rotated_at along with the state, so a caller that wants to keep the earlier time has
// to pass it back in.
void AccountDatabase::setTokenState(const std::string& hash, const std::string& state, int64_t rotatedAt) {
    db_.execute("UPDATE refresh_tokens SET state = ?2, rotated_at = ?3 WHERE token_hash = ?1",
                {text(hash), text(state), integer(rotatedAt)});
}

// Changes only the family's tokens that are currently in the from state and leaves their
// rotated_at as it was. Tokens in other states are not touched.
void AccountDatabase::moveFamilyTokens(const std::string& familyId, const std::string& from, const std::string& to) {
    db_.execute("UPDATE refresh_tokens SET state = ?3 WHERE family_id = ?1 AND state = ?2",
                {text(familyId), text(from), text(to)});
}

// Replacing the row drops any earlier code for the user and starts attempts at 0 again, so a fresh
// code does not inherit the old one's failed tries.
void AccountDatabase::putCode(const std::string& userId, const std::string& hash, int64_t expiresAt) {
    db_.execute("INSERT OR REPLACE INTO verification_codes (user_id, code_hash, expires_at, attempts) "
                "VALUES (?1, ?2, ?3, 0)",
                {text(userId), text(hash), integer(expiresAt)});
}

// An expired code is returned like any other; the caller compares expiresAt and attempts with its
// own limits.
std::optional<AccountDatabase::Code> AccountDatabase::code(const std::string& userId) {
    auto statement = db_.prepare("SELECT code_hash, expires_at, attempts FROM verification_codes WHERE user_id = ?1");
    statement.bind(1, text(userId));
    if (!statement.step()) return std::nullopt;
    return Code{statement.columnText(0).value_or(""), statement.columnInt64(1), statement.columnInt(2)};
}

void AccountDatabase::setCodeAttempts(const std::string& userId, int attempts) {
    db_.execute("UPDATE verification_codes SET attempts = ?2 WHERE user_id = ?1", {text(userId), integer(attempts)});
}

void AccountDatabase::deleteCode(const std::string& userId) {
    db_.execute("DELETE FROM verification_codes WHERE user_id = ?1", {text(userId)});
}

// An unknown family and a family with an empty device name both give an empty string.
std::string AccountDatabase::familyDeviceName(const std::string& familyId) {
    auto statement = db_.prepare("SELECT device_name FROM families WHERE id = ?1");
    statement.bind(1, text(familyId));
    if (!statement.step()) return {};
    return statement.columnText(0).value_or("");
}

// An empty optional means that no device has been bound to the family, or that the family does not
// exist.
std::optional<std::string> AccountDatabase::familyDevice(const std::string& familyId) {
    auto statement = db_.prepare("SELECT device_id FROM family_devices WHERE family_id = ?1");
    statement.bind(1, text(familyId));
    if (!statement.step()) return std::nullopt;
    return statement.columnText(0);
}

// A plain INSERT, so binding a family a second time violates the primary key instead of moving it
// to another device.
void AccountDatabase::bindFamilyDevice(const std::string& familyId, const std::string& deviceId) {
    db_.execute("INSERT INTO family_devices (family_id, device_id) VALUES (?1, ?2)", {text(familyId), text(deviceId)});
}

// The user_id test is needed because device_id is unique only per user. If users A and B both
// signed in on device D, revoking D for A must leave B's families active.
void AccountDatabase::revokeFamiliesOfDevice(const std::string& userId, const std::string& deviceId) {
    db_.execute("UPDATE families SET revoked = 1 WHERE user_id = ?1 AND id IN "
                "(SELECT family_id FROM family_devices WHERE device_id = ?2)",
                {text(userId), text(deviceId)});
}

// The condition goes into the SQL as text, so it must be a fixed string whose ?1, ?2 line up with
// the bindings in order. Devices with equal assigned_at are ordered by rowid, which keeps the
// listing stable.
std::vector<AccountDatabase::Device> AccountDatabase::devicesWhere(const std::string& condition,
                                                                   const std::vector<SQLiteBinding>& bindings) {
    auto statement = db_.prepare(
        "SELECT id, user_id, device_id, device_name, device_type, assigned_at, last_seen_at FROM devices WHERE " +
        condition + " ORDER BY assigned_at, rowid");
    statement.bindAll(bindings);
    std::vector<Device> devices;
    while (statement.step()) {
        Device device;
        device.id = statement.columnText(0).value_or("");
        device.userId = statement.columnText(1).value_or("");
        device.deviceId = statement.columnText(2).value_or("");
        device.deviceName = statement.columnText(3).value_or("");
        device.deviceType = statement.columnText(4).value_or("");
        device.assignedAt = statement.columnInt64(5);
        device.lastSeenAt = statement.columnInt64(6);
        devices.push_back(std::move(device));
    }
    return devices;
}

// The pair is unique in the table, so there is at most one row and front() is not picking among
// several.
std::optional<AccountDatabase::Device> AccountDatabase::deviceByDeviceId(const std::string& userId,
                                                                         const std::string& deviceId) {
    auto found = devicesWhere("user_id = ?1 AND device_id = ?2", {text(userId), text(deviceId)});
    if (found.empty()) return std::nullopt;
    return found.front();
}

// Including the user in the condition makes another user's row id look like a missing device. The
// methods below that change or delete a device take the row id alone, so ownership has to be
// settled here first.
std::optional<AccountDatabase::Device> AccountDatabase::deviceById(const std::string& userId, const std::string& id) {
    auto found = devicesWhere("user_id = ?1 AND id = ?2", {text(userId), text(id)});
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::vector<AccountDatabase::Device> AccountDatabase::devicesOf(const std::string& userId) {
    return devicesWhere("user_id = ?1", {text(userId)});
}

void AccountDatabase::insertDevice(const Device& device) {
    db_.execute("INSERT INTO devices (id, user_id, device_id, device_name, device_type, assigned_at, last_seen_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                {text(device.id), text(device.userId), text(device.deviceId), text(device.deviceName),
                 text(device.deviceType), integer(device.assignedAt), integer(device.lastSeenAt)});
}

void AccountDatabase::touchDevice(const std::string& id, int64_t now) {
    db_.execute("UPDATE devices SET last_seen_at = ?2 WHERE id = ?1", {text(id), integer(now)});
}

void AccountDatabase::renameDevice(const std::string& id, const std::string& name) {
    db_.execute("UPDATE devices SET device_name = ?2 WHERE id = ?1", {text(id), text(name)});
}

// Removes only the devices row. Families bound to that device stay active until
// revokeFamiliesOfDevice is called, which works before or after the deletion because it reads
// family_devices.
void AccountDatabase::deleteDevice(const std::string& id) { db_.execute("DELETE FROM devices WHERE id = ?1", {text(id)}); }

// Returns the stored handle, or creates one on first use; make runs only when the user has none
// yet, so the handle stays the same across later calls. The lookup and the insert are separate
// statements, so run this inside transaction() if another connection may write. The user row must
// already exist for the insert to pass its foreign key.
std::string AccountDatabase::userHandle(const std::string& userId, const std::function<std::string()>& make) {
    auto statement = db_.prepare("SELECT user_handle FROM passkey_users WHERE user_id = ?1");
    statement.bind(1, text(userId));
    if (statement.step()) return statement.columnText(0).value_or("");
    std::string handle = make();
    db_.execute("INSERT INTO passkey_users (user_id, user_handle) VALUES (?1, ?2)", {text(userId), text(handle)});
    return handle;
}

std::optional<std::string> AccountDatabase::userByHandle(const std::string& handle) {
    auto statement = db_.prepare("SELECT user_id FROM passkey_users WHERE user_handle = ?1");
    statement.bind(1, text(handle));
    if (!statement.step()) return std::nullopt;
    return statement.columnText(0);
}

// Works like devicesWhere, with the same rule that the condition is fixed text and values arrive
// through the bindings.
std::vector<AccountDatabase::Passkey> AccountDatabase::passkeysWhere(const std::string& condition,
                                                                     const std::vector<SQLiteBinding>& bindings) {
    auto statement = db_.prepare(
        "SELECT id, user_id, credential_id, public_key, sign_count, user_handle, device_name, transports, backed_up, "
        "created_at, last_used_at FROM passkeys WHERE " +
        condition + " ORDER BY created_at, rowid");
    statement.bindAll(bindings);
    std::vector<Passkey> passkeys;
    while (statement.step()) {
        Passkey passkey;
        passkey.id = statement.columnText(0).value_or("");
        passkey.userId = statement.columnText(1).value_or("");
        passkey.credentialId = statement.columnText(2).value_or("");
        passkey.publicKey = statement.columnText(3).value_or("");
        passkey.signCount = statement.columnInt64(4);
        passkey.userHandle = statement.columnText(5).value_or("");
        // Kept as an optional, so a passkey without a name stays distinct from one with an empty
        // name.
        passkey.deviceName = statement.columnText(6);
        passkey.transports = statement.columnText(7).value_or("[]");
        passkey.backedUp = statement.columnInt(8) != 0;
        passkey.createdAt = statement.columnInt64(9);
        passkey.lastUsedAt = statement.columnInt64(10);
        passkeys.push_back(std::move(passkey));
    }
    return passkeys;
}

std::optional<AccountDatabase::Passkey> AccountDatabase::passkeyByCredential(const std::string& credentialId) {
    auto found = passkeysWhere("credential_id = ?1", {text(credentialId)});
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<AccountDatabase::Passkey> AccountDatabase::passkeyById(const std::string& userId, const std::string& id) {
    auto found = passkeysWhere("user_id = ?1 AND id = ?2", {text(userId), text(id)});
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::vector<AccountDatabase::Passkey> AccountDatabase::passkeysOf(const std::string& userId) {
    return passkeysWhere("user_id = ?1", {text(userId)});
}

// A missing device name is written as SQL NULL, which passkeysWhere reads back as an empty
// optional.
void AccountDatabase::insertPasskey(const Passkey& p) {
    db_.execute("INSERT INTO passkeys (id, user_id, credential_id, public_key, sign_count, user_handle, device_name, "
                "transports, backed_up, created_at, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                {text(p.id), text(p.userId), text(p.credentialId), text(p.publicKey), integer(p.signCount),
                 text(p.userHandle), p.deviceName ? text(*p.deviceName) : SQLiteBinding::null(), text(p.transports),
                 integer(p.backedUp), integer(p.createdAt), integer(p.lastUsedAt)});
}

// Stores the given counter without comparing it to the old one; any check against the previous
// signCount has to come before this call.
void AccountDatabase::recordPasskeyUse(const std::string& id, int64_t signCount, int64_t now) {
    db_.execute("UPDATE passkeys SET sign_count = ?2, last_used_at = ?3 WHERE id = ?1",
                {text(id), integer(signCount), integer(now)});
}

void AccountDatabase::renamePasskey(const std::string& id, const std::string& name) {
    db_.execute("UPDATE passkeys SET device_name = ?2 WHERE id = ?1", {text(id), text(name)});
}

// The passkey_users row remains, so a user who deletes their last passkey and adds another later
// gets the same handle from userHandle.
void AccountDatabase::deletePasskey(const std::string& id) {
    db_.execute("DELETE FROM passkeys WHERE id = ?1", {text(id)});
}

// Unlike putCode, this leaves earlier tokens in place, so one user can hold several unexpired
// reset tokens at once.
void AccountDatabase::putResetToken(const std::string& hash, const std::string& userId, int64_t expiresAt) {
    db_.execute("INSERT INTO reset_tokens (token_hash, user_id, expires_at) VALUES (?1, ?2, ?3)",
                {text(hash), text(userId), integer(expiresAt)});
}

// Used and expired tokens are returned too, so finding a row does not mean the token may be spent;
// the caller checks used and expiresAt.
std::optional<AccountDatabase::ResetToken> AccountDatabase::resetToken(const std::string& hash) {
    auto statement = db_.prepare("SELECT user_id, expires_at, used FROM reset_tokens WHERE token_hash = ?1");
    statement.bind(1, text(hash));
    if (!statement.step()) return std::nullopt;
    return ResetToken{statement.columnText(0).value_or(""), statement.columnInt64(1), statement.columnInt(2) != 0};
}

// The row is flagged rather than deleted, so a second attempt with the same token finds used set
// instead of looking like an unknown token.
void AccountDatabase::markResetTokenUsed(const std::string& hash) {
    db_.execute("UPDATE reset_tokens SET used = 1 WHERE token_hash = ?1", {text(hash)});
}

}  // namespace ferrow::devbackend
