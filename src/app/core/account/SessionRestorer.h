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
// jitter). Part of the service: it works on the service's state and tasks.
// Main thread.
class SessionRestorer {
public:
    enum class FailureClass { rejected, transient, foreign };

    explicit SessionRestorer(AccountService& account);
    ~SessionRestorer();
    SessionRestorer(const SessionRestorer&) = delete;
    SessionRestorer& operator=(const SessionRestorer&) = delete;

    int retryAttempts() const { return retryAttempts_; }
    bool hasScheduledRetry() const { return retryTask_.isPending(); }
    bool isBackgroundRefreshing() const { return backgroundRefresh_ != nullptr; }

    // The restore the service starts at creation, with its closing step.
    Task<void> initialRestore();
    // With `askUnlock`, a store that cannot be read is asked once to unlock
    // (the desktop's prompt) before the restore gives up on it: at launch
    // and when the user retries, never on the scheduled retries.
    Task<void> restoreSession(bool askUnlock = false);
    Task<void> retrySessionRestore();

    // Stops the background refresh and the scheduled retry.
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

    // The store's read; a failed read while `askUnlock` is set asks the
    // store to unlock (clearing the flag) and reads again once unlocked.
    Task<StoredToken> readUnlocking(QString key, bool& askUnlock);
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
};

}  // namespace ferrow::app
