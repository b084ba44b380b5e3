/*
 * Builds the account's object graph in two stages and takes it down in a fixed order. The
 * constructor settles the backend endpoint and the signing key, then creates the network client,
 * secret store, session manager, account service and access controller, passing earlier objects by
 * reference to later ones. makeModels() adds the page's models once devices, notifications and the
 * parental lock exist, and lends them to the shell. AppServices is held by reference throughout,
 * so it must outlive this object.
 */
#include "app/ui/account/AccountWiring.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QNetworkAccessManager>
#include <QObject>
#include <optional>

#include "app/core/account/AccessController.h"
#include "app/core/account/AccountForm.h"
#include "app/core/account/AccountScreenModel.h"
#include "app/core/account/AccountSectionsModel.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/BackendEndpoint.h"
#include "app/core/account/NetworkClient.h"
#include "app/core/account/RequestSigner.h"
#include "app/core/account/SessionManager.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/SecretStore.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/shell/AppArguments.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SidebarDestination.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/linux/SecretStoreFactory.h"
#include "app/ui/shell/AppServices.h"
#include "app/ui/shell/QuickAppWindows.h"

namespace ferrow::app {

// Failures here are logged and not thrown, so the constructor leaves each service pointer set and
// the accessors can dereference them. The models stay null until makeModels().
AccountWiring::AccountWiring(const AppServices& services, const QString& stateDirectory) : services_(services) {
    const platform::Logger& logger = services.logger;
    const AppArguments& arguments = services.arguments;
    // The backend: the command line's, else the build's defaults. A bad
    // setting is logged and the application runs on; account calls then fail
    // with an error.
    const QString backendUrl = arguments.backendUrl.value_or(QStringLiteral(FERROW_BACKEND_URL));
    const QString caFile = arguments.backendCaFile.value_or(QStringLiteral(FERROW_BACKEND_CA_FILE));
    QString error;
    std::optional<BackendEndpoint> endpoint = BackendEndpoint::make(backendUrl, caFile, error);
    if (!endpoint) {
        logger.error("Account backend: %s", qPrintable(error));
        QString urlError;
        // The second attempt leaves out the CA file, so a failure that came from that file alone
        // still yields an endpoint for the address. If the address itself is refused, a
        // default-constructed endpoint stands in, so that endpoint_ is never null.
        endpoint = BackendEndpoint::make(backendUrl, QString(), urlError);
        if (!endpoint) endpoint = BackendEndpoint{};
    }
    endpoint_ = std::make_unique<BackendEndpoint>(*endpoint);

    // The request signing key, from a file or the build's configuration; never logged.
    std::optional<QByteArray> key;
    // A path on the command line replaces the build's path, even when it is empty, and an empty
    // path leads on to the key built in.
    const QString keyFile = arguments.signingKeyFile.value_or(QStringLiteral(FERROW_SIGNING_KEY_FILE));
    if (!keyFile.isEmpty()) {
        QString keyError;
        key = RequestSigner::readKeyFile(keyFile, keyError);
        // A named file that cannot be read does not fall through to the built-in key: the signer
        // is then created without one.
        if (!key) logger.error("Request signing: %s", qPrintable(keyError));
    } else if (*FERROW_SIGNING_KEY) {
        key = QByteArray(FERROW_SIGNING_KEY);
    }
    networkManager_ = std::make_unique<QNetworkAccessManager>();
    NetworkClient::Options clientOptions;
    clientOptions.ssl = endpoint_->ssl;
    // The client takes the manager and the scheduler by reference, so the manager has to be
    // created before it and destroyed after it.
    networkClient_ = std::make_unique<NetworkClient>(*networkManager_, *services.scheduler,
                                                     logger.withCategory("NetworkClient"), clientOptions);
    networkClient_->setRequestSigner(std::make_shared<RequestSigner>(key, logger.withCategory("RequestSigner")));

    secretStore_ = SecretStoreFactory::create(stateDirectory, QDBusConnection::sessionBus(),
                                              logger.withCategory("SecretStore"));
    sessionManager_ = std::make_unique<SessionManager>(logger.withCategory("SessionManager"));
    AccountService::Options options;
    options.endpoint = *endpoint_;
    // The secret store and session manager must already exist, because both are dereferenced here.
    account_ = std::make_unique<AccountService>(options, *secretStore_, *services.preferences, *services.scheduler,
                                                *services.localizer, *sessionManager_,
                                                logger.withCategory("AccountService"));
    logger.info("Account backend at %s", qPrintable(endpoint_->baseUrl.isEmpty() ? QStringLiteral("(none)")
                                                                                 : endpoint_->baseUrl));
    access_ = std::make_unique<AccessController>(*sessionManager_, logger.withCategory("AccessController"));
}

AccountWiring::~AccountWiring() {
    // Users go before what they use: the models first, then the access controller and account
    // service, then the session manager, with the client ahead of its network manager. Left to the
    // members' own order, the steps would depend on how the header lists them.
    releaseModels();
    access_.reset();
    account_.reset();
    sessionManager_.reset();
    networkClient_.reset();
    networkManager_.reset();
    secretStore_.reset();
}

void AccountWiring::makeModels(QObject& context, DeviceService* devices, InProcessNotificationCenter* notifications,
                               ParentalLockManager& lock) {
    const AppServices& services = services_;
    // The account model takes reset, verification and registration links as
    // they arrive and clears them, so the window's own rule (the account page
    // for any pending link, applied when the window shows) would miss them:
    // the page is selected here first, before the model sees the link.
    QObject::connect(services.router, &DeepLinkRouter::pendingDestinationChanged, &context, [&services] {
        // Clearing a link also changes the pending destination, and that change must not select a
        // page.
        if (services.router->pendingDestination().kind == DeepLinkDestination::Kind::none) return;
        // The windows are looked up at each link, because there may be none yet when the
        // connection is made; without a window surface nothing is selected.
        QuickAppWindows* windows = services.windows();
        if (SurfaceModel* surface = windows ? windows->windowSurface() : nullptr) {
            surface->select(SidebarDestination::rawValue(SidebarDestination::account));
        }
    });
    // Created first because both models below are given it. The connection above also has to stay
    // ahead of them: Qt runs slots in the order they were connected.
    passkeyPromotion_ = std::make_unique<PasskeySetupPromotionManager>(*services.preferences);
    // The cast gives null when the lock is not the daemon's implementation, so the screen model
    // receives either that manager or nothing, while the sections model takes the lock through its
    // general interface.
    accountScreen_ = std::make_unique<AccountScreenModel>(AccountScreenModel::Services{
        *account_, *services.router, *services.scheduler, *services.localizer,
        services.logger.withCategory("AccountScreen"), passkeyPromotion_.get(), devices, notifications,
        qobject_cast<DaemonParentalLockManager*>(&lock)});
    accountSections_ = std::make_unique<AccountSectionsModel>(AccountSectionsModel::Services{
        *account_, lock, *passkeyPromotion_, *services.localizer, services.logger.withCategory("AccountScreen"), {}});
    QuickAppWindows* windows = services.windows();
    if (ShellModel* shell = windows ? windows->shell() : nullptr) {
        // The shell gets plain pointers and this object keeps ownership.
        shell->setAccountModels(accountScreen_.get(), accountSections_.get());
    } else {
        services.logger.warning("No shell for the account page: it shows without its models");
    }
}

void AccountWiring::releaseModels() {
    // The promotion manager goes last since both models were given it. Resetting an empty pointer
    // does nothing, so the destructor can call this again after an earlier release.
    accountSections_.reset();
    accountScreen_.reset();
    passkeyPromotion_.reset();
}

}  // namespace ferrow::app
