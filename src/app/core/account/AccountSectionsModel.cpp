/*
 * Turns the state of the account service, the parental lock and the passkey promotion into what
 * the account page shows, and runs the page's actions as tasks. The services' signals are all
 * passed on as the one signal changed, upon which the page reads its properties again. Deletion,
 * passkey set-up, passkey sign-in and the connection retry share one course: a flag refuses a
 * second run, changed is emitted, the coroutine is spawned in tasks_, and its completion lowers
 * the flag, keeps an error text where there is one to show, and emits changed again.
 */
#include "app/core/account/AccountSectionsModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSysInfo>

#include "app/core/account/AccountErrorText.h"
#include "app/core/account/AccountService.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/parental/ParentalLockManager.h"

namespace ferrow::app {

namespace {

// Works on pointers to the services, not on the model, so its steps do not depend on the model's
// own state. A failure of registerPasskey leaves before markSetupCompleted and reaches the
// completion given to spawn; a failed refresh afterwards is swallowed, because the passkey is
// already registered.
Task<void> registerPasskeyAndRefresh(AccountService* account, PasskeySetupPromotionManager* promotion) {
    co_await account->registerPasskey();
    promotion->markSetupCompleted();
    try {
        co_await account->fetchCurrentUser();
    } catch (...) {
        // The set-up is recorded; the record is refreshed another time.
    }
}

}  // namespace

AccountSectionsModel::AccountSectionsModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), tasks_(std::make_unique<TaskScope>()) {
    // Read once here, since the property is CONSTANT and its readers are not told of a change.
    computerName_ = services_.computerName.isEmpty()
                        ? readComputerName(QStringLiteral("/etc/machine-info"), QSysInfo::machineHostName())
                        : services_.computerName;
    connect(&services_.account, &AccountService::authStateChanged, this, &AccountSectionsModel::changed);
    connect(&services_.account, &AccountService::isUnlockingKeyringChanged, this, &AccountSectionsModel::changed);
    connect(&services_.account, &AccountService::sessionUnsavedChanged, this, &AccountSectionsModel::changed);
    connect(&services_.account, &AccountService::backendConnectionStateChanged, this, &AccountSectionsModel::changed);
    connect(&services_.account, &AccountService::isSavingSessionChanged, this, &AccountSectionsModel::changed);
    connect(&services_.lock, &ParentalLockManager::isEnabledChanged, this, &AccountSectionsModel::changed);
    connect(&services_.lock, &ParentalLockManager::isLockedChanged, this, &AccountSectionsModel::changed);
}

AccountSectionsModel::~AccountSectionsModel() = default;

// Takes the first PRETTY_HOSTNAME line whose value is not blank. The line PRETTY_HOSTNAME="Study
// PC" loses its 16-character key and then its quotes, giving Study PC. A file that cannot be
// opened, or one without such a value, leads to hostName, and a blank hostName to the translated
// fallback.
QString AccountSectionsModel::readComputerName(const QString& machineInfoPath, const QString& hostName) {
    QFile file(machineInfoPath);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) continue;
            QString value = line.mid(16).trimmed();
            // A lone quote both starts and ends the value, so the size check is what keeps it from
            // being taken as a pair.
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.front()))
                value = value.mid(1, value.size() - 2);
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            if (!value.trimmed().isEmpty()) return value;
        }
    }
    if (!hostName.trimmed().isEmpty()) return hostName;
    return QCoreApplication::translate("Ferrow", "This computer");
}

QStringList AccountSectionsModel::sections() const {
    const AuthState& state = services_.account.authState();
    // A signed-in state without its user record gives no sections either, as the lines below read
    // the record.
    if (!state.isSignedIn() || !state.user) return {};
    QStringList list{QStringLiteral("account"), QStringLiteral("connection")};
    if (services_.account.isSessionUnsaved()) list << QStringLiteral("sessionUnsaved");
    // A dismissal hides the card at once for the lifetime of this model; otherwise the promotion
    // manager decides.
    if (!passkeyNagDismissed_ && services_.promotion.shouldShowPrompt(*state.user)) list << QStringLiteral("passkeyNag");
    if (!state.user->emailVerified) list << QStringLiteral("emailVerification");
    list << QStringLiteral("parentalControls") << QStringLiteral("devices") << QStringLiteral("thisComputer")
         << QStringLiteral("security") << QStringLiteral("accountActions") << QStringLiteral("spacer")
         << QStringLiteral("deleteAccount");
    return list;
}

bool AccountSectionsModel::lockEngaged() const { return services_.lock.isLockActive(); }

bool AccountSectionsModel::isSessionUnsaved() const { return services_.account.isSessionUnsaved(); }

bool AccountSectionsModel::isSavingSession() const { return services_.account.isSavingSession(); }

