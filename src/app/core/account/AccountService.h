#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/account/AuthRegion.h"
#include "app/core/account/AuthState.h"
#include "app/core/account/BackendConnectionState.h"
#include "app/core/account/BackendEndpoint.h"
#include "app/core/account/UserAccount.h"
#include "app/core/devices/PasskeyInfo.h"
#include "app/core/devices/PasskeyLoginBeginResponse.h"
#include "app/core/foundation/Clock.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "platform/Logger.h"

class QNetworkAccessManager;

namespace ferrow::app {

struct AuthResponse;
class Localizer;
class PasskeyCoordinator;
class Preferences;
class Scheduler;
class SecretStore;
class SecretStoreWorker;
class SessionManager;
class SessionRestorer;
class SharedCompletion;

// The application's client of the backend's account API and the owner of
// everything it knows about the signed-in user: the access token (memory
// only), the refresh token (memory and the secret store, service
// "quenmark.Tolvane2.auth"), the cached account record (preference
// "cachedUserAccount"), the authentication and connection states, and the
// session state it keeps in step.
//
// At creation it restores the session by itself: offline first from the
// cached record, checked afterwards by a background refresh; a missing
// network or an unreadable store degrades the connection and retries (10
// times, 1 s doubling to 60 s, plus up to half again of random jitter); only
// a missing or rejected refresh token signs the user out. SessionRestorer
// runs all of that.
//
// Every way a session ends (sign-out, deletion, a rejected token, the
// developer reset) goes through one routine: it cancels the background
// refresh and the retry, stops any refresh under way from applying its
// result, clears both tokens, deletes both stored token items and the
// cached record, and announces authSessionEnding(). Main thread; the secret
// store is called on a worker thread. Log lines never hold tokens,
// passwords, codes or whole e-mail addresses. Every request is bounded: an
// answer over 4 MiB, or one still arriving after `resourceTimeout` on the
// scheduler, fails like a lost connection.
class AccountService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* keychainServiceName = "quenmark.Tolvane2.auth";
    static constexpr const char* refreshTokenKey = "refreshToken";
    static constexpr const char* pendingRefreshTokenKey = "pendingRefreshToken";
    static constexpr const char* cachedUserKey = "cachedUserAccount";
    static constexpr int maxRetryAttempts = 10;
    static constexpr double maxRetryDelay = 60.0;
    // While the realtime connection keeps the state degraded, the backend is
    // checked this often: the realtime client's longest back-off.
    static constexpr std::chrono::seconds backendCheckInterval{60};

    struct Options {
        BackendEndpoint endpoint;
        // Without any progress for this long a request fails.
        std::chrono::milliseconds requestTimeout{60000};
        // The longest a whole request may take.
        Clock::Duration resourceTimeout{60000};
        // Milliseconds since 1970, for token expiry (default: the system clock).
        std::function<qint64()> currentMSecsSinceEpoch;
        // The retry jitter, uniform in [0, 0.5] (default: random).
        std::function<double()> jitter;
        // The "device_name" of a sign-in (default: the host name, "Linux" without one).
        QString deviceName;
        // Start the session restore at creation.
        bool restoreAtStart = true;
    };

    AccountService(Options options, SecretStore& store, Preferences& preferences, Scheduler& scheduler,
                   const Localizer& localizer, SessionManager& session, platform::Logger logger,
                   QObject* parent = nullptr);
    ~AccountService() override;

