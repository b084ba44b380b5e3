#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/account/AccountSubDestination.h"
#include "app/core/account/AuthState.h"
#include "app/core/shell/SubNavigationManager.h"
#include "platform/Logger.h"

namespace ferrow::app {

class AccountForm;
class AccountService;
class DaemonParentalLockManager;
class DeepLinkRouter;
class DeviceService;
class InProcessNotificationCenter;
class Localizer;
class PasskeySetupPromotionManager;
class Scheduler;
class TaskScope;
class UserAccountSettings;

// The account page: which root content shows (from the account service's
// state), the stack of sub-pages over it, the links it takes from the
// deep-link router, and how it follows sign-in and sign-out.
//
// Every stack entry gets its own number. A page's callbacks name the entry
// they belong to and do nothing once that entry is no longer on top, so a
// late hand-off from a form the user has left never moves the stack. The
// form of the top entry (sign-in, registration, recovery, verification,
// rename, the parental-control page and the PIN forms) is built fresh
// whenever that entry comes on top and goes when it leaves; its requests
// finish in this page's task scope. A sign-in while
// the registration form is on top leaves the stack to that form, which
// hands off to the passkey prompt and then the verification; until the
// last of those steps is done the sign-up's step tells where it stands, so
// the window stays on this page and the home page can say what waits here.
// Main thread.
class AccountScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rootContent READ rootContent NOTIFY rootContentChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QVariant top READ topVariant NOTIFY stackChanged)
    Q_PROPERTY(QString topKind READ topKind NOTIFY stackChanged)
    Q_PROPERTY(int topEntry READ topEntry NOTIFY stackChanged)
    Q_PROPERTY(QObject* form READ formObject NOTIFY stackChanged)
    Q_PROPERTY(QString signUpStep READ signUpStep NOTIFY signUpStepChanged)
public:
    struct Services {
        AccountService& account;
        DeepLinkRouter& router;
        Scheduler& scheduler;
        const Localizer& localizer;
        platform::Logger logger;
        PasskeySetupPromotionManager* promotion = nullptr;
        DeviceService* devices = nullptr;
        InProcessNotificationCenter* notifications = nullptr;
        // The application's one lock manager; without it the parental pages have no model.
        DaemonParentalLockManager* parentalLock = nullptr;
        // The desktop's user-accounts settings for the parental page; none: found from the environment.
        UserAccountSettings* userSettings = nullptr;
    };

    explicit AccountScreenModel(Services services, QObject* parent = nullptr);
    ~AccountScreenModel() override;

    // "reconnecting" (a stored session is being restored), "signedOut" or "signedIn".
    QString rootContent() const;
    int depth() const { return static_cast<int>(entries_.size()); }
    std::optional<AccountSubDestination> top() const;
    QVariant topVariant() const;
    QString topKind() const;
    // The number of the entry on top; 0 at the root.
    int topEntry() const { return entries_.empty() ? 0 : entries_.back(); }
    std::vector<AccountSubDestination> stack() const;
    AccountForm* form() const { return form_; }
    // The model of the parental-control page or PIN form on top, if any.
    QObject* parentalModel() const { return parental_.data(); }
    // Whichever of the two the top page has.
    QObject* formObject() const;
    SubNavigationManager& navigationManager() { return navigation_; }
    // A new account's step still to come: "registration" (being created,
    // or its success showing), "passkeySetupPrompt" (the offer of a passkey,
    // the verification after it) or "verifyEmail"; "" when none waits.
    QString signUpStep() const;

    // The page came on screen: links first, then the verification nudge.
    Q_INVOKABLE void appear();
    // A page showing this model was taken down (left, rebuilt, its window
    // closed): the stack goes back to the root, so a page built again
    // starts there; only a sign-up under way stays, and one waiting for its
    // passkey offer stays on that offer. Pushes made while no page shows
    // (links, a sign-in) stay for the next page.
    Q_INVOKABLE void disappear();
    void navigate(const AccountSubDestination& destination);
    // Pushes a destination without values, by its name ("login", "register", ...).
    Q_INVOKABLE void open(const QString& kind);
    Q_INVOKABLE void openResetPassword(const QString& token);
    Q_INVOKABLE void navigateBack();
    Q_INVOKABLE void navigateToRoot();

    // A sub-page's callback (onBack, onSuccess, onRegister, onSkip, ...) for
    // the entry it was shown for; false (and nothing changes) when that
    // entry is no longer on top or the page has no such callback.
    Q_INVOKABLE bool route(int entry, const QString& callback, const QVariantList& arguments = {});

    void handlePendingDeepLink();
    void openVerificationIfNeeded();
    void handleAuthStateChange(const AuthState& previous, const AuthState& current);

signals:
    void rootContentChanged();
    void stackChanged();
    void signUpStepChanged();

private:
    void openVerificationFor(const AuthState& state);
    void push(const AccountSubDestination& destination);
    void stackMoved();
    void updateSignUpStep();
    bool stackHolds(AccountSubDestination::Kind kind) const;
    void rebuildForm();
    AccountForm* buildForm(const AccountSubDestination& destination, int entry);
    QObject* buildParentalModel(const AccountSubDestination& destination, int entry);
    bool parentalBusy() const;

    Services services_;
    SubNavigationManager navigation_;
    std::vector<int> entries_;
    int nextEntry_ = 1;
    AuthState lastAuthState_;
    QPointer<AccountForm> form_;
    QPointer<QObject> parental_;
    int formEntry_ = 0;
    // Signed in by a registration whose steps are not all done.
    bool signUp_ = false;
    QString signUpStep_;
    std::unique_ptr<UserAccountSettings> ownUserSettings_;
    UserAccountSettings* userSettings_ = nullptr;
    // Last but one: requests of forms finish here even when the form has gone.
    std::unique_ptr<TaskScope> tasks_;
};

}  // namespace ferrow::app
