/*
 * Signs the user in and out at the backend, keeps the session's tokens in memory and in the secret
 * store, and sends the account and passkey requests. Those requests go through send, which
 * attaches the access token and answers a first 401 with a refresh. Sign-in replies pass through
 * openSession and beginSession, sign-outs through endSession and discardTokens. The shared epoch_
 * is raised whenever a session begins or its tokens are discarded; coroutines copy it before
 * waiting and compare it afterwards, so a late reply does not touch the next session. The auth
 * state must be set before syncSessionManager, which reads it.
 */
#include "app/core/account/AccountService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QSysInfo>
#include <cmath>
#include <random>

#include "app/core/account/AuthError.h"
#include "app/core/account/AuthResponse.h"
#include "app/core/account/HttpExchange.h"
#include "app/core/account/NetworkError.h"
#include "app/core/account/SessionManager.h"
#include "app/core/account/SessionRestorer.h"
#include "app/core/devices/PasskeyBase64Url.h"
#include "app/core/devices/PasskeyCoordinator.h"
#include "app/core/devices/PasskeyDeleteResponse.h"
#include "app/core/devices/PasskeyError.h"
#include "app/core/devices/PasskeyRegisterBeginResponse.h"
#include "app/core/devices/PasskeyRegisterCompleteResponse.h"
#include "app/core/devices/PasskeyRenameResponse.h"
#include "app/core/foundation/Delay.h"
#include "app/core/foundation/JsonReader.h"
#include "app/core/foundation/LogRedaction.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/SecretStoreWorker.h"
#include "app/core/foundation/SharedCompletion.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

namespace {

const QString refreshPath = QStringLiteral("/api/auth/refresh");
using Reason = BackendConnectionState::DegradedReason;

QString service() { return QString::fromLatin1(AccountService::keychainServiceName); }
QString refreshKey() { return QString::fromLatin1(AccountService::refreshTokenKey); }
QString pendingKey() { return QString::fromLatin1(AccountService::pendingRefreshTokenKey); }

// One generator per thread, seeded once. The distribution leaves out its upper bound, so that
// bound is the next double above 0.5, which lets 0.5 itself come out.
double randomJitter() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // The closed range [0, 0.5].
    std::uniform_real_distribution<double> distribution(0.0, std::nextafter(0.5, 1.0));
    return distribution(generator);
}

QString hostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

}  // namespace

// The defaults are filled in before the restorer is made, and the restore is spawned last, because
// it works on this object and must find the clock, the jitter and the device name in place.
AccountService::AccountService(Options options, SecretStore& store, Preferences& preferences, Scheduler& scheduler,
                               const Localizer& localizer, SessionManager& session, platform::Logger logger,
                               QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      preferences_(preferences),
      scheduler_(scheduler),
      localizer_(localizer),
      session_(session),
      logger_(std::move(logger)),
      errorLogger_(logger_.withCategory("AuthError")),
      network_(std::make_unique<QNetworkAccessManager>()),
      store_(std::make_unique<SecretStoreWorker>(store)) {
    if (!options_.currentMSecsSinceEpoch) options_.currentMSecsSinceEpoch = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!options_.jitter) options_.jitter = randomJitter;
    if (options_.deviceName.isEmpty()) options_.deviceName = hostName();
    restorer_ = std::make_unique<SessionRestorer>(*this);
    if (options_.restoreAtStart) tasks_.spawn(restorer_->initialRestore());
}

// The timer's callback holds a bare this, so a check still scheduled must be cancelled before the
// members go.
AccountService::~AccountService() {
    restorer_->cancel();
    backendCheck_.cancel();
}

// ---- observable state

void AccountService::setAuthState(AuthState state) {
    if (state == authState_) return;
    authState_ = std::move(state);
    emit authStateChanged();
}

