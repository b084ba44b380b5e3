#pragma once

#include <QString>
#include <exception>
#include <memory>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/foundation/Task.h"

namespace ferrow::app {

// The account service's session restore: at launch and on the user's
// retry it reads the stored refresh token, signs in from the cached record
// at once (checked afterwards by a background refresh) or restores over
// the network, recovers with a parked token, keeps a cached user signed in
// while the store cannot be read, and retries a restore that may succeed
// later (10 times, 1 s doubling to 60 s, plus up to half again of random
// jitter). A store locked at launch or on the user's retry is asked to
// unlock (the desktop's prompt) without waiting for the answer: the cached
// user is signed in at once, and the session is restored again once the
// store is unlocked. Part of the service: it works on the service's state
// and tasks. Main thread.
class SessionRestorer {
public:
    enum class FailureClass { rejected, transient, foreign };

    explicit SessionRestorer(AccountService& account);
    ~SessionRestorer();
    SessionRestorer(const SessionRestorer&) = delete;
    SessionRestorer& operator=(const SessionRestorer&) = delete;

    int retryAttempts() const { return retryAttempts_; }
    bool hasScheduledRetry() const { return retryTask_.isPending(); }
    // An unlock prompt of the store is open.
    bool isUnlocking() const { return unlocking_; }

    // The restore the service starts at creation, with its closing step.
    Task<void> initialRestore();
    // With `askUnlock`, a store that cannot be read is asked to unlock
    // (askToUnlock()): at launch and when the user retries, never on the
    // scheduled retries.
    Task<void> restoreSession(bool askUnlock = false);
    Task<void> retrySessionRestore();
    // Asks the store to unlock (the desktop's prompt) without waiting for
    // the answer; once it is unlocked (or nothing is locked any more) the
    // session is restored again. One prompt at a time: asking while one is
    // open waits for its answer. A scheduled retry that comes due while the
    // prompt is open runs once the prompt is closed (an unlock restores anyway).
    void askToUnlock();

    // Stops the background refresh and the scheduled retry; an open
    // prompt's answer no longer restores.
    void cancel();
    void setRetryAttempts(int attempts);

    // Which class of restore failure an error belongs to.
    static FailureClass classify(std::exception_ptr error);

private:
    struct BackgroundRefresh {
        bool cancelled = false;
    };
    using StoredToken = AccountService::StoredToken;
    using TokenRead = AccountService::TokenRead;

    Task<void> unlockThenRestore();
    void setUnlocking(bool unlocking);
    // A store that cannot be read: handleKeychainUnavailable(), and with
    // `askUnlock` the unlock asked for.
    void keychainUnavailable(bool askUnlock);
    Task<void> recoverWithPendingToken(QString pending);
    Task<void> runBackgroundRefresh(std::shared_ptr<BackgroundRefresh> self);
    void handleKeychainUnavailable();
    void startBackgroundRefresh();
    void markSessionRestoreRecovered();
    void scheduleSessionRestoreRetry();

    AccountService& account_;
    int retryAttempts_ = 0;
    ScheduledTask retryTask_;
    std::shared_ptr<BackgroundRefresh> backgroundRefresh_;
    bool unlocking_ = false;
    // The open prompt's answer restores the session again.
    bool restoreWhenUnlocked_ = false;
    // A scheduled retry came due while the prompt was open.
    bool retryDue_ = false;
};

}  // namespace ferrow::app
