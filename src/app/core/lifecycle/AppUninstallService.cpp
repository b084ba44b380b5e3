/*
 * Runs the uninstall as a chain of asynchronous stages, each starting the next from its callback.
 * uninstall() admits one run at a time, then control passes through disableFiltering(),
 * deactivateExtensions() and performPrivilegedCleanup() to finishCleanup(), whose coroutines sign
 * out and clear stored data. A shared Run carries the retention level and the completion along.
 * Errors before the privileged clean-up are logged and passed over, while one that ends the
 * clean-up leads to fail(). step_ and isUninstalling_ publish the progress through signals.
 */
#include "app/core/lifecycle/AppUninstallService.h"

#include <QCoreApplication>
#include <QSet>

#include "app/core/account/AccountService.h"
#include "app/core/daemon/DaemonClient.h"
#include "app/core/devices/DeviceIdentifier.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/SecretStoreWorker.h"

namespace ferrow::app {

using shared::UninstallRetention;

// What one uninstall needs to its end. The callbacks share it by shared_ptr, so it lives until the
// last of them is released.
struct AppUninstallService::Run {
    UninstallRetention retention;
    Completion done;
};

// Returns the English source text: QT_TRANSLATE_NOOP only marks a string for extraction, so no
// translation happens here.
QString AppUninstallService::stepText(Step step) {
    switch (step) {
        case Step::idle: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Ready"));
        case Step::disablingFiltering: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Disabling DNS filtering..."));
        case Step::deactivatingExtension:
            return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Deactivating the DNS proxy and content filter..."));
        case Step::cleaningUpSystem: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Cleaning up system files..."));
        case Step::clearingUserData: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Clearing user data..."));
        case Step::complete: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Complete"));
        case Step::failed: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Failed"));
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new step is left out above.
    return {};
}

// Translated here, unlike the step texts, because once the reason is filled in the string no
// longer matches a translation entry.
QString AppUninstallService::cleanupFailedText(const QString& reason) {
    return QCoreApplication::translate("Ferrow", "Failed to clean up system files: %1").arg(reason);
}

// Only lockEngaged, secrets, logout and terminate are tested before use. The other callbacks in
// services must be set, since calling an empty std::function throws std::bad_function_call.
AppUninstallService::AppUninstallService(DaemonClient& daemon, Preferences& preferences, Scheduler& scheduler,
                                         Services services, platform::Logger logger, QObject* parent)
    : UninstallService(parent),
      daemon_(daemon),
      preferences_(preferences),
      scheduler_(scheduler),
      services_(std::move(services)),
      logger_(std::move(logger)) {}

AppUninstallService::~AppUninstallService() { *alive_ = false; }

void AppUninstallService::setStep(Step step) {
    // A repeated step emits nothing, so listeners hear of real changes only.
    if (step_ == step) return;
    step_ = step;
    emit currentStepChanged();
}

void AppUninstallService::setUninstalling(bool value) {
    if (isUninstalling_ == value) return;
    isUninstalling_ = value;
    emit isUninstallingChanged();
}

void AppUninstallService::uninstall(UninstallRetention retention, Completion done) {
    // A second call is turned away through its own completion and leaves the run in progress
    // alone. The flag is cleared only in fail(), so calls are still refused after a success.
    if (isUninstalling_) {
        if (done) done(QString::fromLatin1(alreadyInProgressText));
        return;
    }
    // Asked before any state changes, so a refusal leaves the step and the last error of an
    // earlier run as they were.
    if (services_.lockEngaged && services_.lockEngaged()) {
        logger_.error("Uninstall refused: the parental lock is engaged");
        if (done) done(QString::fromLatin1(lockedText));
        return;
    }
    // Set before anything of this run is signalled or started, so a slot that calls uninstall()
    // again meets the refusal above.
    setUninstalling(true);
    lastError_.reset();
    emit lastErrorChanged();
    logger_.notice("Starting uninstall with retention level: %lld", static_cast<long long>(retention));
    auto run = std::make_shared<Run>(Run{retention, std::move(done)});
    setStep(Step::disablingFiltering);
    disableFiltering(run);
}

void AppUninstallService::disableFiltering(std::shared_ptr<Run> run) {
    logger_.debug("Disabling filtering...");
    // Callbacks can arrive after the service is gone. alive_ is destroyed with it, so an expired
    // weak pointer means `this` must not be touched, and the run ends there without calling done.
    std::weak_ptr<bool> alive = alive_;
    // The common continuation of three outcomes: the daemon's success, its refusal and the
    // helper's answer. None of them stops the uninstall.
    auto afterFiltering = [this, alive, run] {
        if (alive.expired()) return;
        services_.disableProxy([this, alive, run](std::optional<QString> error) {
            if (alive.expired()) return;
            if (error) {
                logger_.error("Failed to disable content filter proxy: %s", error->toUtf8().constData());
            } else {
                logger_.debug("Content filter proxy disabled");
            }
            // The agent's turn comes only after the proxy call has answered. Its failure is a text
            // to log, not a reason to stop.
            if (auto agentError = services_.unregisterAgent()) {
                logger_.debug("Keep-alive agent unregister during uninstall: %s", agentError->toUtf8().constData());
            } else {
                logger_.debug("Always-on keep-alive agent unregistered for uninstall");
            }
            // The step advances before the next stage starts, because that stage's callbacks could
            // run at once and set later steps, which this call would then overwrite.
            setStep(Step::deactivatingExtension);
            deactivateExtensions(run);
        });
    };
    daemon_.setFilteringEnabled(false, false, std::nullopt, [this, alive, afterFiltering](DaemonAck ack) {
        if (alive.expired()) return;
        if (ack.ok()) {
            logger_.debug("DNS filtering disabled via daemon");
            return afterFiltering();
        }
        if (ack.error().kind() != DaemonClientError::Kind::connectionFailed) {
            // The daemon answered: it owns config.json and said no (or went
            // quiet); its clean-up decides further on.
            logger_.error("Daemon did not disable filtering (continuing): %s",
                          ack.error().errorDescription().toUtf8().constData());
            return afterFiltering();
        }
        logger_.debug("Daemon not available, disabling filtering with admin auth");
        services_.helperDisableFiltering([this, alive, afterFiltering](std::optional<QString> error) {
            if (alive.expired()) return;
            if (error) {
                logger_.error("Filtering not disabled with admin auth (continuing): %s", error->toUtf8().constData());
            } else {
                logger_.debug("DNS filtering disabled via helper (daemon fallback)");
            }
            afterFiltering();
        });
    });
}

// The timer and the operation share a Race, and whichever sets finished first delivers done. With
// a limit of 30 s, an answer at 12 s cancels the timer and is passed on, while one at 31 s finds
// finished set and is dropped. A time-out only stops the waiting: the operation itself is not
// cancelled.
void AppUninstallService::withTimeout(Clock::Duration limit, const std::function<void(Outcome)>& operation,
                                      Outcome done) {
    struct Race {
        bool finished = false;
        ScheduledTask timer;
        Outcome done;
    };
    auto race = std::make_shared<Race>();
    race->done = std::move(done);
    // Armed before the operation starts, so an answer given at once already finds a timer to
    // cancel.
    race->timer = scheduler_.schedule(limit, [race] {
        if (race->finished) return;
        race->finished = true;
        race->done(QString::fromLatin1(timeoutText));
    });
    operation([race](std::optional<QString> error) {
        if (race->finished) return;  // a late answer of an abandoned request
        race->finished = true;
        race->timer.cancel();
        race->done(std::move(error));
    });
}

void AppUninstallService::deactivateExtensions(std::shared_ptr<Run> run) {
    logger_.debug("Deactivating system extensions...");
    logger_.debug("Removing transparent proxy configuration...");
    std::weak_ptr<bool> alive = alive_;
    // The proxy configuration goes before the extensions, and a failure to remove it does not hold
    // them back.
    services_.removeProxyConfiguration([this, alive, run](std::optional<QString> error) {
        if (alive.expired()) return;
        if (error) {
            logger_.error("Failed to remove transparent proxy config (continuing): %s", error->toUtf8().constData());
        } else {
            logger_.debug("Transparent proxy configuration removed");
        }
        // The second half of this stage, kept as a lambda because it runs either straight away or
        // after the DNS proxy has answered or timed out. The extensions are handled one after the
        // other, so their limits can add up to 60 s.
        auto contentFilter = [this, alive, run] {
            if (alive.expired()) return;
            // Anything short of activated and enabled skips the deactivation, whereas the DNS
            // proxy below is skipped only when it is reported as not installed.
            if (!services_.contentFilterActivatedAndEnabled()) {
                logger_.debug("Content filter extension not installed, skipping deactivation");
                setStep(Step::cleaningUpSystem);
                return performPrivilegedCleanup(run);
            }
            withTimeout(extensionDeactivationTimeout, services_.deactivateContentFilter,
                        [this, alive, run](std::optional<QString> error) {
                            if (alive.expired()) return;
                            if (error) {
                                logger_.error("Content filter extension deactivation error (continuing): %s",
                                              error->toUtf8().constData());
                            } else {
                                logger_.debug("Content filter extension deactivated successfully");
                            }
                            setStep(Step::cleaningUpSystem);
                            performPrivilegedCleanup(run);
                        });
        };
        if (services_.dnsProxyNotInstalled()) {
            logger_.debug("DNS proxy extension not installed, skipping deactivation");
            return contentFilter();
        }
        withTimeout(extensionDeactivationTimeout, services_.deactivateDnsProxy,
                    [this, contentFilter](std::optional<QString> error) {
                        if (error) {
                            logger_.error("DNS proxy extension deactivation error (continuing): %s",
                                          error->toUtf8().constData());
                        } else {
                            logger_.debug("DNS proxy extension deactivated successfully");
                        }
                        contentFilter();
                    });
    });
}

void AppUninstallService::performPrivilegedCleanup(std::shared_ptr<Run> run) {
    logger_.debug("Performing privileged cleanup...");
    std::weak_ptr<bool> alive = alive_;
    const QString appPath = services_.appPath;
    // The first stage that can end the run. Success goes on to finishCleanup(), a failed
    // connection tries the helper, and any other error fails the uninstall with the daemon's
    // description set into the clean-up text.
    daemon_.performUninstallCleanup(run->retention, appPath, [this, alive, run, appPath](DaemonAck ack) {
        if (alive.expired()) return;
        if (ack.ok()) {
            logger_.debug("Cleanup completed via daemon");
            return finishCleanup(run);
        }
        if (ack.error().kind() != DaemonClientError::Kind::connectionFailed) {
            return fail(run, cleanupFailedText(ack.error().errorDescription()));
        }
        logger_.debug("Daemon not available, falling back to admin auth");
        services_.helperCleanup(run->retention, appPath, [this, alive, run](std::optional<QString> error) {
            if (alive.expired()) return;
            // The helper's text is reported as it stands, without the wording from
            // cleanupFailedText().
            if (error) return fail(run, *error);
            logger_.debug("Cleanup completed via admin auth fallback");
            finishCleanup(run);
        });
    });
}

// Brings the service back to a state that accepts another attempt. done comes last, when the step,
// the error and the flag are settled, so the completion may itself call uninstall() again.
void AppUninstallService::fail(std::shared_ptr<Run> run, QString error) {
    setStep(Step::failed);
    lastError_ = error;
    emit lastErrorChanged();
    setUninstalling(false);
    logger_.error("Uninstall failed: %s", error.toUtf8().constData());
    if (run->done) run->done(std::move(error));
}

// Entered only once the daemon or the helper has reported the clean-up done. Nothing from here on
// calls fail().
void AppUninstallService::finishCleanup(std::shared_ptr<Run> run) {
    std::weak_ptr<bool> alive = alive_;
    tasks_.spawn(signOutAndClear(run->retention), [this, alive, run](std::exception_ptr) {
        if (alive.expired()) return;
        if (run->done) run->done(std::nullopt);
        scheduler_.schedule(quitDelay, [this, alive] {
            if (!alive.expired() && services_.terminate) services_.terminate();
        });
    });
}

// When a logout is set, it runs at each retention level, keepAllData included, and before the
// stored refresh tokens are deleted. The step changes only after it returns, so a slow sign-out
// still shows as cleaning up system files.
Task<void> AppUninstallService::signOutAndClear(UninstallRetention retention) {
    if (services_.logout) co_await services_.logout();
    logger_.debug("Server session invalidated");
    setStep(Step::clearingUserData);
    co_await clearUserData(retention);
    setStep(Step::complete);
    logger_.notice("Uninstall completed successfully");
}

// Stored secrets go first, then the preferences according to the level. The flush comes last for
// each level, keepAllData included, and before the step turns to complete.
Task<void> AppUninstallService::clearUserData(UninstallRetention retention) {
    logger_.debug("Clearing user data with retention level: %lld", static_cast<long long>(retention));
    co_await clearKeychainItems(retention);
    Preferences& preferences = preferences_;
    switch (retention) {
        case UninstallRetention::completeRemoval:
            preferences.remove(QString::fromUtf16(PreferenceKeys::hasCompletedSetup));
            preferences.remove(QString::fromLatin1(AccountService::cachedUserKey));
            // Sweeps whatever keys() lists, so a preference added later needs no change here.
            for (const QString& key : preferences.keys()) preferences.remove(key);
            logger_.debug("Cleared all UserDefaults");
            break;
        case UninstallRetention::keepSettings: {
            // The keys that survive this level: a preference added later is deleted unless its key
            // is put here. With launchAtLogin and a key named theme stored, only launchAtLogin
            // stays. The log text below names the kept keys by hand and has to follow a change.
            const QSet<QString> kept = {QStringLiteral("trustedNetworks"),
                                        QString::fromUtf16(PreferenceKeys::hasCompletedSetup),
                                        QStringLiteral("launchAtLogin")};
            for (const QString& key : preferences.keys()) {
                if (!kept.contains(key)) preferences.remove(key);
            }
            logger_.debug("Cleared UserDefaults except: trustedNetworks, hasCompletedSetup, launchAtLogin");
            break;
        }
        case UninstallRetention::keepAllData: break;
    }
    preferences.flush();
}

// The two deleting levels differ in the device identifier: keepSettings deletes both refresh
// tokens and leaves it, completeRemoval deletes all three items. The deletions run one after
// another, each awaited before the next.
Task<void> AppUninstallService::clearKeychainItems(UninstallRetention retention) {
    const QString auth = QString::fromLatin1(AccountService::keychainServiceName);
    switch (retention) {
        case UninstallRetention::keepAllData:
            logger_.debug("Keychain items preserved (keepAllData)");
            co_return;
        case UninstallRetention::keepSettings:
            co_await deleteKeychainItem(auth, QString::fromLatin1(AccountService::refreshTokenKey));
            co_await deleteKeychainItem(auth, QString::fromLatin1(AccountService::pendingRefreshTokenKey));
            logger_.debug("Cleared auth Keychain items (device ID preserved)");
            co_return;
        case UninstallRetention::completeRemoval:
            co_await deleteKeychainItem(auth, QString::fromLatin1(AccountService::refreshTokenKey));
            co_await deleteKeychainItem(auth, QString::fromLatin1(AccountService::pendingRefreshTokenKey));
            co_await deleteKeychainItem(QString::fromLatin1(DeviceIdentifier::service),
                                        QString::fromLatin1(DeviceIdentifier::account));
            logger_.debug("Cleared all Keychain items (auth tokens + device ID)");
            co_return;
    }
}

// The arguments are taken by value so that the coroutine frame owns them across the co_await. The
// result is only logged, not returned, so the caller goes on to the next item after a failed
// deletion.
Task<void> AppUninstallService::deleteKeychainItem(QString service, QString account) {
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    // The worker is made at the first deletion and reused for later ones. Without a store none is
    // made, so the next item asks secrets() again.
    if (!secretWorker_) {
        SecretStore* store = services_.secrets ? services_.secrets() : nullptr;
        if (!store) {
            logger_.error("Failed to delete Keychain item %s/%s: no secret store", s.constData(), a.constData());
            co_return;
        }
        secretWorker_ = std::make_unique<SecretStoreWorker>(*store);
    }
    const SecretResult result = co_await secretWorker_->remove(service, account);
    switch (result.status) {
        case SecretResult::Status::found:
            logger_.debug("Deleted Keychain item: %s/%s", s.constData(), a.constData());
            break;
        // A missing item is no error, since there is nothing left to delete.
        case SecretResult::Status::notFound:
            logger_.debug("Keychain item not found (already clean): %s/%s", s.constData(), a.constData());
            break;
        case SecretResult::Status::failed:
            logger_.error("Failed to delete Keychain item %s/%s: %s", s.constData(), a.constData(),
                          result.error.toUtf8().constData());
            break;
    }
}

}  // namespace ferrow::app