bool AccountSectionsModel::isOffline() const {
    // As the status bar says it: a locked keyring or a session problem is not offline.
    return services_.account.backendConnectionState().isUnreachable();
}

void AccountSectionsModel::saveSessionAgain() {
    if (!isSessionUnsaved() || isSavingSession()) return;
    // The failure is dropped here: the section stays for as long as the service reports the
    // session as unsaved.
    tasks_->spawn(services_.account.saveSessionAgain(), [](std::exception_ptr) {});
}

QString AccountSectionsModel::userEmail() const {
    const AuthState& state = services_.account.authState();
    return state.user ? state.user->email : QString();
}

QString AccountSectionsModel::userRegion() const {
    const AuthState& state = services_.account.authState();
    return state.user ? state.user->region : QString();
}

bool AccountSectionsModel::emailVerified() const {
    const AuthState& state = services_.account.authState();
    return state.user && state.user->emailVerified;
}

void AccountSectionsModel::setShowingDeleteConfirmation(bool showing) {
    if (showingDeleteConfirmation_ == showing) return;
    showingDeleteConfirmation_ = showing;
    emit changed();
}

void AccountSectionsModel::signOut() {
    if (lockEngaged() || signingOut_) return;
    // No changed is emitted for this flag, as no property shows it; the page follows the service's
    // authStateChanged instead.
    signingOut_ = true;
    QPointer<AccountSectionsModel> self(this);
    tasks_->spawn(services_.account.logout(), [self](std::exception_ptr) {
        if (self) self->signingOut_ = false;
    });
}

void AccountSectionsModel::requestAccountDeletion() {
    if (lockEngaged()) return;
    setShowingDeleteConfirmation(true);
}

void AccountSectionsModel::confirmAccountDeletion() {
    // Closed before the checks, so the dialog goes away even when the lock was engaged while it
    // was open and the deletion is refused.
    setShowingDeleteConfirmation(false);
    if (lockEngaged() || deleting_) return;
    deleting_ = true;
    deletionError_.reset();
    emit changed();
    QPointer<AccountSectionsModel> self(this);
    tasks_->spawn(services_.account.deleteAccount(), [self](std::exception_ptr failure) {
        // The pointer is empty once the model is destroyed, so a late completion touches nothing.
        if (!self) return;
        self->deleting_ = false;
        if (failure) {
            const QString text = AccountErrorText::describe(failure, self->services_.localizer).value_or(QString());
            self->services_.logger.error("Delete account failed: %s", qPrintable(text));
            self->deletionError_ = text;
        }
        emit self->changed();
    });
}

void AccountSectionsModel::dismissPasskeyNag() {
    passkeyNagDismissed_ = true;
    services_.promotion.recordDismissal();
    emit changed();
}

void AccountSectionsModel::setUpPasskeyFromNag() {
    if (registeringPasskey_) return;
    passkeyNagError_.reset();
    registeringPasskey_ = true;
    emit changed();
    QPointer<AccountSectionsModel> self(this);
    tasks_->spawn(registerPasskeyAndRefresh(&services_.account, &services_.promotion),
                  [self](std::exception_ptr failure) {
                      if (!self) return;
                      self->registeringPasskey_ = false;
                      if (failure) self->passkeyNagError_ = AccountErrorText::describe(failure, self->services_.localizer);
                      emit self->changed();
                  });
}

void AccountSectionsModel::signInWithPasskey() {
    if (signingInWithPasskey_) return;
    signingInWithPasskey_ = true;
    passkeySignInError_.reset();
    emit changed();
    QPointer<AccountSectionsModel> self(this);
    tasks_->spawn(services_.account.loginWithPasskey(), [self](std::exception_ptr failure) {
        if (!self) return;
        self->signingInWithPasskey_ = false;
        if (failure) {
            const std::optional<QString> text = AccountErrorText::describe(failure, self->services_.localizer);
            if (text) self->services_.logger.error("Passkey login failed: %s", qPrintable(*text));
            self->passkeySignInError_ = text;
        }
        emit self->changed();
    });
}

bool AccountSectionsModel::isRetryingConnection() const {
    // Two sources, because the service can have an unlock prompt open without retryConnection
    // having been called; either one blocks another retry.
    return retrying_ || services_.account.isUnlockingKeyring();
}

void AccountSectionsModel::retryConnection() {
    if (isRetryingConnection()) return;
    retrying_ = true;
    emit changed();
    QPointer<AccountSectionsModel> self(this);
    // The failure is not kept: this model has no error text for a retry, and the flag must drop
    // either way so that another can start.
    tasks_->spawn(services_.account.retrySessionRestore(), [self](std::exception_ptr) {
        if (!self) return;
        self->retrying_ = false;
        emit self->changed();
    });
}

}  // namespace ferrow::app
