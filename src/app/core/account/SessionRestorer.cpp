/*
 * Turns a stored refresh token back into a session through coroutines that work directly on the
 * account service's state. restoreSession() is the hub: launch, the user's retry, the scheduled
 * retry and an answered unlock prompt all enter through it, and it picks the cached, network,
 * pending-token or unreadable-store path. Code that resumes after a token read or a backend
 * request first compares the epoch taken at its start with the service's current one, and returns
 * if they differ. Failures go through classify(): a rejected main token leads to the pending token
 * or the end of the session, while a transient failure degrades the connection and schedules a
 * retry as long as attempts are left.
 */
#include "app/core/account/SessionRestorer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/account/AuthError.h"
#include "app/core/account/SessionManager.h"
#include "app/core/foundation/LogRedaction.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/SecretStoreWorker.h"

namespace ferrow::app {

namespace {

using Reason = BackendConnectionState::DegradedReason;

QString refreshItem() { return QString::fromLatin1(AccountService::refreshTokenKey); }
QString pendingItem() { return QString::fromLatin1(AccountService::pendingRefreshTokenKey); }

}  // namespace

SessionRestorer::SessionRestorer(AccountService& account) : account_(account) {}

// The scheduled retry's callback captures this, so it must be cancelled before the members go.
SessionRestorer::~SessionRestorer() { cancel(); }

void SessionRestorer::setRetryAttempts(int attempts) {
    // The signal goes out on a real change only, so a successful restore can reset the count to 0
    // each time without a needless notification.
    if (attempts == retryAttempts_) return;
    retryAttempts_ = attempts;
    emit account_.sessionRestoreRetryAttemptsChanged();
}

void SessionRestorer::cancel() {
    // The running coroutine holds its own shared pointer to this flag, so dropping ours does not
    // free it. A request under way is not interrupted; the run notices the flag at its next live()
    // check and then leaves the state alone.
    if (backgroundRefresh_) {
        backgroundRefresh_->cancelled = true;
        backgroundRefresh_.reset();
    }
    retryTask_.cancel();
    retryTask_ = ScheduledTask();
    // unlocking_ stays as it is, because the prompt itself is still open. Its answer then finds
    // both flags false and restores nothing, unless askToUnlock() has set the first one again in
    // the meantime.
    restoreWhenUnlocked_ = false;
    retryDue_ = false;
}

// Rethrows the stored exception so that its type can be matched. The pointer must not be null,
// which is why callers test for a failure first. Only a notAuthenticated kind or a sessionExpired
// code counts against the token itself.
SessionRestorer::FailureClass SessionRestorer::classify(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        if (e.kind() == AuthError::Kind::notAuthenticated) return FailureClass::rejected;
        if (e.code() == AuthErrorCode::sessionExpired) return FailureClass::rejected;
        // Any other AuthError says nothing final about the token, so callers keep the session and
        // try again later.
        return FailureClass::transient;
    } catch (...) {
        return FailureClass::foreign;
    }
}

void SessionRestorer::setUnlocking(bool unlocking) {
    if (unlocking == unlocking_) return;
    unlocking_ = unlocking;
    emit account_.isUnlockingKeyringChanged();
}

void SessionRestorer::askToUnlock() {
    // Set before the early return on purpose: when the user retries with a prompt open, cancel()
    // has just cleared the flag, and this sets it again so that the answer still restores.
    restoreWhenUnlocked_ = true;
    if (unlocking_) return;  // the open prompt's answer serves
    // Raised before the coroutine is spawned, so a second request made before it has run does not
    // open another prompt.
    setUnlocking(true);
    account_.tasks_.spawn(unlockThenRestore());
}

