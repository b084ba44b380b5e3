#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/Logger.h"

namespace ferrow::app {

class AccountService;
class Localizer;
class ParentalLockManager;
class PasskeySetupPromotionManager;
class TaskScope;

// The account page's own actions and what its root contents show: the
// order of the signed-in sections, sign-out and deletion (refused while
// the parental lock is engaged, the confirmation checking again), the
// passkey set-up card, passkey sign-in from the signed-out content and the
// reconnecting card's retry. Failed passkey sign-ins and deletions are
// logged and their text is shown under the control; a cancelled passkey
// prompt shows nothing. One request of each kind at a time. Main thread.
class AccountSectionsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sections READ sections NOTIFY changed)
    Q_PROPERTY(bool lockEngaged READ lockEngaged NOTIFY changed)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY changed)
    Q_PROPERTY(QString userRegion READ userRegion NOTIFY changed)
    Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY changed)
    Q_PROPERTY(QString computerName READ computerName CONSTANT)
    Q_PROPERTY(bool showingDeleteConfirmation READ showingDeleteConfirmation WRITE setShowingDeleteConfirmation NOTIFY
                   changed)
    Q_PROPERTY(bool isDeletingAccount READ isDeletingAccount NOTIFY changed)
    Q_PROPERTY(QString deletionError READ deletionError NOTIFY changed)
    Q_PROPERTY(bool isRegisteringPasskeyFromNag READ isRegisteringPasskeyFromNag NOTIFY changed)
    Q_PROPERTY(QString passkeyNagError READ passkeyNagError NOTIFY changed)
    Q_PROPERTY(bool isSigningInWithPasskey READ isSigningInWithPasskey NOTIFY changed)
    Q_PROPERTY(QString passkeySignInError READ passkeySignInError NOTIFY changed)
    // The reconnecting card's retry runs, or the keyring's unlock prompt is open.
    Q_PROPERTY(bool isRetryingConnection READ isRetryingConnection NOTIFY changed)
    // The keyring did not store the session: it ends with the application.
    Q_PROPERTY(bool isSessionUnsaved READ isSessionUnsaved NOTIFY changed)
    Q_PROPERTY(bool isSavingSession READ isSavingSession NOTIFY changed)
    // The backend cannot be reached (offline, or degraded by a network
    // error; the status bar's rule): this computer's session row says so
    // rather than its green dot.
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY changed)
public:
    struct Services {
        AccountService& account;
        ParentalLockManager& lock;
        PasskeySetupPromotionManager& promotion;
        const Localizer& localizer;
        platform::Logger logger;  // category "AccountScreen"
        QString computerName;     // empty: read from the system
    };

    explicit AccountSectionsModel(Services services, QObject* parent = nullptr);
    ~AccountSectionsModel() override;

    // The signed-in column, top to bottom: "account", "connection",
    // "sessionUnsaved", "passkeyNag", "emailVerification", "parentalControls", "devices",
    // "thisComputer", "security", "accountActions", "spacer", "deleteAccount".
    // Empty while nobody is signed in.
    QStringList sections() const;
    bool lockEngaged() const;
    QString userEmail() const;
    QString userRegion() const;
    bool emailVerified() const;
    QString computerName() const { return computerName_; }
    bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
    void setShowingDeleteConfirmation(bool showing);
    bool isDeletingAccount() const { return deleting_; }
    QString deletionError() const { return deletionError_.value_or(QString()); }
    bool isPasskeyNagDismissed() const { return passkeyNagDismissed_; }
    bool isRegisteringPasskeyFromNag() const { return registeringPasskey_; }
    QString passkeyNagError() const { return passkeyNagError_.value_or(QString()); }
    bool isSigningInWithPasskey() const { return signingInWithPasskey_; }
    QString passkeySignInError() const { return passkeySignInError_.value_or(QString()); }
    bool isRetryingConnection() const;
    bool isSessionUnsaved() const;
    bool isSavingSession() const;
    bool isOffline() const;

    // The computer's name: the pretty host name of `machineInfoPath`, else
    // `hostName`, else "This computer".
    static QString readComputerName(const QString& machineInfoPath, const QString& hostName);

    Q_INVOKABLE void signOut();
    Q_INVOKABLE void requestAccountDeletion();
    Q_INVOKABLE void confirmAccountDeletion();
    Q_INVOKABLE void dismissPasskeyNag();
    Q_INVOKABLE void setUpPasskeyFromNag();
    Q_INVOKABLE void signInWithPasskey();
    Q_INVOKABLE void retryConnection();
    // The unsaved-session notice's retry: the keyring is asked again.
    Q_INVOKABLE void saveSessionAgain();

signals:
    void changed();

private:
    Services services_;
    QString computerName_;
    bool showingDeleteConfirmation_ = false;
    bool deleting_ = false;
    std::optional<QString> deletionError_;
    bool passkeyNagDismissed_ = false;
    bool registeringPasskey_ = false;
    std::optional<QString> passkeyNagError_;
    bool signingInWithPasskey_ = false;
    std::optional<QString> passkeySignInError_;
    bool signingOut_ = false;
    bool retrying_ = false;
    std::unique_ptr<TaskScope> tasks_;
};

}  // namespace ferrow::app
