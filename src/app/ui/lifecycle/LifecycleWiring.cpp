/*
 * Connects the uninstall, upgrade, update and onboarding services to the rest of the application.
 * The constructor builds the long-lived ones, mostly by wrapping calls to other services in
 * lambdas that run later. The uninstall service receives its steps this way, with their different
 * error types turned into one outcome: no value for success, a text for failure. makeUpdater and
 * setAlwaysOnMode create their objects on demand from the same stored services and runtime
 * directory. AppServices is held by reference and must outlive this object and the lambdas.
 */
#include "app/ui/lifecycle/LifecycleWiring.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <optional>
#include <utility>

#include "app/core/account/AccessController.h"
#include "app/core/account/AccountService.h"
#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/SecretStore.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/lifecycle/AppUninstallService.h"
#include "app/core/lifecycle/FeedAppUpdater.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "app/core/lifecycle/LocalUpgradeServer.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/SystemNotifications.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/shell/AppDelegate.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/ExtensionManager.h"
#include "app/linux/AdminOperations.h"
#include "app/linux/AlwaysOnAgent.h"
#include "app/ui/shell/AppServices.h"
#include "app/ui/shell/QuickAppWindows.h"
#include "shared/UpdateSignature.h"

namespace ferrow::app {

LifecycleWiring::LifecycleWiring(const AppServices& services, const QString& runtimeDirectory, Features features)
    : services_(services), runtimeDirectory_(runtimeDirectory) {
    // Must not be null, as it is dereferenced at once. It is taken out before `features` is moved
    // into the uninstall service.
    AccessController& access = *features.access;
    uninstall_ = makeUninstallService(std::move(features));
    upgradeServer_ = std::make_unique<LocalUpgradeServer>(
        LocalUpgradeServer::Options{runtimeDirectory,
                                    [&services] {
                                        // Looked up when the callback runs, not when it is made;
                                        // with no delegate at that moment the request does
                                        // nothing.
                                        if (AppDelegate* delegate = services.delegate()) {
                                            delegate->requestTermination(false);
                                        }
                                    }},
        *services.scheduler, services.logger.withCategory("UpgradeServer"));
    // Unlike the delegate above, this pointer is read once, here. If it is null now, updates found
    // later send no notification.
    NotificationManager* notifications = services.notifications;
    updateDelegate_ = std::make_unique<FeedUpdateDelegate>(
        [notifications](const QString& version, qint64 build) {
            if (notifications) notifications->sendUpdateAvailableNotification(version, build);
        },
        services.logger.withCategory("AppUpdate"));
    onboarding_ = std::make_unique<OnboardingManager>(*services.preferences, access, *services.localizer);
    OnboardingManager* onboarding = onboarding_.get();
    // The onboarding manager is both sender and context, so the connection ends with it and the
    // captured pointer cannot outlive it. The logger is captured by value.
    QObject::connect(onboarding, &OnboardingManager::isTourActiveChanged, onboarding,
                     [onboarding, logger = services.logger.withCategory("Onboarding")] {
                         logger.info(onboarding->isTourActive() ? "Feature tour started" : "Feature tour ended");
                     });
}

LifecycleWiring::~LifecycleWiring() {
    // Released in reverse order of creation.
    onboarding_.reset();
    updateDelegate_.reset();
    upgradeServer_.reset();
    uninstall_.reset();
}

// Fills the table of functions through which the uninstall service reaches the rest of the
// application. Each asynchronous step takes a `done` callback and passes it on through one of the
// two adapters below, so the service needs to know neither ControlError nor AdminError.
std::unique_ptr<UninstallService> LifecycleWiring::makeUninstallService(Features features) {
    const AppServices& services = services_;
    // The services it drives are looked up when used: some are built later.
    auto outcomeOf = [](std::optional<ControlError> error) {
        // No error becomes no value, which the uninstall reads as success; otherwise the error's
        // description is the outcome.
        return error ? std::optional<QString>(error->description()) : std::nullopt;
    };
    // Does the same for AdminError, but wraps the whole callback: it takes `done` and returns a
    // function that can be handed straight to the admin operations.
    auto adminOutcome = [](AppUninstallService::Outcome done) {
        return [done = std::move(done)](std::optional<AdminError> error) {
            done(error ? std::optional<QString>(error->description()) : std::nullopt);
        };
    };
    AppUninstallService::Services uninstall;
    uninstall.secrets = [secrets = features.secrets] { return secrets; };
    uninstall.appPath = QCoreApplication::applicationFilePath();
    // A lock manager that does not exist yet counts as not engaged. The function itself must be
    // set, since calling an empty std::function throws.
    uninstall.lockEngaged = [lock = std::move(features.lock)] {
        ParentalLockManager* manager = lock();
        return manager && manager->isLockActive();
    };
    uninstall.helperDisableFiltering = [&services, adminOutcome](AppUninstallService::Outcome done) {
        services.adminOperations->disableFilteringWithAuth(adminOutcome(std::move(done)));
    };
    uninstall.helperCleanup = [&services, adminOutcome](shared::UninstallRetention level, const QString& path,
                                                        AppUninstallService::Outcome done) {
        services.adminOperations->performUninstallCleanupWithAuth(level, path, adminOutcome(std::move(done)));
    };
    uninstall.disableProxy = [&services, outcomeOf](AppUninstallService::Outcome done) {
        // `done` is copied into the inner callback because the call may finish after this lambda
        // has returned.
        services.appProxy->disableProxy([outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    uninstall.removeProxyConfiguration = [&services, outcomeOf](AppUninstallService::Outcome done) {
        services.appProxy->removeConfiguration(
            [outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    // The one step that captures `this`, for runtimeDirectory_ and services_, so it must not run
    // after this object is gone. It is also synchronous: the result is returned directly instead
    // of going through `done`.
    uninstall.unregisterAgent = [this]() -> std::optional<QString> {
        AlwaysOnAgent::Options agent;
        agent.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        agent.runtimeDirectory = runtimeDirectory_;
        agent.executable = QCoreApplication::applicationFilePath();
        FailureReason error;
        // Passing false removes the unit; `error` is read only when the call reports failure.
        if (AlwaysOnAgent(agent, services_.logger.withCategory("UninstallService")).setAlwaysOnMode(false, error)) {
            return std::nullopt;
        }
        return error.logText();
    };
    uninstall.dnsProxyNotInstalled = [&services] {
        // True for the notInstalled kind alone; an extension in another state, even one not
        // running, still counts as installed.
        return services.extensions->status().kind() == ExtensionStatus::Kind::notInstalled;
    };
    uninstall.contentFilterActivatedAndEnabled = [&services] {
        return services.extensions->isContentFilterActivatedAndEnabled();
    };
    uninstall.deactivateDnsProxy = [&services, outcomeOf](AppUninstallService::Outcome done) {
        services.extensions->uninstallExtension(
            [outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    uninstall.deactivateContentFilter = [&services, outcomeOf](AppUninstallService::Outcome done) {
        services.extensions->uninstallContentFilterExtension(
            [outcomeOf, done](std::optional<ControlError> error) { done(outcomeOf(error)); });
    };
    // A coroutine: without an account it completes with nothing to await. It reads `account` from
    // the lambda object, so that object must still exist when the body runs.
    uninstall.logout = [account = features.account]() -> Task<void> {
        if (account) co_await account->logout();
    };
    uninstall.terminate = [&services] {
        // The delegate gets the chance to end the application its own way; without one the event
        // loop is told to quit, so the uninstall still ends the process.
        if (AppDelegate* delegate = services.delegate()) {
            delegate->requestTermination(false);
        } else {
            QCoreApplication::quit();
        }
    };
    return std::make_unique<AppUninstallService>(*services.daemon, *services.preferences, *services.scheduler,
                                                 std::move(uninstall), services.logger.withCategory("UninstallService"));
}

// Builds the updater from this copy's build number, the pinned key and the helper's paths, and
// hands ownership to the caller. Automatic checks are on only if the running folder and the
// package folder resolve to the same real path, so links do not matter. A package folder that does
// not exist resolves to an empty path and never matches.
std::unique_ptr<AppUpdater> LifecycleWiring::makeUpdater(AppUpdateDelegate& delegate, QuickAppWindows& windows) const {
    FeedAppUpdater::Options options;
    options.feedUrl = FeedAppUpdater::configuredFeedUrl();
    // A build number that is not numeric becomes 0.
    options.currentBuild = AppVersion::current().buildNumber().toLongLong();
    options.publicKeyHex = QString::fromStdString(shared::UpdateSignature::pinnedPublicKey());
    options.cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates");
    const HelperRunner::Options& helper = services_.helper;
    options.installCommand = {QString::fromStdString(helper.helper.string()), QStringLiteral("install-update")};
    // The elevating program goes in front, so the list reads pkexec, helper, install-update;
    // without elevation it is just helper, install-update.
    if (helper.elevate) options.installCommand.prepend(QString::fromStdString(helper.pkexec.string()));
    // Only the package's own copy updates itself (not a build tree's or another install folder's).
    options.automaticallyChecks = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() ==
                                  QFileInfo(QString::fromLatin1(AppServices::packageFolder)).canonicalFilePath();
    // The cast is not checked at run time: `delegate` has to be a FeedUpdateDelegate, such as the
    // one updateDelegate() returns.
    auto updater = std::make_unique<FeedAppUpdater>(options, static_cast<FeedUpdateDelegate&>(delegate),
                                                    *services_.scheduler, services_.logger.withCategory("AppUpdater"));
    FeedAppUpdater* shown = updater.get();
    // With `windows` as context, the connection ends when either the updater or the windows are
    // destroyed. `delegate` is captured by reference and is not covered by that, so it must live
    // as long as the connection.
    QObject::connect(shown, &FeedAppUpdater::showUpdateWindow, &windows,
                     [&windows, shown, &delegate] { windows.showUpdateWindow(shown, &delegate); });
    return updater;
}

// Makes a fresh agent for each call. Its three options match those in the uninstall's
// unregisterAgent step, and must keep matching so that the uninstall removes the same unit that
// was registered here.
bool LifecycleWiring::setAlwaysOnMode(bool enabled, FailureReason& error) const {
    AlwaysOnAgent::Options agent;
    agent.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    agent.runtimeDirectory = runtimeDirectory_;
    agent.executable = QCoreApplication::applicationFilePath();
    return AlwaysOnAgent(agent, services_.logger.withCategory("AppDelegate")).setAlwaysOnMode(enabled, error);
}

}  // namespace ferrow::app
