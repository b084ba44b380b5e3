/*
 * Builds the account page in a range of states and forms over real account, device and parental
 * models, whose backend and daemon are replaced by fixed answers or an endpoint that leads
 * nowhere. The constructor makes the sessions, wraps them in page models, and appends a page with
 * its properties to the list that the screens tool draws in order. The language has to be set
 * before the shared instance is first asked for, because the sessions read it while they are
 * constructed. Models hold references into their sessions, so one owner keeps both alive for as
 * long as the instance lives.
 */
#include "screens/previews/AccountPagePreviews.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlPropertyMap>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <vector>

#include "app/core/account/AccountScreenModel.h"
#include "app/core/account/AccountSectionsModel.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/ConnectionStateModel.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/SessionManager.h"
#include "app/core/account/SignInForm.h"
#include "app/core/account/UserAccount.h"
#include "app/core/account/VerifyEmailForm.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceManagementModel.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/devices/PasskeyManagementModel.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/devices/RenameDeviceForm.h"
#include "app/core/daemon/DaemonClientError.h"
#include "app/core/foundation/FileSecretStore.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/SecretStore.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalDaemon.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "screens/previews/AccountPreviewUrlOpener.h"
#include "screens/previews/PlaceholderParentalLockManager.h"

namespace ferrow::app {

namespace {

// Pointers to the harness's static functions, so that the page list below can call them by a short
// name.
constexpr auto pageUrl = &PageHarness::pageUrl;
constexpr auto previewUrl = &PageHarness::previewUrl;

// A daemon whose parental control is on or off, locked or not, and which
// accepts every PIN request.
// With `unreachable`, a lock request finds no daemon.
ParentalDaemon previewParentalDaemon(bool enabled, bool locked, bool unreachable = false) {
    // The callbacks capture their flags by value because the returned object outlives this call.
    // They answer inside the call itself, so a model over this daemon needs no event loop to get
    // its reply from here.
    ParentalDaemon d;
    d.isParentalControlEnabled = [enabled](ParentalDaemon::FlagDone done) { done(enabled); };
    // The captured flag never changes. After an acknowledged lock request, a fresh read still
    // reports the state the preview was made with.
    d.getParentalLockState = [locked](ParentalDaemon::FlagDone done) { done(locked); };
    d.setParentalLockState = [unreachable](bool, ParentalDaemon::AckDone done) {
        if (unreachable) {
            done(DaemonClientError::connectionFailed());
        } else {
            // An acknowledgement carries either an error or nothing, and the empty value is the
            // success.
            done(std::monostate{});
        }
    };
    // Answers false whatever PIN it is given, while the enable, disable and change requests below
    // succeed without looking at theirs.
    d.validatePin = [](const QString&, ParentalDaemon::FlagDone done) { done(false); };
    d.enableParentalControl = [](const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.disableParentalControl = [](const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.changePin = [](const QString&, const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    return d;
}

// A keyring that stays locked: nothing can be read, written or removed, and
// the unlock prompt is dismissed.
class LockedPreviewKeyring : public SecretStore {
public:
    SecretResult read(const QString&, const QString&) override { return locked(); }
    SecretResult write(const QString&, const QString&, const QByteArray&) override { return locked(); }
    SecretResult remove(const QString&, const QString&) override { return locked(); }
    // Asking for an unlock fails as well, so a model that retries after it meets the same locked
    // keyring again.
    SecretResult unlock() override { return SecretResult::failed(QStringLiteral("the unlock prompt was dismissed")); }

private:
    // One result for read, write and remove, so the reason reads the same whichever of them a
    // service tries first.
    static SecretResult locked() { return SecretResult::failed(QStringLiteral("the keyring is locked")); }
};

// Held in a function so that the language can be set before any instance exists. While it is
// empty, a session leaves its localizer as constructed.
QString& previewLanguage() {
    static QString code;
    return code;
}

}  // namespace

// Reaches the sessions built after this call, not those already made. The shared instance builds
// its list when first used, so a later call changes just the pages made fresh afterwards.
void AccountPagePreviews::setLanguage(const QString& code) { previewLanguage() = code; }

QString AccountPagePreviews::language() { return previewLanguage(); }

// One account service with what it needs, in its own folder; with
// `keyringLocked` its secrets sit in a keyring that stays locked.
struct AccountPreviewSession {
    // `cached` plants a stored user and a token, and `restore` tells the service to restore a
    // session at its start. `verified` has an effect just with `cached`, since it goes into that
    // stored user.
    AccountPreviewSession(const platform::Logger& logger, bool restore, bool cached, bool verified = true,
                          bool keyringLocked = false)
        : preferences(directory.filePath(QStringLiteral("state")), logger),
          store(directory.filePath(QStringLiteral("secrets"))),
          localizer(QStringLiteral(":/i18n"), logger),
          session(logger) {
        // The texts the models make read in the language drawn.
        if (!previewLanguage().isEmpty()) {
            localizer.setPlatformLanguage(previewLanguage());
            localizer.setLanguage(previewLanguage());
        }
        // The record and the token are stored before the service is made at the end of this
        // constructor, so they are already there when a restoring service starts.
        if (cached) {
            UserAccount user;
            user.id = QStringLiteral("u-1");
            user.email = QStringLiteral("anna.example@example.com");
            user.region = QStringLiteral("eu");
            user.emailVerified = verified;
            preferences.setObject(QString::fromLatin1(AccountService::cachedUserKey), user.toJson());
            preferences.flush();
            // The token goes into the file store even when the keyring is to be locked. The
            // service is then given the other store, so it finds the user in the preferences but
            // cannot read the token.
            store.write(QString::fromLatin1(AccountService::keychainServiceName),
                        QString::fromLatin1(AccountService::refreshTokenKey), QByteArrayLiteral("preview-token"));
        }
        AccountService::Options options;
        // A loopback endpoint keeps the requests on this machine. The signed-in previews count on
        // the check with the backend failing, which leaves them offline.
        options.endpoint.baseUrl = QStringLiteral("https://127.0.0.1:9");
        options.restoreAtStart = restore;
        options.deviceName = QStringLiteral("preview");
        // The two stores are unrelated classes, so the cast to their common base is what gives the
        // conditional one type. The result is a reference to the member, not a copy.
        SecretStore& secrets = keyringLocked ? static_cast<SecretStore&>(lockedKeyring) : store;
        service = std::make_unique<AccountService>(options, secrets, preferences, scheduler, localizer, session, logger);
    }

    // The order of the members matters. The folder comes first because the preferences and the
    // store take their paths from it, and it is removed after both are gone. The service comes
    // last, so it is destroyed before the objects it was given by reference.
    QTemporaryDir directory;
    Preferences preferences;
    FileSecretStore store;
    LockedPreviewKeyring lockedKeyring;
    TimerScheduler scheduler;
    Localizer localizer;
    SessionManager session;
    std::unique_ptr<AccountService> service;
};

// Owns whatever the page models point to. Members are destroyed in reverse order, so the models in
// `objects` go before the sessions whose services and schedulers they refer to.
struct AccountPagePreviews::Fakes {
    platform::Logger logger{"quenmark.tolvanemac", "AccountPreviews", {}};
    std::deque<std::unique_ptr<AccountPreviewSession>> sessions;
    std::deque<std::unique_ptr<QObject>> objects;
    std::deque<std::unique_ptr<PasskeySetupPromotionManager>> promotions;
    AccountPreviewUrlOpener opener;

    // The returned pointer is borrowed: the object stays in `objects` until this struct is
    // destroyed. T has to derive from QObject, whose virtual destructor lets the list delete
    // objects of different classes.
    template <typename T, typename... Args>
    T* make(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }
    // A session sits on the heap, so the reference stays valid when later calls add more sessions.
    AccountPreviewSession& session(bool restore, bool cached, bool verified = true, bool keyringLocked = false) {
        sessions.push_back(std::make_unique<AccountPreviewSession>(logger, restore, cached, verified, keyringLocked));
        return *sessions.back();
    }
    // The page's two models over `s`, and the connection state the
    // application's shell gives the page, bound to the same account; with
    // `devices`, the device list asks it (it asks the account for a token first).
    QVariantMap page(AccountPreviewSession& s, ParentalLockManager& lock, DaemonParentalLockManager* parental = nullptr,
                     DeviceService* devices = nullptr) {
        // A new router and new models on each call, so pages over the same session, such as
        // sign-in and register, navigate independently of one another.
        auto* router = make<DeepLinkRouter>(logger);
        // The screen and the sections get the same manager, so both work from one promotion state.
        promotions.push_back(std::make_unique<PasskeySetupPromotionManager>(s.preferences));
        auto* promotion = promotions.back().get();
        auto* screen = make<AccountScreenModel>(AccountScreenModel::Services{
            *s.service, *router, s.scheduler, s.localizer, logger, promotion, devices, nullptr, parental});
        auto* sections = make<AccountSectionsModel>(AccountSectionsModel::Services{
            *s.service, lock, *promotion, s.localizer, logger, QStringLiteral("Anna's Laptop")});
        auto* connection = make<ConnectionStateModel>(ConnectionStateModel::Inputs{s.scheduler, &s.localizer, {}});
        connection->bindAccount(*s.service);
        // Stored as plain QObject pointers, the type that is read back when the constructor looks
        // up the screen model.
        return {{QStringLiteral("screen"), QVariant::fromValue<QObject*>(screen)},
                {QStringLiteral("sections"), QVariant::fromValue<QObject*>(sections)},
                {QStringLiteral("connection"), QVariant::fromValue<QObject*>(connection)},
                {QStringLiteral("urlOpener"), QVariant::fromValue<QObject*>(&opener)}};
    }
};

AccountPagePreviews& AccountPagePreviews::shared() {
    // Built on the first call, which runs the whole constructor. That can take seconds, as it
    // waits for sessions to be restored, and it needs the application object to exist for its
    // event processing.
    static AccountPagePreviews previews;
    return previews;
}

// Defined here because the owning pointer to the fakes needs their complete type to delete them.
AccountPagePreviews::~AccountPagePreviews() = default;

QObject* AccountPagePreviews::urlOpener() const { return &fakes_->opener; }

// Makes a new session with its own folder on each call, and keeps it until the shared instance
// goes. `parentalLock` may be null; the page then has no parental manager.
QVariantMap AccountPagePreviews::freshSignedOutPage(DaemonParentalLockManager* parentalLock) {
    AccountPreviewSession& s = fakes_->session(false, false);
    // Without this the service would stay in its starting state, the one drawn as reconnecting,
    // instead of signed out.
    s.service->clearAuthData(true, true);
    return fakes_->page(s, *fakes_->make<PlaceholderParentalLockManager>(), parentalLock);
}

AccountPagePreviews::AccountPagePreviews() : fakes_(std::make_unique<Fakes>()) {
    Fakes& f = *fakes_;
    auto* lock = f.make<PlaceholderParentalLockManager>();
    const QSize size(640, 900);
    // Gives null when the map has no screen model. A page with an `open` callback therefore needs
    // properties made by the fakes' page().
    auto screenOf = [](const QVariantMap& properties) {
        return qobject_cast<AccountScreenModel*>(properties.value(QStringLiteral("screen")).value<QObject*>());
    };
    // A page whose sub-page `open` shows: opened now and again before each
    // drawing (the page taken down after a drawing leaves its model at the root).
    auto add = [&](const char* name, const QVariantMap& properties,
                   std::function<void(AccountScreenModel&)> open = {}) {
        // Runs `open` from the root, so that a repeat does not start on top of the sub-page
        // already shown. With one light and one dark drawing the callback runs three times, once
        // here and twice before drawing, so it has to fill in its form anew each time.
        std::function<void()> prepare;
        if (open) {
            AccountScreenModel* screen = screenOf(properties);
            // Captured by value, since the list keeps this function after the constructor's locals
            // are gone.
            prepare = [screen, open] {
                screen->navigateToRoot();
                open(*screen);
            };
            // Has to run before the move below, which leaves this variable without a function that
            // can be relied on.
            prepare();
        }
        // The properties travel beside the page, and the tool copies them into the page's initial
        // properties just before drawing.
        previews_.append(
            {{QString::fromLatin1(name), pageUrl("AccountScreen.qml"), size, {}, std::move(prepare)}, properties});
    };

    // Nothing is restored and nothing is cleared, so the service stays as it started, not yet
    // known to be signed in or out.
    add("account-reconnecting", f.page(f.session(false, false), *lock));
    // A keyring that stays locked: the banner names it.
    AccountPreviewSession& locked = f.session(false, false);
    QVariantMap keyring = f.page(locked, *lock);
    // This session uses the ordinary store; the locked keyring is shown by setting the state by
    // hand. The model is not bound to the account, so the account cannot replace that state, and
    // it takes the place of the one page() made.
    auto* connection = f.make<ConnectionStateModel>(ConnectionStateModel::Inputs{locked.scheduler, &locked.localizer, {}});
    // Dated 180 seconds back, so the state has already lasted three minutes when it is drawn.
    connection->setState(BackendConnectionState::degraded(BackendConnectionState::DegradedReason::keychainUnavailable,
                                                          QDateTime::currentDateTimeUtc().addSecs(-180)));
    connection->setUnlockAction([] {});  // the banner offers to ask again
    keyring.insert(QStringLiteral("connection"), QVariant::fromValue<QObject*>(connection));
    add("account-reconnecting-keyring", keyring);

    // Also serves the sign-in, register, verification and password pages below, which need a
    // signed-out account.
    AccountPreviewSession& out = f.session(false, false);
    out.service->clearAuthData(true, true);
    add("account-signed-out", f.page(out, *lock));

    // Restored from the cached record, offline: signed in at once, and then
    // (its check with the backend failed) offline.
    auto signedIn = [&](bool verified, bool keyringLocked = false) -> AccountPreviewSession& {
        AccountPreviewSession& s = f.session(true, true, verified, keyringLocked);
        // The restore finishes through the event loop, so events are run in short rounds until the
        // account is signed in and the restore is complete. After 5 seconds the session is
        // returned as it stands. Three sessions are made this way, so the wait is at most about 15
        // seconds in all.
        const QDeadlineTimer deadline(5000);
        while ((!s.service->authState().isSignedIn() || !s.service->isSessionRestoreComplete()) &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return s;
    };
    // Shared by the signed-in pages below. The parental managers also use its preferences, so both
    // sides of those pages read the same ones.
    AccountPreviewSession& in = signedIn(true);
    add("account-signed-in", f.page(in, *lock));
    // The page opens the verification form for an unverified address when
    // it appears: the signed-in content alone shows the prompt card.
    QVariantMap unverified = f.page(signedIn(false), *lock);
    // Leaves the screen, the sections and the connection for the content drawn alone.
    unverified.remove(QStringLiteral("urlOpener"));
    previews_.append({{QStringLiteral("account-signed-in-unverified"), previewUrl("AccountSignedInPreview.qml"), size},
                      unverified});

    // A sign-in the keyring did not keep: the notice says so, with its retry.
    auto* unsaved = f.make<QQmlPropertyMap>();
    // This inner key lists the parts to show, while the outer property of the same name, set
    // below, is the map itself. The entry for the unsaved session is the one this picture is
    // about.
    unsaved->insert(QStringLiteral("sections"),
                    QStringList{QStringLiteral("account"), QStringLiteral("connection"), QStringLiteral("sessionUnsaved"),
                                QStringLiteral("parentalControls"), QStringLiteral("devices"),
                                QStringLiteral("thisComputer"), QStringLiteral("security"),
                                QStringLiteral("accountActions"), QStringLiteral("spacer"),
                                QStringLiteral("deleteAccount")});
    unsaved->insert(QStringLiteral("userEmail"), QStringLiteral("anna.example@example.com"));
    unsaved->insert(QStringLiteral("userRegion"), QStringLiteral("eu"));
    unsaved->insert(QStringLiteral("emailVerified"), true);
    unsaved->insert(QStringLiteral("computerName"), QStringLiteral("Anna's Laptop"));
    for (const char* flag : {"lockEngaged", "isOffline", "isSavingSession", "isRegisteringPasskeyFromNag",
                             "showingDeleteConfirmation"}) {
        unsaved->insert(QString::fromLatin1(flag), false);
    }
    unsaved->insert(QStringLiteral("passkeyNagError"), QString());
    unsaved->insert(QStringLiteral("deletionError"), QString());
    previews_.append({{QStringLiteral("account-signed-in-unsaved"), previewUrl("AccountSignedInPreview.qml"), size},
                      {{QStringLiteral("sections"), QVariant::fromValue<QObject*>(unsaved)}}});

    add("account-sign-in", f.page(out, *lock), [](AccountScreenModel& screen) {
        screen.open(QStringLiteral("login"));
        // If another form is open the cast gives null, and the page is drawn with its fields
        // unfilled.
        if (auto* form = qobject_cast<SignInForm*>(screen.form())) {
            form->setEmail(QStringLiteral("anna@example"));
            form->setPassword(QStringLiteral("secret"));
        }
    });

    add("account-register", f.page(out, *lock), [](AccountScreenModel& screen) {
        screen.open(QStringLiteral("register"));
        if (auto* form = qobject_cast<RegistrationForm*>(screen.form())) {
            form->setEmail(QStringLiteral("anna@example.com"));
            form->setPassword(QStringLiteral("abcdefg1"));
            // Stops one character short of the password, 7 of its 8, so the form is drawn with two
            // entries that differ.
            form->setConfirmPassword(QStringLiteral("abcdefg"));
        }
    });

    add("account-verify-email", f.page(out, *lock), [](AccountScreenModel& screen) {
        // A destination carries its own argument, here the code, whereas open() takes just a name.
        screen.navigate(AccountSubDestination::verifyEmail(QStringLiteral("12a4")));
    });
    add("account-forgot-password", f.page(out, *lock),
        [](AccountScreenModel& screen) { screen.open(QStringLiteral("forgotPassword")); });
    add("account-reset-password", f.page(out, *lock),
        [](AccountScreenModel& screen) { screen.openResetPassword(QString()); });
    add("account-rename-device", f.page(in, *lock), [](AccountScreenModel& screen) {
        // The markup in the name makes it visible in the picture whether the page shows it as
        // typed or as formatted text.
        screen.navigate(AccountSubDestination::renameDevice(QStringLiteral("d-1"), QStringLiteral("<b>Desk</b>")));
    });

    // The device and passkey pages with lists of their own (the preview backend leads nowhere).
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // `seenAgo` is in seconds before now: 3 * 3600 gives 10800, a device last seen three hours
    // ago. Without a value the last-seen time stays unset, which is not the same as 0, seen just
    // now.
    auto device = [&](const char* id, const QString& name, DeviceType type, bool current, std::optional<qint64> seenAgo) {
        DeviceInfo info;
        info.id = QString::fromLatin1(id);
        info.deviceId = info.id;
        info.deviceName = name;
        info.deviceType = type;
        info.isCurrent = current;
        info.assignedAt = now.addDays(-30);
        if (seenAgo) info.lastSeenAt = now.addSecs(-*seenAgo);
        return info;
    };
    const QList<DeviceInfo> deviceList = {
        // A host name as short as many are: it must not shrink to an ellipsis.
        device("d-1", QStringLiteral("vm"), DeviceType::linux, true, 0),
        device("d-2", QStringLiteral("<b>Family</b> desktop in the living room by the window, upstairs"),
               DeviceType::mac, false, 3 * 3600),
        device("d-3", QStringLiteral("Anna's Phone"), DeviceType::ios, false, std::nullopt)};
    // No device service is passed here. The list is handed straight to the model, and the callback
    // keeps its own copy because it runs again after the constructor has returned.
    add("account-devices", f.page(in, *lock), [deviceList](AccountScreenModel& screen) {
        screen.open(QStringLiteral("deviceManagement"));
        if (auto* model = qobject_cast<DeviceManagementModel*>(screen.form())) model->present(deviceList);
    });
    // Signed in from the cached record with only the keyring locked: the
    // list says the keyring is what waits and offers to unlock it.
    AccountPreviewSession& keyringLocked = signedIn(true, true);
    auto* deviceIds = f.make<DeviceIdentifierSource>([] { return QStringLiteral("preview-device"); });
    DeviceService::Options deviceOptions;
    deviceOptions.endpoint.baseUrl = QStringLiteral("https://127.0.0.1:9");
    // Uses the session's own scheduler, which outlives it, because the sessions are destroyed
    // after these objects.
    auto* devices = f.make<DeviceService>(deviceOptions, *deviceIds, keyringLocked.scheduler, f.logger);
    // Here the page gets a real device service and no list is presented. The list asks the
    // service, the service needs a token from the account, and that request is what meets the
    // locked keyring.
    add("account-devices-keyring", f.page(keyringLocked, *lock, nullptr, devices), [](AccountScreenModel& screen) {
        screen.open(QStringLiteral("deviceManagement"));
    });
    add("account-remove-device", f.page(in, *lock), [](AccountScreenModel& screen) {
        screen.navigate(AccountSubDestination::removeDevice(
            QStringLiteral("d-1"), QStringLiteral("Anna's Laptop with a very long name that does not fit on the card"),
            true));
    });

    // Both ages are in seconds, so 40 * 86400 is forty days. An absent name stays absent and is
    // not turned into an empty one, so the page has to cope with a passkey without a name.
    auto passkey = [&](const char* id, std::optional<QString> name, bool backedUp, qint64 addedAgo, qint64 usedAgo) {
        PasskeyInfo info;
        info.id = QString::fromLatin1(id);
        info.deviceName = std::move(name);
        info.backedUp = backedUp;
        info.createdAt = now.addSecs(-addedAgo);
        info.lastUsedAt = now.addSecs(-usedAgo);
        return info;
    };
    // The second passkey has the same age for added and last used, three days, so its two times
    // are equal.
    const QList<PasskeyInfo> passkeyList = {passkey("p-1", QStringLiteral("anna-laptop"), true, 40 * 86400, 2 * 3600),
                                                  passkey("p-2", std::nullopt, false, 3 * 86400, 3 * 86400)};
    add("account-passkeys", f.page(in, *lock), [passkeyList](AccountScreenModel& screen) {
        screen.open(QStringLiteral("passkeyManagement"));
        if (auto* model = qobject_cast<PasskeyManagementModel*>(screen.form())) model->present(passkeyList);
    });
    add("account-rename-passkey", f.page(in, *lock), [](AccountScreenModel& screen) {
        screen.navigate(AccountSubDestination::renamePasskey(QStringLiteral("p-1"), QStringLiteral("anna-laptop")));
    });
    add("account-passkey-setup", f.page(in, *lock),
        [](AccountScreenModel& screen) { screen.open(QStringLiteral("passkeySetupPrompt")); });

    // The parental pages over a lock manager of their own, as the application hands in its one.
    auto parental = [&](bool enabled, bool locked) {
        return f.make<DaemonParentalLockManager>(previewParentalDaemon(enabled, locked), in.preferences, f.logger);
    };
    add("account-parental-controls", f.page(in, *lock, parental(true, true)),
        [](AccountScreenModel& screen) { screen.open(QStringLiteral("parentalControls")); });
    // A lock that failed: its reason over the lock as it holds.
    auto* unreachable = f.make<DaemonParentalLockManager>(previewParentalDaemon(true, false, true), in.preferences,
                                                          f.logger);
    add("account-parental-lock-failed", f.page(in, *lock, unreachable), [](AccountScreenModel& screen) {
        screen.open(QStringLiteral("parentalControls"));
        // Runs again before each drawing, since the page is reopened and the failure has to be
        // produced anew.
        if (auto* actions = qobject_cast<ParentalLockActions*>(screen.parentalModel())) actions->lockSettings();
    });
    add("account-setup-pin", f.page(in, *lock, parental(false, false)), [](AccountScreenModel& screen) {
        screen.open(QStringLiteral("parentalControls"));
        // Follows the route the parental page itself would take to the set-up form. That page has
        // to be open first, because the route starts from the top entry.
        screen.route(screen.topEntry(), QStringLiteral("onSetupPIN"));
        if (auto* form = qobject_cast<PinSetupModel*>(screen.parentalModel())) {
            form->setPin(QStringLiteral("2468"));
            // Three of the four digits, so the form is drawn with a confirmation that does not
            // match the PIN.
            form->setConfirmPin(QStringLiteral("246"));
        }
    });
    // Control is on and unlocked here, while the page for disabling the PIN below is drawn with it
    // locked.
    add("account-change-pin", f.page(in, *lock, parental(true, false)), [](AccountScreenModel& screen) {
        screen.open(QStringLiteral("changePIN"));
        // The fields are filled but nothing here submits them, so the form is drawn as typed.
        if (auto* form = qobject_cast<PinChangeModel*>(screen.parentalModel())) {
            form->setCurrentPin(QStringLiteral("2468"));
            form->setNewPin(QStringLiteral("1357"));
        }
    });
    add("account-disable-pin", f.page(in, *lock, parental(true, true)),
        [](AccountScreenModel& screen) { screen.open(QStringLiteral("disablePIN")); });
}

}  // namespace ferrow::app
