#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "app/core/account/AccountFormContext.h"
#include "app/core/foundation/Clock.h"
#include "app/core/foundation/FieldState.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/foundation/Task.h"

namespace ferrow::app {

// What the account page's forms share: the banner's message (the form's
// own error, else the account service's), the success state with its
// delayed hand-off, and requests that report back only while the form
// still exists. The delayed hand-off is cancelled when the form goes.
// Main thread only.
class AccountForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool showSuccess READ showSuccess NOTIFY stateChanged)
    // A request failed because the keyring holding the sign-in is locked:
    // the page offers to unlock it rather than to try again.
    Q_PROPERTY(bool offersKeyringUnlock READ offersKeyringUnlock NOTIFY stateChanged)
    // The desktop's unlock prompt is open.
    Q_PROPERTY(bool isUnlockingKeyring READ isUnlockingKeyring NOTIFY stateChanged)
public:
    explicit AccountForm(AccountFormContext context, QObject* parent = nullptr);
    ~AccountForm() override;

    virtual bool isLoading() const;
    virtual QString errorMessage() const;
    bool hasError() const { return !errorMessage().isEmpty(); }
    bool showSuccess() const { return showSuccess_; }
    const std::optional<QString>& localError() const { return localError_; }

    // Called once, some time after success (or at once, for forms without a delay).
    void setOnSuccess(std::function<void()> onSuccess) { onSuccess_ = std::move(onSuccess); }
    // The banner's close button: clears both messages.
    Q_INVOKABLE virtual void dismissError();
    // The keyring holding the sign-in is locked (the account shows the
    // cached user, and what needs the session waits for the keyring).
    bool isKeyringLocked() const;
    bool offersKeyringUnlock() const { return hasError() && isKeyringLocked(); }
    bool isUnlockingKeyring() const;
    // Asks the desktop to unlock the keyring (its prompt, as at launch).
    Q_INVOKABLE void unlockKeyring();
    // Whether the page's callback (onBack, onSkip, ...) may act now.
    virtual bool allows(const QString& callback) const {
        Q_UNUSED(callback);
        return true;
    }

signals:
    void stateChanged();

protected:
    // Runs `call` in the page's task scope; `done` gets its failure (null on
    // success), only while this form exists.
    void run(Task<void> call, std::function<void(std::exception_ptr)> done);
    // The user-facing text of a failure; none for a cancelled passkey prompt.
    // A request refused for want of a session while the keyring is locked
    // says so, rather than asking to sign in while the user is signed in.
    std::optional<QString> describe(std::exception_ptr error) const;
    // The keyring was locked and is no longer.
    virtual void keyringUnlocked() {}
    void setLocalError(std::optional<QString> error);
    // Shows the success view and hands off after `delay`.
    void succeed(Clock::Duration delay);
    void callOnSuccess();
    // Shows the success view; the form hands off by itself.
    void showSucceeded();
    std::function<void()> onSuccessAction() const { return onSuccess_; }
    void changed() { emit stateChanged(); }
    // An e-mail field: disabled while loading, plain while empty, marked
    // valid or invalid otherwise.
    FieldState emailFieldState(const QString& email) const;

    AccountFormContext context_;
    std::optional<QString> localError_;

private:
    bool showSuccess_ = false;
    bool keyringWasLocked_ = false;
    std::function<void()> onSuccess_;
    ScheduledTask successTask_;
};

}  // namespace ferrow::app