Task<void> SessionRestorer::unlockThenRestore() {
    account_.logger_.info("[Keychain] Asking for the keyring to be unlocked");
    const SecretResult unlocked = co_await account_.store_->unlock();
    setUnlocking(false);
    // Both flags are taken and cleared together before any further wait, so nothing is left over
    // for the next prompt.
    const bool restore = std::exchange(restoreWhenUnlocked_, false);
    const bool retryDue = std::exchange(retryDue_, false);
    if (unlocked.status == SecretResult::Status::failed) {
        account_.logger_.info("[Keychain] The keyring stays locked: %s", qPrintable(unlocked.error));
        // A refused prompt normally leaves the work to the retry still scheduled. If that retry
        // came due meanwhile, its callback only set retryDue_ and returned, so without this call
        // it would be lost.
        if (restore && retryDue) co_await restoreSession();
        co_return;
    }
    if (!restore) co_return;
    account_.logger_.info(unlocked.isFound() ? "[Keychain] Unlocked - restoring the session"
                                             : "[Keychain] Nothing is locked - restoring the session");
    // This restore takes the place of the retry scheduled meanwhile.
    retryTask_.cancel();
    retryTask_ = ScheduledTask();
    // Called without askUnlock, so a store that still cannot be read does not bring up a second
    // prompt right after the first.
    co_await restoreSession();
}

void SessionRestorer::keychainUnavailable(bool askUnlock) {
    // Comes before the prompt so that a cached user is signed in without waiting for the answer.
    // It also schedules a retry, which an unlock later cancels in favour of its own restore.
    handleKeychainUnavailable();
    if (askUnlock) askToUnlock();
}

Task<void> SessionRestorer::initialRestore() {
    co_await restoreSession(true);
    // An unknown state is legitimate while the connection is degraded, as after an unreadable
    // store without a cached user or a failed network restore. Unknown while online means that
    // nothing settled the state, so it is closed as signed out.
    if (account_.authState_.kind == AuthState::Kind::unknown &&
        account_.connection_.kind == BackendConnectionState::Kind::online) {
        account_.logger_.info("[SessionRestore] Safety fallback: .unknown → .signedOut");
        account_.setAuthState(AuthState::signedOut());
        account_.syncSessionManager();
    }
    // When restoreSession() has started a background refresh, raising the flag is left to that
    // run, which does so once its outcome is known.
    if (!backgroundRefresh_) account_.setIsSessionRestoreComplete(true);
}