    const AuthState& authState() const { return authState_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& error() const { return error_; }
    bool isSessionRestoreComplete() const { return isSessionRestoreComplete_; }
    const BackendConnectionState& backendConnectionState() const { return connection_; }
    bool hasAccessToken() const { return jwt_.has_value(); }
    bool hasRefreshToken() const { return refreshToken_.has_value(); }
    // The access token's expiry (Unix seconds), for the developer screen.
    std::optional<qint64> accessTokenExpiry() const;
    int sessionRestoreRetryAttempts() const;
    bool hasScheduledRetry() const;

    // Tokens.
    // An access token good for at least another minute, refreshing first when
    // needed. Without a refresh token a held token is given only while it has
    // not expired; otherwise notAuthenticated.
    Task<QString> validAccessToken();
    // One refresh exchange at a time: callers that arrive while one runs share it.
    Task<void> refreshAccessToken();
    static std::optional<qint64> jwtExpiration(const QString& token);

    // Sign-in and account operations.
    Task<void> registerAccount(QString email, QString password, AuthRegion region, bool marketingOptIn);
    // Discards the new tokens (memory and store) when the account record cannot be fetched.
    Task<void> login(QString email, QString password);
    // Signs out locally even when the backend cannot be told.
    Task<void> logout();
    Task<void> deleteAccount();
    Task<void> forgotPassword(QString email);
    Task<void> resetPassword(QString token, QString newPassword);
    Task<void> resendVerificationEmail();
    Task<void> verifyEmail(QString code);
    Task<void> updateMarketingPreference(bool optIn);
    Task<void> fetchCurrentUser();
    Task<void> openSession(AuthResponse reply);
    // The developer reset.
    void clearAuthData(bool tokens, bool cache);

    // Passkeys. The ceremonies run through `coordinator`, which must outlive
    // this service; without one they fail with PasskeyError::noCredential.
    void setPasskeyCoordinator(PasskeyCoordinator* coordinator) { passkeys_ = coordinator; }
    // Registers a passkey of this computer for the signed-in account, listed
    // under `deviceName` (default: the sign-in's device name).
    Task<PasskeyInfo> registerPasskey(std::optional<QString> deviceName = std::nullopt);
    // Signs in with a passkey; a session whose account record cannot be
    // fetched is discarded, tokens included (memory and store).
    Task<void> loginWithPasskey(std::optional<QString> email = std::nullopt);
    Task<PasskeyLoginBeginResponse> beginPasskeyLogin(std::optional<QString> email);
    // The five base64url texts of the assertion, in this order.
    Task<void> completePasskeyLogin(QString credentialId, QString clientDataJSON, QString authenticatorData,
                                    QString signature, QString userHandle);
    // An id travels percent-encoded as one path segment; an empty one fails
    // with std::invalid_argument and sends nothing.
    Task<PasskeyInfo> renamePasskey(QString id, QString name);
    Task<void> deletePasskey(QString id);
    static QString passkeyPath(const QString& id);
    void clearError();

    // Session restore. With `askUnlock`, a store that cannot be read is
    // asked to unlock (the desktop's prompt) while the restore goes on
    // without it, a cached user signed in at once: at launch and when the
    // user retries, never on the scheduled retries.
    Task<void> restoreSession(bool askUnlock = false);
    Task<void> retrySessionRestore();
    // Asks the store to unlock and, once it is, restores the session again.
    // Returns at once; isUnlockingKeyring() while the prompt is open.
    void unlockKeyring();
    bool isUnlockingKeyring() const;

    // This session's refresh token could not be stored (the keyring locked,
    // missing, its prompt declined): it lives in memory only, and the next
    // start is signed out. Cleared once it is stored, and when the session ends.
    bool isSessionUnsaved() const { return sessionUnsaved_; }
    bool isSavingSession() const { return savingSession_; }
    // The user asks again: the keyring is asked for (its prompt, once) and
    // the refresh token stored. Nothing without an unsaved session.
    Task<void> saveSessionAgain();

    // Backend requests: JSON to and from `endpoint.baseUrl` + path, with the
    // access token when authenticated; a 401 there refreshes once and sends
    // the request once more, and a second 401 is mapped like any other
    // failure. The reply body of a status below 400; throws AuthError (or
    // shared::DecodingError from callers that decode).
    Task<QByteArray> authenticatedGet(QString path);
    Task<QByteArray> post(QString path, QJsonObject body, bool authenticated);
    Task<QByteArray> authenticatedPatch(QString path, QJsonObject body);
    Task<QByteArray> authenticatedDelete(QString path);

    std::optional<UserAccount> loadCachedUser() const;

    // What the realtime connection learns of the backend while signed in: an
    // attempt to connect that failed (not by authentication) means it cannot
    // be reached, which the connection state says (degraded, networkError)
    // until a connection is made again, or until the backend answers one of
    // the checks made every `backendCheckInterval` meanwhile (a GET of the
    // account: any answer below 500 counts, whatever the token). That answer
    // brings the state back online and emits backendReachedAgain(), on
    // which a realtime client that gave up connects again.
    void reportBackendUnreachable();
    void reportBackendReached();
    bool hasScheduledBackendCheck() const { return backendCheck_.isPending(); }

signals:
    void authStateChanged();
    void isLoadingChanged();
    void errorChanged();
    void isSessionRestoreCompleteChanged();
    void backendConnectionStateChanged();
    void tokensChanged();
    void sessionRestoreRetryAttemptsChanged();
    void isUnlockingKeyringChanged();
    void sessionUnsavedChanged();
    void isSavingSessionChanged();
    // A session with fresh tokens has just been established.
    void authSessionReady();
    // The session is ending; realtime work must stop.
    void authSessionEnding();
    // A check found the backend answering again while the realtime
    // connection kept the state degraded; the state is online again.
    void backendReachedAgain();

private:
    friend class SessionRestorer;
    enum class TokenRead { found, notFound, failed };
    struct StoredToken {
        TokenRead status = TokenRead::notFound;
        QString token;
        QString error;
    };
    enum class SessionEnd { signOut, rejected };

    Task<QByteArray> send(QByteArray verb, QString path, std::optional<QJsonObject> body, bool authenticated);
    Task<void> performTokenRefresh(QString spent);
    Task<bool> saveToKeychain(QString value, QString key);
    // Stores the session's refresh token; whether it was stored shows in isSessionUnsaved().
    Task<bool> keepRefreshToken(QString token);
    void setSessionUnsaved(bool unsaved);
    Task<StoredToken> readFromKeychain(QString key);
    // Queued on the store; nobody waits for it.
    void removePendingTokenLater();
    // A new session replaces whatever was under way for the previous one.
    void beginSession(const QString& jwt, const std::optional<QString>& refreshToken);
    // Forgets the tokens in memory and in the store, leaving the rest.
    void discardTokens();
    void endSession(SessionEnd how);
    void scheduleBackendCheck();
    Task<void> checkBackend();
    // Online again after a sign-in or a registration, with `logLine` when it was not.
    void setBackOnline(const char* logLine);
    void syncSessionManager();
    void cacheUser(const UserAccount& user);
    QString describe(std::exception_ptr error) const;
    double nowSeconds() const;
    QDateTime now() const;

    void setAuthState(AuthState state);
    void setIsLoading(bool loading);
    void setError(std::optional<QString> error);
    void setIsSessionRestoreComplete(bool complete);
    void setConnection(BackendConnectionState state);
    void setJwt(std::optional<QString> jwt);
    void setRefreshToken(std::optional<QString> token);

    Options options_;
    Preferences& preferences_;
    Scheduler& scheduler_;
    const Localizer& localizer_;
    SessionManager& session_;
    platform::Logger logger_;
    platform::Logger errorLogger_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<SecretStoreWorker> store_;
    PasskeyCoordinator* passkeys_ = nullptr;

    AuthState authState_;
    bool isLoading_ = false;
    std::optional<QString> error_;
    bool isSessionRestoreComplete_ = false;
    BackendConnectionState connection_;
    std::optional<QString> jwt_;
    std::optional<QString> refreshToken_;
    std::shared_ptr<SharedCompletion> refreshTask_;
    std::unique_ptr<SessionRestorer> restorer_;
    bool sessionUnsaved_ = false;
    // The connection state is degraded because the realtime connection failed.
    bool degradedByRealtime_ = false;
    // The next check of the backend while degradedByRealtime_.
    ScheduledTask backendCheck_;
    bool savingSession_ = false;
    // Moves on whenever a session ends or a new one begins: work started
    // before that finds a different value when it resumes and drops its result.
    uint64_t epoch_ = 0;

    // Last: destroyed first, while what its frames use still exists.
    TaskScope tasks_;
};

}  // namespace ferrow::app
