#include "screens/previews/AccountPagePreviews.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <deque>

#include "app/core/account/AccountScreenModel.h"
#include "app/core/account/AccountSectionsModel.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/SessionManager.h"
#include "app/core/account/SignInForm.h"
#include "app/core/account/UserAccount.h"
#include "app/core/account/VerifyEmailForm.h"
#include "app/core/devices/DeviceManagementModel.h"
#include "app/core/devices/PasskeyManagementModel.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/devices/RenameDeviceForm.h"
#include "app/core/foundation/FileSecretStore.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalDaemon.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "screens/previews/AccountPreviewUrlOpener.h"
#include "screens/previews/PlaceholderParentalLockManager.h"

namespace ferrow::app {

namespace {

constexpr auto pageUrl = &PageHarness::pageUrl;
constexpr auto previewUrl = &PageHarness::previewUrl;

// A daemon whose parental control is on or off, locked or not, and which
// accepts every PIN request.
ParentalDaemon previewParentalDaemon(bool enabled, bool locked) {
    ParentalDaemon d;
    d.isParentalControlEnabled = [enabled](ParentalDaemon::FlagDone done) { done(enabled); };
    d.getParentalLockState = [locked](ParentalDaemon::FlagDone done) { done(locked); };
    d.setParentalLockState = [](bool, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.validatePin = [](const QString&, ParentalDaemon::FlagDone done) { done(false); };
    d.enableParentalControl = [](const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.disableParentalControl = [](const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    d.changePin = [](const QString&, const QString&, ParentalDaemon::AckDone done) { done(std::monostate{}); };
    return d;
}

}  // namespace

// One account service with what it needs, in its own folder.
struct AccountPreviewSession {
    AccountPreviewSession(const platform::Logger& logger, bool restore, bool cached, bool verified = true)
        : preferences(directory.filePath(QStringLiteral("state")), logger),
          store(directory.filePath(QStringLiteral("secrets"))),
          localizer(QStringLiteral(":/i18n"), logger),
          session(logger) {
        if (cached) {
            UserAccount user;
            user.id = QStringLiteral("u-1");
            user.email = QStringLiteral("anna.example@example.com");
            user.region = QStringLiteral("eu");
            user.emailVerified = verified;
            preferences.setObject(QString::fromLatin1(AccountService::cachedUserKey), user.toJson());
            preferences.flush();
            store.write(QString::fromLatin1(AccountService::keychainServiceName),
                        QString::fromLatin1(AccountService::refreshTokenKey), QByteArrayLiteral("preview-token"));
        }
        AccountService::Options options;
        options.endpoint.baseUrl = QStringLiteral("https://127.0.0.1:9");
        options.restoreAtStart = restore;
        options.deviceName = QStringLiteral("preview");
        service = std::make_unique<AccountService>(options, store, preferences, scheduler, localizer, session, logger);
    }

    QTemporaryDir directory;
    Preferences preferences;
    FileSecretStore store;
    TimerScheduler scheduler;
    Localizer localizer;
    SessionManager session;
    std::unique_ptr<AccountService> service;
};

struct AccountPagePreviews::Fakes {
    platform::Logger logger{"quenmark.tolvanemac", "AccountPreviews", {}};
    std::deque<std::unique_ptr<AccountPreviewSession>> sessions;
    std::deque<std::unique_ptr<QObject>> objects;
    std::deque<std::unique_ptr<PasskeySetupPromotionManager>> promotions;
    AccountPreviewUrlOpener opener;

    template <typename T, typename... Args>
    T* make(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = object.get();
        objects.push_back(std::move(object));
        return raw;
    }
    AccountPreviewSession& session(bool restore, bool cached, bool verified = true) {
        sessions.push_back(std::make_unique<AccountPreviewSession>(logger, restore, cached, verified));
        return *sessions.back();
    }
    // The page's two models over `s`.
    QVariantMap page(AccountPreviewSession& s, ParentalLockManager& lock, DaemonParentalLockManager* parental = nullptr) {
        auto* router = make<DeepLinkRouter>(logger);
        promotions.push_back(std::make_unique<PasskeySetupPromotionManager>(s.preferences));
        auto* promotion = promotions.back().get();
        auto* screen = make<AccountScreenModel>(AccountScreenModel::Services{
            *s.service, *router, s.scheduler, s.localizer, logger, promotion, nullptr, nullptr, parental});
        auto* sections = make<AccountSectionsModel>(AccountSectionsModel::Services{
            *s.service, lock, *promotion, s.localizer, logger, QStringLiteral("Anna's Laptop")});
        return {{QStringLiteral("screen"), QVariant::fromValue<QObject*>(screen)},
                {QStringLiteral("sections"), QVariant::fromValue<QObject*>(sections)},
                {QStringLiteral("urlOpener"), QVariant::fromValue<QObject*>(&opener)}};
    }
};

AccountPagePreviews& AccountPagePreviews::shared() {
    static AccountPagePreviews previews;
    return previews;
}

AccountPagePreviews::~AccountPagePreviews() = default;

QObject* AccountPagePreviews::urlOpener() const { return &fakes_->opener; }

QVariantMap AccountPagePreviews::freshSignedOutPage(DaemonParentalLockManager* parentalLock) {
    AccountPreviewSession& s = fakes_->session(false, false);
    s.service->clearAuthData(true, true);
    return fakes_->page(s, *fakes_->make<PlaceholderParentalLockManager>(), parentalLock);
}

AccountPagePreviews::AccountPagePreviews() : fakes_(std::make_unique<Fakes>()) {
    Fakes& f = *fakes_;
    auto* lock = f.make<PlaceholderParentalLockManager>();
    const QSize size(640, 900);
    auto add = [&](const char* name, const QVariantMap& properties) {
        previews_.append({{QString::fromLatin1(name), pageUrl("AccountScreen.qml"), size}, properties});
    };
    auto screenOf = [](const QVariantMap& properties) {
        return qobject_cast<AccountScreenModel*>(properties.value(QStringLiteral("screen")).value<QObject*>());
    };

    add("account-reconnecting", f.page(f.session(false, false), *lock));

    AccountPreviewSession& out = f.session(false, false);
    out.service->clearAuthData(true, true);
    add("account-signed-out", f.page(out, *lock));

    // Restored from the cached record, offline: signed in at once.
    auto signedIn = [&](bool verified) -> AccountPreviewSession& {
        AccountPreviewSession& s = f.session(true, true, verified);
        const QDeadlineTimer deadline(5000);
        while (!s.service->authState().isSignedIn() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return s;
    };
    AccountPreviewSession& in = signedIn(true);
    add("account-signed-in", f.page(in, *lock));
    // The page opens the verification form for an unverified address when
    // it appears: the signed-in content alone shows the prompt card.
    QVariantMap unverified = f.page(signedIn(false), *lock);
    unverified.remove(QStringLiteral("urlOpener"));
    previews_.append({{QStringLiteral("account-signed-in-unverified"), previewUrl("AccountSignedInPreview.qml"), size},
                      unverified});

    QVariantMap login = f.page(out, *lock);
    screenOf(login)->open(QStringLiteral("login"));
    if (auto* form = qobject_cast<SignInForm*>(screenOf(login)->form())) {
        form->setEmail(QStringLiteral("anna@example"));
        form->setPassword(QStringLiteral("secret"));
    }
    add("account-sign-in", login);

    QVariantMap registration = f.page(out, *lock);
    screenOf(registration)->open(QStringLiteral("register"));
    if (auto* form = qobject_cast<RegistrationForm*>(screenOf(registration)->form())) {
        form->setEmail(QStringLiteral("anna@example.com"));
        form->setPassword(QStringLiteral("abcdefg1"));
        form->setConfirmPassword(QStringLiteral("abcdefg"));
    }
    add("account-register", registration);

    QVariantMap verify = f.page(out, *lock);
    screenOf(verify)->navigate(AccountSubDestination::verifyEmail(QStringLiteral("12a4")));
    add("account-verify-email", verify);

    QVariantMap forgot = f.page(out, *lock);
    screenOf(forgot)->open(QStringLiteral("forgotPassword"));
    add("account-forgot-password", forgot);

    QVariantMap reset = f.page(out, *lock);
    screenOf(reset)->openResetPassword(QString());
    add("account-reset-password", reset);

    QVariantMap rename = f.page(in, *lock);
    screenOf(rename)->navigate(AccountSubDestination::renameDevice(QStringLiteral("d-1"), QStringLiteral("<b>Desk</b>")));
    add("account-rename-device", rename);

    // The device and passkey pages with lists of their own (the preview backend leads nowhere).
    const QDateTime now = QDateTime::currentDateTimeUtc();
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
    QVariantMap devices = f.page(in, *lock);
    screenOf(devices)->open(QStringLiteral("deviceManagement"));
    if (auto* model = qobject_cast<DeviceManagementModel*>(screenOf(devices)->form())) {
        model->present({device("d-1", QStringLiteral("Anna's Laptop"), DeviceType::linux, true, 0),
                        device("d-2", QStringLiteral("<b>Family</b> desktop in the living room by the window, upstairs"),
                               DeviceType::mac, false, 3 * 3600),
                        device("d-3", QStringLiteral("Anna's Phone"), DeviceType::ios, false, std::nullopt)});
    }
    add("account-devices", devices);

    QVariantMap remove = f.page(in, *lock);
    screenOf(remove)->navigate(AccountSubDestination::removeDevice(
        QStringLiteral("d-1"), QStringLiteral("Anna's Laptop with a very long name that does not fit on the card"), true));
    add("account-remove-device", remove);

    auto passkey = [&](const char* id, std::optional<QString> name, bool backedUp, qint64 addedAgo, qint64 usedAgo) {
        PasskeyInfo info;
        info.id = QString::fromLatin1(id);
        info.deviceName = std::move(name);
        info.backedUp = backedUp;
        info.createdAt = now.addSecs(-addedAgo);
        info.lastUsedAt = now.addSecs(-usedAgo);
        return info;
    };
    QVariantMap passkeys = f.page(in, *lock);
    screenOf(passkeys)->open(QStringLiteral("passkeyManagement"));
    if (auto* model = qobject_cast<PasskeyManagementModel*>(screenOf(passkeys)->form())) {
        model->present({passkey("p-1", QStringLiteral("anna-laptop"), true, 40 * 86400, 2 * 3600),
                        passkey("p-2", std::nullopt, false, 3 * 86400, 3 * 86400)});
    }
    add("account-passkeys", passkeys);

    QVariantMap renamePasskey = f.page(in, *lock);
    screenOf(renamePasskey)->navigate(AccountSubDestination::renamePasskey(QStringLiteral("p-1"), QStringLiteral("anna-laptop")));
    add("account-rename-passkey", renamePasskey);

    QVariantMap prompt = f.page(in, *lock);
    screenOf(prompt)->open(QStringLiteral("passkeySetupPrompt"));
    add("account-passkey-setup", prompt);

    // The parental pages over a lock manager of their own, as the application hands in its one.
    auto parental = [&](bool enabled, bool locked) {
        return f.make<DaemonParentalLockManager>(previewParentalDaemon(enabled, locked), in.preferences, f.logger);
    };
    QVariantMap controls = f.page(in, *lock, parental(true, true));
    screenOf(controls)->open(QStringLiteral("parentalControls"));
    add("account-parental-controls", controls);

    QVariantMap setup = f.page(in, *lock, parental(false, false));
    screenOf(setup)->open(QStringLiteral("parentalControls"));
    screenOf(setup)->route(screenOf(setup)->topEntry(), QStringLiteral("onSetupPIN"));
    if (auto* form = qobject_cast<PinSetupModel*>(screenOf(setup)->parentalModel())) {
        form->setPin(QStringLiteral("2468"));
        form->setConfirmPin(QStringLiteral("246"));
    }
    add("account-setup-pin", setup);

    QVariantMap change = f.page(in, *lock, parental(true, false));
    screenOf(change)->open(QStringLiteral("changePIN"));
    if (auto* form = qobject_cast<PinChangeModel*>(screenOf(change)->parentalModel())) {
        form->setCurrentPin(QStringLiteral("2468"));
        form->setNewPin(QStringLiteral("1357"));
    }
    add("account-change-pin", change);

    QVariantMap disable = f.page(in, *lock, parental(true, true));
    screenOf(disable)->open(QStringLiteral("disablePIN"));
    add("account-disable-pin", disable);
}

}  // namespace ferrow::app