Task<void> SessionRestorer::restoreSession(bool askUnlock) {
    // Compared again after the waits below: a different value means the session ended or changed
    // meanwhile, and this restore must not overwrite the newer state.
    const uint64_t epoch = account_.epoch_;
    const StoredToken stored = co_await account_.readFromKeychain(refreshItem());
    if (epoch != account_.epoch_) co_return;
    if (stored.status == TokenRead::failed) {
        account_.logger_.error("[SessionRestore] Keychain read error: %s", qPrintable(stored.error));
        keychainUnavailable(askUnlock);
        co_return;
    }
    // A missing main token does not yet mean signed out, since a pending one may be stored. Only
    // when both are absent is the user signed out; a failed read of either is treated as an
    // unreadable store.
    if (stored.status == TokenRead::notFound) {
        const StoredToken pending = co_await account_.readFromKeychain(pendingItem());
        if (epoch != account_.epoch_) co_return;
        switch (pending.status) {
            case TokenRead::found:
                account_.logger_.info("[SessionRestore] No main token, trying pending token");
                co_await recoverWithPendingToken(pending.token);
                co_return;
            case TokenRead::notFound:
                account_.logger_.info("[SessionRestore] No refresh token found → .signedOut");
                account_.setAuthState(AuthState::signedOut());
                account_.syncSessionManager();
                co_return;
            case TokenRead::failed:
                account_.logger_.error("[SessionRestore] Pending token keychain error: %s", qPrintable(pending.error));
                keychainUnavailable(askUnlock);
                co_return;
        }
    }

    // refreshAccessToken() takes no token argument, so the token is put into the service first.
    // The background refresh started on the cached path relies on this as well.
    account_.setRefreshToken(stored.token);
    account_.logger_.info("[SessionRestore] Refresh token found in keychain");
    const std::optional<UserAccount> cached = account_.loadCachedUser();
    account_.logger_.info("[SessionRestore] Cached user: %s",
                          cached ? qPrintable(LogRedaction::email(cached->email)) : "none");
    if (cached) {
        // Offline first: signed in from the cache, checked in the background.
        account_.setAuthState(AuthState::signedIn(*cached));
        account_.syncSessionManager();
        account_.logger_.info("Restored session from cache for %s", qPrintable(LogRedaction::email(cached->email)));
        startBackgroundRefresh();
        co_return;
    }

    account_.logger_.info("[SessionRestore] No cache — attempting network restore");
    // The exception is kept for later because co_await is not allowed inside a catch handler, and
    // handling a rejection has to wait for the store. A failure of either call below is treated
    // the same way.
    std::exception_ptr failure;
    try {
        co_await account_.refreshAccessToken();
        account_.logger_.info("[SessionRestore] JWT refreshed, fetching user...");
        co_await account_.fetchCurrentUser();
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before looking at the outcome, so success and failure are both dropped once the
    // session has moved on.
    if (epoch != account_.epoch_) co_return;
    if (!failure) {
        account_.logger_.info("[SessionRestore] Network restore SUCCESS → .signedIn");
        markSessionRestoreRecovered();
        emit account_.authSessionReady();
        account_.removePendingTokenLater();
        co_return;
    }
    const FailureClass kind = classify(failure);
    // Transient and foreign failures differ only in the log line. Neither touches the auth state,
    // and the degraded connection keeps the signed-out fallback of initialRestore() from firing
    // while a retry is pending.
    if (kind != FailureClass::rejected) {
        if (kind == FailureClass::foreign) {
            account_.logger_.info("Could not restore session: %s", qPrintable(account_.describe(failure)));
        } else {
            account_.logger_.info("Could not restore session (offline): %s", qPrintable(account_.describe(failure)));
        }
        account_.setConnection(BackendConnectionState::degraded(Reason::sessionRestoreFailed, account_.now()));
        account_.syncSessionManager();
        scheduleSessionRestoreRetry();
        co_return;
    }
    account_.logger_.info("Token refresh failed: %s", qPrintable(account_.describe(failure)));
    // The main token was rejected, so the pending token is the last chance before the session
    // ends.
    const StoredToken pending = co_await account_.readFromKeychain(pendingItem());
    if (epoch != account_.epoch_) co_return;
    switch (pending.status) {
        case TokenRead::found:
            account_.logger_.info("Trying pending token (recovery mode)");
            co_await recoverWithPendingToken(pending.token);
            break;
        case TokenRead::failed:
            account_.logger_.error("Pending token keychain error in recovery: %s", qPrintable(pending.error));
            // An unreadable store does not prove that the pending token is gone, so the session is
            // kept and retried instead of ended.
            handleKeychainUnavailable();
            break;
        case TokenRead::notFound:
            account_.endSession(AccountService::SessionEnd::rejected);
            // initialRestore() and retrySessionRestore() await this coroutine, so they report
            // completion only after this wait.
            co_await account_.store_->barrier();
            break;
    }
}

// The token is taken by value: the copy lives in the coroutine frame and stays valid across the
// waits, whatever happens to the caller's variable.
Task<void> SessionRestorer::recoverWithPendingToken(QString pending) {
    const uint64_t epoch = account_.epoch_;
    // Replaces whatever token the service held, so the refresh below runs with the pending one.
    account_.setRefreshToken(pending);
    std::exception_ptr failure;
    try {
        co_await account_.refreshAccessToken();
        co_await account_.fetchCurrentUser();
    } catch (...) {
        failure = std::current_exception();
    }
    if (epoch != account_.epoch_) co_return;
    if (!failure) {
        markSessionRestoreRecovered();
        emit account_.authSessionReady();
        account_.logger_.info("Session recovered using pending token");
        account_.removePendingTokenLater();
        co_return;
    }
    switch (classify(failure)) {
        // There is no further token to fall back on, so a rejection here ends the session. The
        // other two classes leave the switch and share the degrade-and-retry steps below it.
        case FailureClass::rejected:
            account_.logger_.info("Token recovery failed: %s", qPrintable(account_.describe(failure)));
            account_.endSession(AccountService::SessionEnd::rejected);
            co_await account_.store_->barrier();
            co_return;
        case FailureClass::foreign:
            account_.logger_.info("Token recovery failed: %s", qPrintable(account_.describe(failure)));
            break;
        case FailureClass::transient:
            account_.logger_.info("Token recovery failed (offline): %s", qPrintable(account_.describe(failure)));
            break;
    }
    account_.setConnection(BackendConnectionState::degraded(Reason::sessionRestoreFailed, account_.now()));
    account_.syncSessionManager();
    scheduleSessionRestoreRetry();
}

void SessionRestorer::handleKeychainUnavailable() {
    account_.setConnection(BackendConnectionState::degraded(Reason::keychainUnavailable, account_.now()));
    const std::optional<UserAccount> cached = account_.loadCachedUser();
    // Without a cached user the state is not set to signed out, because a store that cannot be
    // read does not tell whether a token exists.
    if (!cached) {
        account_.logger_.info("[SessionRestore] Keychain unavailable, no cached user — staying .unknown");
    } else {
        account_.logger_.info("[SessionRestore] Keychain unavailable but cached user exists — restoring %s",
                              qPrintable(LogRedaction::email(cached->email)));
        account_.setAuthState(AuthState::signedIn(*cached));
    }
    account_.syncSessionManager();
    scheduleSessionRestoreRetry();
}

void SessionRestorer::startBackgroundRefresh() {
    // Each run gets a flag object of its own, so stopping the previous run leaves the new one
    // unaffected and only one of them can apply its result.
    if (backgroundRefresh_) backgroundRefresh_->cancelled = true;
    backgroundRefresh_ = std::make_shared<BackgroundRefresh>();
    account_.tasks_.spawn(runBackgroundRefresh(backgroundRefresh_));
}

Task<void> SessionRestorer::runBackgroundRefresh(std::shared_ptr<BackgroundRefresh> self) {
    const uint64_t epoch = account_.epoch_;
    // Cancelled, or the session ended or changed: nothing of this run applies any more.
    auto live = [this, epoch, self] { return epoch == account_.epoch_ && !self->cancelled; };
    std::exception_ptr failure;
    try {
        co_await account_.refreshAccessToken();
        co_await account_.fetchCurrentUser();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!live()) co_return;
    if (!failure) {
        markSessionRestoreRecovered();
        emit account_.authSessionReady();
        account_.removePendingTokenLater();
        account_.setIsSessionRestoreComplete(true);
        account_.logger_.info("Background session refresh completed successfully");
        co_return;
    }
    const FailureClass kind = classify(failure);
    if (kind != FailureClass::rejected) {
        if (kind == FailureClass::foreign) {
            account_.logger_.info("Background refresh failed: %s", qPrintable(account_.describe(failure)));
        } else {
            account_.logger_.info("Background refresh: network error - %s", qPrintable(account_.describe(failure)));
        }
        // Only the connection is degraded; the sign-in made from the cache stands while the retry
        // is pending.
        account_.setConnection(BackendConnectionState::degraded(Reason::networkError, account_.now()));
        account_.setIsSessionRestoreComplete(true);
        scheduleSessionRestoreRetry();
        co_return;
    }
    account_.logger_.info("Background refresh: token invalid - %s", qPrintable(account_.describe(failure)));
    const StoredToken pending = co_await account_.readFromKeychain(pendingItem());
    // The read was another wait, so the run has to be checked again before it changes anything.
    if (!live()) co_return;
    if (pending.status == TokenRead::failed) {
        account_.logger_.error("Background refresh: pending token keychain error: %s", qPrintable(pending.error));
        handleKeychainUnavailable();
        account_.setIsSessionRestoreComplete(true);
        co_return;
    }
    if (pending.status == TokenRead::found) {
        account_.logger_.info("Background refresh rejected - trying pending token recovery");
        account_.setRefreshToken(pending.token);
        std::exception_ptr again;
        try {
            co_await account_.refreshAccessToken();
            co_await account_.fetchCurrentUser();
        } catch (...) {
            again = std::current_exception();
        }
        if (!live()) co_return;
        if (!again) {
            account_.removePendingTokenLater();
            markSessionRestoreRecovered();
            emit account_.authSessionReady();
            account_.setIsSessionRestoreComplete(true);
            account_.logger_.info("Recovered session using pending token");
            co_return;
        }
        // A transient failure proves nothing about the pending token, so the session stays and a
        // retry is scheduled.
        if (classify(again) == FailureClass::transient) {
            account_.logger_.info("Pending token recovery failed (network): %s", qPrintable(account_.describe(again)));
            account_.setConnection(BackendConnectionState::degraded(Reason::tokenRefreshFailed, account_.now()));
            account_.setIsSessionRestoreComplete(true);
            scheduleSessionRestoreRetry();
            co_return;
        }
        account_.logger_.info("Pending token also rejected: %s", qPrintable(account_.describe(again)));
    }
    // Rejected for good: the session ends like any other. Settled once the
    // store has deleted the items.
    account_.endSession(AccountService::SessionEnd::rejected);
    co_await account_.store_->barrier();
    account_.setIsSessionRestoreComplete(true);
}

void SessionRestorer::markSessionRestoreRecovered() {
    // The next failure starts again at the shortest delay. The retry is dropped below both as a
    // timer and as one parked behind the prompt, since either would repeat a restore that has just
    // succeeded.
    setRetryAttempts(0);
    retryTask_.cancel();
    retryTask_ = ScheduledTask();
    retryDue_ = false;
    // The backend answered: a connection given up on after the last retry
    // (offline) is back as well.
    const BackendConnectionState& connection = account_.connection_;
    // A connection degraded for serverError is left as it is; any other degraded reason, and
    // offline, is lifted.
    if (connection.kind == BackendConnectionState::Kind::offline ||
        (connection.kind == BackendConnectionState::Kind::degraded && connection.reason != Reason::serverError)) {
        account_.setConnection(BackendConnectionState::online());
        account_.logger_.info("Session restore recovered - back online");
    }
}

void SessionRestorer::scheduleSessionRestoreRetry() {
    // Counts the retries scheduled since the last reset, which comes with a successful restore or
    // the user's own retry. At the limit no timer is set, so automatic retries end here.
    if (retryAttempts_ >= AccountService::maxRetryAttempts) {
        account_.logger_.error("Max session restore retry attempts reached (%d)", AccountService::maxRetryAttempts);
        // A locked keyring is not a lost network: it stays what it is.
        if (account_.connection_.kind == BackendConnectionState::Kind::degraded &&
            account_.connection_.reason != Reason::keychainUnavailable) {
            account_.setConnection(BackendConnectionState::offline(account_.now()));
        }
        return;
    }
    setRetryAttempts(retryAttempts_ + 1);
    const int attempt = retryAttempts_;
    // Attempt 1 waits 2^0 = 1 s and attempt 4 waits 8 s; attempt 7 would be 64 s and is capped at
    // 60 s.
    const double base = std::min(std::pow(2.0, attempt - 1), AccountService::maxRetryDelay);
    // The jitter is added on top of the capped base: 0.25 on attempt 4 gives 8 + 2 = 10 s, and the
    // largest value, 0.5, turns 60 s into 90 s.
    const double jitter = std::clamp(account_.options_.jitter(), 0.0, 0.5);
    const double delay = base + base * jitter;
    account_.logger_.info("Scheduling session restore retry in %.1fs (attempt %d/%d)", delay, attempt,
                          AccountService::maxRetryAttempts);
    // At most one retry is pending, and the newest replaces the one before.
    retryTask_.cancel();
    retryTask_ = account_.scheduler_.schedule(std::chrono::milliseconds(std::llround(delay * 1000)),
                                              [this] {
                                                  // A read now would only wait behind the open prompt.
                                                  if (unlocking_) {
                                                      // unlockThenRestore() reads this once the prompt
                                                      // closes and makes up for the skipped run if the
                                                      // unlock failed.
                                                      retryDue_ = true;
                                                      return;
                                                  }
                                                  account_.tasks_.spawn(restoreSession());
                                              });
}

Task<void> SessionRestorer::retrySessionRestore() {
    // Must come first: it stops older work from interfering and also empties backgroundRefresh_,
    // so the test at the end tells whether this restore started a refresh of its own.
    cancel();
    // Gives the user's retry the full number of attempts again, even after the automatic ones were
    // used up.
    setRetryAttempts(0);
    account_.setIsSessionRestoreComplete(false);
    co_await restoreSession(true);
    if (account_.authState_.kind == AuthState::Kind::unknown &&
        account_.connection_.kind == BackendConnectionState::Kind::online) {
        account_.setAuthState(AuthState::signedOut());
        account_.syncSessionManager();
    }
    if (!backgroundRefresh_) account_.setIsSessionRestoreComplete(true);
}

}  // namespace ferrow::app