void AccountService::setIsLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void AccountService::setError(std::optional<QString> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

void AccountService::clearError() { setError(std::nullopt); }

void AccountService::setIsSessionRestoreComplete(bool complete) {
    if (complete == isSessionRestoreComplete_) return;
    isSessionRestoreComplete_ = complete;
    emit isSessionRestoreCompleteChanged();
}

void AccountService::setConnection(BackendConnectionState state) {
    // Equal states (dates ignored) are stored without a notification.
    const bool changed = !(state == connection_);
    // A real change of state ends the realtime connection's claim and its timer, so whoever sets a
    // degraded state for that reason must raise degradedByRealtime_ after this call, not before.
    if (changed) {
        degradedByRealtime_ = false;
        backendCheck_.cancel();
    }
    connection_ = std::move(state);
    if (changed) emit backendConnectionStateChanged();
}

void AccountService::setJwt(std::optional<QString> jwt) {
    if (jwt == jwt_) return;
    jwt_ = std::move(jwt);
    emit tokensChanged();
}

void AccountService::setRefreshToken(std::optional<QString> token) {
    if (token == refreshToken_) return;
    refreshToken_ = std::move(token);
    emit tokensChanged();
}

double AccountService::nowSeconds() const { return static_cast<double>(options_.currentMSecsSinceEpoch()) / 1000.0; }

QDateTime AccountService::now() const {
    return QDateTime::fromMSecsSinceEpoch(options_.currentMSecsSinceEpoch(), Qt::UTC);
}

int AccountService::sessionRestoreRetryAttempts() const { return restorer_->retryAttempts(); }

bool AccountService::hasScheduledRetry() const { return restorer_->hasScheduledRetry(); }

Task<void> AccountService::restoreSession(bool askUnlock) { return restorer_->restoreSession(askUnlock); }

Task<void> AccountService::retrySessionRestore() { return restorer_->retrySessionRestore(); }

void AccountService::unlockKeyring() { restorer_->askToUnlock(); }

bool AccountService::isUnlockingKeyring() const { return restorer_->isUnlocking(); }

std::optional<qint64> AccountService::accessTokenExpiry() const {
    if (!jwt_) return std::nullopt;
    return jwtExpiration(*jwt_);
}

void AccountService::reportBackendUnreachable() {
    if (connection_.kind != BackendConnectionState::Kind::online || !authState_.isSignedIn()) return;
    logger_.info("Backend unreachable (the realtime connection fails) - offline");
    setConnection(BackendConnectionState::degraded(Reason::networkError, now()));
    // Raised after setConnection, which has just cleared it; it marks this outage as one that
    // reportBackendReached or checkBackend may end.
    degradedByRealtime_ = true;
    scheduleBackendCheck();
}

void AccountService::reportBackendReached() {
    if (!degradedByRealtime_) return;
    logger_.info("Backend reached again (the realtime connection is made) - back online");
    setConnection(BackendConnectionState::online());
}

// Holds at most one waiting check, as an earlier one is cancelled first. The flag is looked at
// again when the timer fires, and a failed check schedules the next, so the checks go on at
// backendCheckInterval until the connection state changes.
void AccountService::scheduleBackendCheck() {
    backendCheck_.cancel();
    backendCheck_ = scheduler_.schedule(std::chrono::duration_cast<Clock::Duration>(backendCheckInterval), [this] {
        if (degradedByRealtime_) tasks_.spawn(checkBackend());
    });
}

Task<void> AccountService::checkBackend() {
    const uint64_t epoch = epoch_;
    QNetworkRequest request(options_.endpoint.url(QStringLiteral("/api/auth/me")));
    request.setSslConfiguration(options_.endpoint.ssl);
    // The token held, never a refresh: a rejected token is an answer too.
    if (jwt_) request.setRawHeader("Authorization", "Bearer " + jwt_->toUtf8());
    const HttpResult result = co_await HttpExchange(*network_, scheduler_, request, "GET", QByteArray(),
                                                    {options_.requestTimeout, options_.resourceTimeout});
    // Settled meanwhile: a connection made, the session ended or replaced.
    if (epoch != epoch_ || !degradedByRealtime_) co_return;
    // Any status below 500 proves that the backend is there: a 401 brings the connection back
    // online, a 503 or no answer at all does not.
    if (result.answered() && result.status < 500) {
        logger_.info("Backend answers again (HTTP %d) - back online", result.status);
        setConnection(BackendConnectionState::online());
        emit backendReachedAgain();
        co_return;
    }
    const QString why = result.answered() ? QStringLiteral("HTTP %1").arg(result.status) : result.errorText;
    logger_.info("Backend still unreachable: %s", qPrintable(why));
    scheduleBackendCheck();
}

// ---- cached record and session state

std::optional<UserAccount> AccountService::loadCachedUser() const {
    const QJsonValue value = preferences_.value(QString::fromLatin1(cachedUserKey));
    if (value.isUndefined()) return std::nullopt;
    try {
        if (!value.isObject()) throw shared::DecodingError::typeMismatch({}, "an object", "another JSON value");
        return UserAccount::decode(value.toObject());
    } catch (const shared::DecodingError& error) {
        logger_.error("[SessionRestore] Failed to decode cached user (likely model change): %s", error.what());
        return std::nullopt;
    }
}

void AccountService::cacheUser(const UserAccount& user) {
    preferences_.setObject(QString::fromLatin1(cachedUserKey), user.toJson());
}

// Derives the session manager's state from authState_ and connection_, so the order of the setters
// around this call matters. The signedIn branch reads the user record and needs it present. Signed
// out while online means no session; signed out while not online keeps the address, taken from the
// session manager or else from the cached record, and becomes none only when neither has one.
void AccountService::syncSessionManager() {
    switch (authState_.kind) {
        case AuthState::Kind::signedIn: session_.transitionToActive(*authState_.user); return;
        case AuthState::Kind::unknown: session_.transitionToUnknown(); return;
        case AuthState::Kind::signedOut: break;
    }
    if (connection_.kind == BackendConnectionState::Kind::online) {
        session_.transitionToNone();
        return;
    }
    std::optional<QString> email = session_.currentEmail();
    if (!email) {
        if (std::optional<UserAccount> cached = loadCachedUser()) email = cached->email;
    }
    if (email) {
        session_.transitionToOffline(*email);
    } else {
        session_.transitionToNone();
    }
}

QString AccountService::describe(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.localizedDescription(localizer_);
    } catch (const NetworkError& e) {
        return e.errorDescription();
    } catch (const shared::DecodingError& e) {
        return QString::fromStdString(e.description());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// ---- secret store

Task<bool> AccountService::saveToKeychain(QString value, QString key) {
    // The store replaces an item atomically: the old value stays until the new one is in.
    SecretResult result = co_await store_->write(service(), key, value.toUtf8());
    // For a write, isFound means stored. The second try comes 100 ms after the first and is the
    // last; what a lost item means is left to the caller.
    if (result.isFound()) co_return true;
    logger_.error("Keychain save failed for %s (status: %s), retrying...", qPrintable(key), qPrintable(result.error));
    co_await Delay(scheduler_, std::chrono::milliseconds(100));
    result = co_await store_->write(service(), key, value.toUtf8());
    if (result.isFound()) co_return true;
    logger_.error("Keychain save failed for %s after retry: %s", qPrintable(key), qPrintable(result.error));
    co_return false;
}

// Writes the refresh token and records in sessionUnsaved_ whether that worked. When the session
// changed during the write, the flag is left alone, since beginSession or discardTokens has
// already reset it.
Task<bool> AccountService::keepRefreshToken(QString token) {
    const uint64_t epoch = epoch_;
    const bool saved = co_await saveToKeychain(token, refreshKey());
    // Not this session's any more: the next one says for itself.
    if (epoch != epoch_) co_return saved;
    if (!saved) logger_.error("[Keychain] The session is kept in memory only: the next start is signed out");
    setSessionUnsaved(!saved);
    co_return saved;
}

void AccountService::setSessionUnsaved(bool unsaved) {
    if (unsaved == sessionUnsaved_) return;
    sessionUnsaved_ = unsaved;
    emit sessionUnsavedChanged();
}

// Runs once at a time, and only while a refresh token is held that was not stored. A failed unlock
// is logged but does not stop the attempt: the write that follows decides whether the session
// counts as stored.
Task<void> AccountService::saveSessionAgain() {
    if (!sessionUnsaved_ || savingSession_ || !refreshToken_) co_return;
    savingSession_ = true;
    emit isSavingSessionChanged();
    const uint64_t epoch = epoch_;
    logger_.info("[Keychain] Asking for the keyring to keep the session");
    const SecretResult asked = co_await store_->unlock();
    if (asked.status == SecretResult::Status::failed) {
        logger_.info("[Keychain] The keyring stays locked: %s", qPrintable(asked.error));
    }
    // The token is read again after the wait, since a refresh during the unlock may have replaced
    // it; after a change of session nothing is written.
    if (epoch == epoch_ && refreshToken_) {
        if (co_await keepRefreshToken(*refreshToken_)) logger_.info("[Keychain] Session stored");
    }
    savingSession_ = false;
    emit isSavingSessionChanged();
}

void AccountService::removePendingTokenLater() { store_->removeLater(service(), pendingKey()); }

// Keeps a missing item apart from one that could not be read, so the caller can tell the absence
// of a token from a failing store. An item whose bytes are not valid UTF-8 counts as failed, and
// its partly decoded text is cleared.
Task<AccountService::StoredToken> AccountService::readFromKeychain(QString key) {
    const SecretResult result = co_await store_->read(service(), key);
    StoredToken stored;
    switch (result.status) {
        case SecretResult::Status::notFound: stored.status = TokenRead::notFound; co_return stored;
        case SecretResult::Status::failed:
            stored.status = TokenRead::failed;
            stored.error = result.error;
            logger_.error("[Keychain] Read error for %s: %s", qPrintable(key), qPrintable(result.error));
            co_return stored;
        case SecretResult::Status::found: break;
    }
    // Stateless makes a sequence cut off at the end an error instead of input held back for a next
    // call. The decoding happens as the text is assigned, so hasError is read after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    stored.token = decoder.decode(result.data);
    if (decoder.hasError()) {
        logger_.error("[Keychain] Read succeeded but data decode failed for %s", qPrintable(key));
        stored.status = TokenRead::failed;
        stored.error = QStringLiteral("the stored item is not UTF-8 text");
        stored.token.clear();
        co_return stored;
    }
    stored.status = TokenRead::found;
    co_return stored;
}

// ---- tokens

std::optional<qint64> AccountService::jwtExpiration(const QString& token) {
    // Reads the exp claim without checking the signature. Three non-empty pieces are required;
    // since empty ones are skipped, a token with an empty signature has only two and gives
    // nothing.
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 3) return std::nullopt;
    QByteArray payload = pieces[1].toLatin1();
    // The payload is base64url without padding, so its two special characters are mapped back and
    // the length is filled up to a multiple of four. A payload of 38 characters leaves a remainder
    // of 2 and gets two equals signs, making 40.
    payload.replace('-', '+').replace('_', '/');
    const qsizetype remainder = payload.size() % 4;
    if (remainder > 0) payload.append(QByteArray(4 - remainder, '='));
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue exp = document.object().value(QLatin1String("exp"));
    if (!exp.isDouble()) return std::nullopt;
    const double seconds = exp.toDouble();
    // Whole, finite seconds only: 1700000000.5 is refused. The limit lies just under the largest
    // qint64, about 9.22e18, because converting a double beyond that range is undefined behaviour.
    if (!std::isfinite(seconds) || std::trunc(seconds) != seconds || std::fabs(seconds) > 9.2e18) return std::nullopt;
    return static_cast<qint64>(seconds);
}

// Returns the held token while it has at least 60 seconds left and otherwise refreshes first. With
// an expiry of 1000, the held token is returned up to 940 and a refresh is due from then on. A
// token whose expiry cannot be read is also refreshed. A failure of the refresh goes to the
// caller.
Task<QString> AccountService::validAccessToken() {
    if (jwt_) {
        const std::optional<qint64> expiry = jwtExpiration(*jwt_);
        if (expiry && nowSeconds() <= static_cast<double>(*expiry) - 60) co_return *jwt_;
    }
    if (refreshToken_) {
        co_await refreshAccessToken();
        if (jwt_) co_return *jwt_;
        throw AuthError::notAuthenticated();
    }
    // Nothing to refresh with: a held token only while it has not expired.
    if (jwt_) {
        const std::optional<qint64> expiry = jwtExpiration(*jwt_);
        // The 60-second margin is dropped here: with an expiry of 1000 the token still serves at
        // 999 but not at 1000.
        if (expiry && nowSeconds() < static_cast<double>(*expiry)) co_return *jwt_;
    }
    throw AuthError::notAuthenticated();
}

// Callers that arrive while a refresh runs wait for that same one, so the refresh token is spent
// once and not by each of them. The refresh runs in tasks_ rather than inside the first caller,
// and its outcome is handed on through the SharedCompletion they wait for.
Task<void> AccountService::refreshAccessToken() {
    if (!refreshTask_) {
        if (!refreshToken_) throw AuthError::notAuthenticated();
        auto flight = std::make_shared<SharedCompletion>();
        refreshTask_ = flight;
        tasks_.spawn(performTokenRefresh(*refreshToken_), [this, flight](std::exception_ptr failure) {
            // Compared first, because beginSession or discardTokens may have dropped this flight
            // and a newer refresh may stand in its place, which must stay.
            if (refreshTask_ == flight) refreshTask_.reset();
            flight->complete(failure);
        });
    }
    std::shared_ptr<SharedCompletion> flight = refreshTask_;
    co_await SharedCompletion::wait(flight);
}

// Trades the refresh token for new tokens. With R1 spent and R2 received, R1 is first parked under
// the pending key, R2 is then written under the refresh key, and only after that is the parked R1
// removed; if R2 cannot be stored, or the request fails, this coroutine leaves R1 parked. The
// epoch is compared after each wait, so that a sign-out or a new sign-in in between is not
// overwritten.
Task<void> AccountService::performTokenRefresh(QString spent) {
    const uint64_t epoch = epoch_;
    // Parked, so a new token that cannot be stored still leaves one to recover with.
    co_await saveToKeychain(spent, pendingKey());
    if (epoch != epoch_) throw AuthError::notAuthenticated();
    const QJsonObject body{{"refresh_token", spent}};
    const QByteArray data = co_await post(refreshPath, body, false);
    const AuthResponse reply = AuthResponse::decode(data);
    // The session ended (or another began) meanwhile: the result is not ours to apply.
    if (epoch != epoch_) throw AuthError::notAuthenticated();
    setJwt(reply.jwt);
    // Without a new refresh token in the reply the held one stays in use and in the store, so the
    // parked copy is not needed.
    if (!reply.refreshToken) {
        removePendingTokenLater();
        co_return;
    }
    setRefreshToken(*reply.refreshToken);
    const bool saved = co_await keepRefreshToken(*reply.refreshToken);
    if (epoch != epoch_) co_return;
    if (saved) {
        removePendingTokenLater();
    } else {
        logger_.error("Failed to save new refresh token - pending token preserved for recovery");
    }
}

// ---- requests

Task<QByteArray> AccountService::authenticatedGet(QString path) {
    return send("GET", std::move(path), std::nullopt, true);
}

Task<QByteArray> AccountService::post(QString path, QJsonObject body, bool authenticated) {
    return send("POST", std::move(path), std::move(body), authenticated);
}

Task<QByteArray> AccountService::authenticatedPatch(QString path, QJsonObject body) {
    return send("PATCH", std::move(path), std::move(body), true);
}

Task<QByteArray> AccountService::authenticatedDelete(QString path) {
    return send("DELETE", std::move(path), std::nullopt, true);
}

// Carries the requests of the four wrappers above. A request without an answer throws a network
// error, a status below 400 gives back the body, and other statuses throw an AuthError built from
// status and body. A 401 on an authenticated request first leads to a refresh and a second pass;
// if that refresh throws, its failure leaves here instead.
Task<QByteArray> AccountService::send(QByteArray verb, QString path, std::optional<QJsonObject> body,
                                      bool authenticated) {
    const QByteArray data = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    // The refresh request is left out because its own 401 would otherwise make it wait for the
    // refresh it is part of.
    const bool mayRefresh = authenticated && !(verb == "POST" && path == refreshPath);
    // One refresh and one re-issue per call: a second 401 is an answer like any other.
    for (bool reissued = false;; reissued = true) {
        const QUrl url = options_.endpoint.url(path);
        if (!url.isValid()) throw std::invalid_argument("the backend URL and the path do not form a URL");
        QNetworkRequest request(url);
        request.setSslConfiguration(options_.endpoint.ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (authenticated && jwt_) request.setRawHeader("Authorization", "Bearer " + jwt_->toUtf8());
        const HttpResult result = co_await HttpExchange(*network_, scheduler_, request, verb, data,
                                                        {options_.requestTimeout, options_.resourceTimeout});
        if (!result.answered()) throw AuthError::networkError();
        if (result.status == 401 && mayRefresh && !reissued) {
            co_await refreshAccessToken();
            continue;
        }
        if (result.status < 400) co_return result.body;
        throw AuthError::from(result.status, result.body, errorLogger_);
    }
}

// ---- current user, session start and end

Task<void> AccountService::fetchCurrentUser() {
    // Needs an access token. On success the auth state, the session manager's user and the cached
    // record are replaced together; a failed request leaves all three untouched.
    if (!jwt_) throw AuthError::notAuthenticated();
    const uint64_t epoch = epoch_;
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QByteArray data = co_await authenticatedGet(QStringLiteral("/api/auth/me"));
        const UserAccount user = UserAccount::decode(JsonReader::object(data));
        // A token refresh inside the request does not raise the epoch, so this refuses only a
        // reply that arrives after the session ended or was replaced.
        if (epoch != epoch_) throw AuthError::notAuthenticated();
        setAuthState(AuthState::signedIn(user));
        syncSessionManager();
        cacheUser(user);
    } catch (...) {
        failure = std::current_exception();
    }
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

// Clears away what the former session left running before the new tokens are set. Raising the
// epoch makes its late replies fail their checks, and dropping refreshTask_ keeps the new session
// from waiting for a refresh of the old token. The auth state is not touched: it is set once the
// user record is there.
void AccountService::beginSession(const QString& jwt, const std::optional<QString>& refreshToken) {
    restorer_->cancel();
    restorer_->setRetryAttempts(0);
    ++epoch_;
    refreshTask_.reset();
    setJwt(jwt);
    setRefreshToken(refreshToken);
    setSessionUnsaved(false);
    // A token parked by an earlier session must not come back at the next start.
    removePendingTokenLater();
}

// Memory is cleared at once, while the removal of the two stored items is handed to the worker
// without waiting; openSession, logout and deleteAccount await its barrier afterwards.
void AccountService::discardTokens() {
    ++epoch_;
    refreshTask_.reset();
    setJwt(std::nullopt);
    setRefreshToken(std::nullopt);
    setSessionUnsaved(false);
    store_->removeLater(service(), refreshKey());
    store_->removeLater(service(), pendingKey());
}

// The cached record is removed before syncSessionManager, so while degraded the address can come
// only from the session manager. authSessionEnding is emitted last, when tokens and state are
// already those of a signed-out user.
void AccountService::endSession(SessionEnd how) {
    restorer_->cancel();
    restorer_->setRetryAttempts(0);
    discardTokens();
    preferences_.remove(QString::fromLatin1(cachedUserKey));
    setAuthState(AuthState::signedOut());
    // Before the connection state goes back to online: a session ended while
    // degraded stays offline with its address.
    syncSessionManager();
    if (how == SessionEnd::signOut) setConnection(BackendConnectionState::online());
    emit authSessionEnding();
}

void AccountService::clearAuthData(bool tokens, bool cache) {
    restorer_->cancel();
    if (tokens) discardTokens();
    if (cache) preferences_.remove(QString::fromLatin1(cachedUserKey));
    setAuthState(AuthState::signedOut());
    syncSessionManager();
    setError(std::nullopt);
    setIsSessionRestoreComplete(false);
    setConnection(BackendConnectionState::online());
    restorer_->setRetryAttempts(0);
    emit authSessionEnding();
    logger_.info("[Developer] Cleared auth data (tokens=%d, cache=%d) → .signedOut", tokens ? 1 : 0, cache ? 1 : 0);
}

// ---- registration and sign-in

Task<void> AccountService::registerAccount(QString email, QString password, AuthRegion region, bool marketingOptIn) {
    // The reply may carry the user record itself, so no separate fetch follows as it does in
    // openSession. Without a record the tokens are kept but the auth state is not changed here.
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QJsonObject body{{"email", email},
                               {"password", password},
                               {"region", region.rawValue()},
                               {"marketing_opt_in", marketingOptIn}};
        const QByteArray data = co_await post(QStringLiteral("/api/auth/register"), body, false);
        const AuthResponse reply = AuthResponse::decode(data);
        beginSession(reply.jwt, reply.refreshToken);
        // The result is not looked at: a token that cannot be stored still leaves a session in
        // memory, and keepRefreshToken has recorded that in sessionUnsaved_.
        if (reply.refreshToken) co_await keepRefreshToken(*reply.refreshToken);
        if (reply.user) {
            setAuthState(AuthState::signedIn(*reply.user));
            syncSessionManager();
            cacheUser(*reply.user);
        }
        setBackOnline("Registered - back online");
        logger_.info("Registered new user: %s", qPrintable(LogRedaction::email(email)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setError(describe(failure));
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

// Starts the session of a sign-in reply: tokens kept, the account fetched.
// Without the account record there is no session: the new tokens go from
// memory and store again and the fetch's failure is thrown.
Task<void> AccountService::openSession(AuthResponse reply) {
    beginSession(reply.jwt, reply.refreshToken);
    if (reply.refreshToken) co_await keepRefreshToken(*reply.refreshToken);
    std::exception_ptr fetchFailure;
    try {
        co_await fetchCurrentUser();
    } catch (...) {
        fetchFailure = std::current_exception();
    }
    // Handled outside the catch block because co_await is not allowed inside a handler. The
    // barrier comes before the rethrow, so the caller learns of the failure only after the worker
    // has dealt with the removals.
    if (fetchFailure) {
        discardTokens();
        co_await store_->barrier();
        std::rethrow_exception(fetchFailure);
    }
    setBackOnline("Signed in - back online");
}

void AccountService::setBackOnline(const char* logLine) {
    // The backend has just answered: whatever kept the connection degraded
    // (or offline) is over.
    if (connection_.kind == BackendConnectionState::Kind::online) return;
    setConnection(BackendConnectionState::online());
    logger_.info("%s", logLine);
}

// Sends the credentials as an unauthenticated request, so a 401 is the answer to them and not a
// reason to refresh. authSessionReady comes only after openSession has the user record. On a
// failure the error text is set before loading ends, and the exception still goes to the caller.
Task<void> AccountService::login(QString email, QString password) {
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QJsonObject body{{"email", email}, {"password", password}, {"device_name", options_.deviceName}};
        const QByteArray data = co_await post(QStringLiteral("/api/auth/login"), body, false);
        const AuthResponse reply = AuthResponse::decode(data);
        co_await openSession(reply);
        emit authSessionReady();
        logger_.info("Logged in user: %s", qPrintable(LogRedaction::email(email)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setError(describe(failure));
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

// ---- passkeys

namespace {

// A passkey reply that does not decode fails its call, with a log line.
template <typename Reply>
Reply decodePasskeyReply(const QByteArray& data, const platform::Logger& logger) {
    try {
        return Reply::decode(data);
    } catch (const shared::DecodingError& error) {
        logger.error("Failed to decode the passkey reply: %s", error.what());
        throw;
    }
}

}  // namespace

// The identifier becomes one path segment: a/b turns into a%2Fb, so its slash does not start
// another segment.
QString AccountService::passkeyPath(const QString& id) {
    return QStringLiteral("/api/auth/passkeys/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Runs in three steps: the backend gives the options, the coordinator makes the credential from
// them, and the backend completes the registration. A failure of any step throws and ends the run.
// Without a coordinator, or without an attestation object, noCredential is thrown before the
// completing request is sent.
Task<PasskeyInfo> AccountService::registerPasskey(std::optional<QString> deviceName) {
    const QByteArray begun = co_await post(QStringLiteral("/api/auth/passkey/register/begin"), QJsonObject(), true);
    const auto options = decodePasskeyReply<PasskeyRegisterBeginResponse>(begun, logger_);
    if (!passkeys_) throw PasskeyError::noCredential();
    const PasskeyRegistrationCredential credential = co_await passkeys_->performRegistration(options);
    if (!credential.rawAttestationObject) throw PasskeyError::noCredential();
    const QJsonObject body{{"credential_id", PasskeyBase64Url::encode(credential.credentialId)},
                           {"client_data_json", PasskeyBase64Url::encode(credential.rawClientDataJSON)},
                           {"attestation_object", PasskeyBase64Url::encode(*credential.rawAttestationObject)},
                           {"transports", QJsonArray{QStringLiteral("internal")}},
                           // The same name as a password sign-in sends.
                           {"device_name", deviceName.value_or(options_.deviceName)}};
    const QByteArray completed = co_await post(QStringLiteral("/api/auth/passkey/register/complete"), body, true);
    co_return decodePasskeyReply<PasskeyRegisterCompleteResponse>(completed, logger_).credential;
}

Task<PasskeyLoginBeginResponse> AccountService::beginPasskeyLogin(std::optional<QString> email) {
    QJsonObject body;
    if (email) body.insert(QStringLiteral("email"), *email);
    const QByteArray data = co_await post(QStringLiteral("/api/auth/passkey/login/begin"), body, false);
    co_return decodePasskeyReply<PasskeyLoginBeginResponse>(data, logger_);
}

// Like a password sign-in it ends in openSession, but it sets no error text itself; the failure
// goes to the caller, and AccountSectionsModel keeps the text for its own control.
Task<void> AccountService::loginWithPasskey(std::optional<QString> email) {
    const PasskeyLoginBeginResponse options = co_await beginPasskeyLogin(email);
    if (!passkeys_) throw PasskeyError::noCredential();
    const PasskeyAssertionCredential credential = co_await passkeys_->performAssertion(options);
    co_await completePasskeyLogin(PasskeyBase64Url::encode(credential.credentialId),
                                  PasskeyBase64Url::encode(credential.rawClientDataJSON),
                                  PasskeyBase64Url::encode(credential.rawAuthenticatorData),
                                  PasskeyBase64Url::encode(credential.signature),
                                  PasskeyBase64Url::encode(credential.userHandle));
}

Task<void> AccountService::completePasskeyLogin(QString credentialId, QString clientDataJSON, QString authenticatorData,
                                                QString signature, QString userHandle) {
    const QJsonObject body{{"credential_id", credentialId},
                           {"client_data_json", clientDataJSON},
                           {"authenticator_data", authenticatorData},
                           {"signature", signature},
                           {"user_handle", userHandle}};
    const QByteArray data = co_await post(QStringLiteral("/api/auth/passkey/login/complete"), body, false);
    const auto reply = decodePasskeyReply<AuthResponse>(data, logger_);
    co_await openSession(reply);
    emit authSessionReady();
    logger_.info("Logged in via passkey");
}

Task<PasskeyInfo> AccountService::renamePasskey(QString id, QString name) {
    // An empty identifier would leave the path without a last segment, naming no single passkey,
    // so it is refused before a request is made.
    if (id.isEmpty()) throw std::invalid_argument("The passkey has no identifier");
    const QJsonObject body{{"device_name", name}};
    const QByteArray data = co_await authenticatedPatch(passkeyPath(id), body);
    co_return decodePasskeyReply<PasskeyRenameResponse>(data, logger_).credential;
}

Task<void> AccountService::deletePasskey(QString id) {
    if (id.isEmpty()) throw std::invalid_argument("The passkey has no identifier");
    const QByteArray data = co_await authenticatedDelete(passkeyPath(id));
    decodePasskeyReply<PasskeyDeleteResponse>(data, logger_);
}

// ---- account maintenance

Task<void> AccountService::logout() {
    setIsLoading(true);
    restorer_->cancel();
    restorer_->setRetryAttempts(0);
    if (jwt_) {
        // A failed call is only logged, and the local session ends either way, so signing out also
        // works while the backend is down. The call comes first because endSession drops the token
        // it needs.
        try {
            co_await post(QStringLiteral("/api/auth/logout"), QJsonObject(), true);
        } catch (...) {
            logger_.error("Logout API call failed: %s", qPrintable(describe(std::current_exception())));
        }
    }
    endSession(SessionEnd::signOut);
    co_await store_->barrier();
    logger_.info("User logged out");
    setIsLoading(false);
}

Task<void> AccountService::deleteAccount() {
    if (!jwt_) throw AuthError::notAuthenticated();
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await authenticatedDelete(QStringLiteral("/api/auth/account"));
    } catch (...) {
        failure = std::current_exception();
    }
    // Unlike in logout, a failed request leaves the session as it was, since the deletion has not
    // been confirmed.
    if (failure) {
        setIsLoading(false);
        std::rethrow_exception(failure);
    }
    endSession(SessionEnd::signOut);
    co_await store_->barrier();
    logger_.info("Account deleted");
    setIsLoading(false);
}

// Needs no session. Unlike login it leaves the error text cleared on a failure and only throws, so
// showing the failure is up to the caller.
Task<void> AccountService::forgotPassword(QString email) {
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QJsonObject body{{"email", email}};
        co_await post(QStringLiteral("/api/auth/forgot-password"), body, false);
        logger_.info("Password reset requested for: %s", qPrintable(LogRedaction::email(email)));
    } catch (...) {
        failure = std::current_exception();
    }
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

Task<void> AccountService::resetPassword(QString token, QString newPassword) {
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QJsonObject body{{"token", token}, {"new_password", newPassword}};
        co_await post(QStringLiteral("/api/auth/reset-password"), body, false);
        logger_.info("Password reset completed");
    } catch (...) {
        failure = std::current_exception();
    }
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

Task<void> AccountService::resendVerificationEmail() {
    // Checked before loading is raised, so this early exit has no flag to lower. The text is set
    // as well as thrown, for listeners of errorChanged.
    if (!jwt_) {
        setError(AuthError::notAuthenticated().localizedDescription(localizer_));
        throw AuthError::notAuthenticated();
    }
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await post(QStringLiteral("/api/auth/send-verification"), QJsonObject(), true);
        logger_.info("Verification email sent");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setError(describe(failure));
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

Task<void> AccountService::verifyEmail(QString code) {
    if (!jwt_) {
        setError(AuthError::notAuthenticated().localizedDescription(localizer_));
        throw AuthError::notAuthenticated();
    }
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    try {
        const QJsonObject body{{"code", code}};
        co_await post(QStringLiteral("/api/auth/verify-email"), body, true);
        co_await fetchCurrentUser();
        logger_.info("Email verified successfully");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setError(describe(failure));
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
}

// Fetches the record again after the change, so the auth state and the cache follow what the
// backend now holds. A failed fetch throws although the patch went through.
Task<void> AccountService::updateMarketingPreference(bool optIn) {
    if (!jwt_) throw AuthError::notAuthenticated();
    const QJsonObject body{{"marketing_opt_in", optIn}};
    co_await authenticatedPatch(QStringLiteral("/api/auth/preferences"), body);
    co_await fetchCurrentUser();
    logger_.info("Marketing preference updated: optIn=%d", optIn ? 1 : 0);
}

}  // namespace ferrow::app
