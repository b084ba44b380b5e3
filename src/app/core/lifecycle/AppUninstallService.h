#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/lifecycle/UninstallService.h"
#include "platform/Logger.h"

namespace ferrow::app {

class DaemonClient;
class Preferences;
class SecretStore;
class SecretStoreWorker;

// The uninstaller: refused while the parental lock is engaged; otherwise
// filtering off (through the daemon; only when the daemon cannot be reached,
// through the helper's set-filtering), the content-filter proxy off, the
// keep-alive agent unregistered, the proxy configuration removed, both
// extensions deactivated (each given 30 s), then the privileged clean-up
// (through the daemon; only when the daemon cannot be reached, through the
// helper's uninstall; a refusal fails the uninstall), the sign-out, the
// preferences and stored secrets the level does not keep, and a quit 2 s
// later. Only the clean-up can fail an uninstall; nothing done is undone.
// The application posts nothing itself (the run folder's notifications are
// root's): the switch-off and the clean-up, in the daemon or the helper,
// post filteringStateChanged. Main thread only.
class AppUninstallService : public UninstallService {
    Q_OBJECT
public:
    enum class Step { idle, disablingFiltering, deactivatingExtension, cleaningUpSystem, clearingUserData, complete, failed };

    static constexpr std::chrono::seconds extensionDeactivationTimeout{30};
    static constexpr std::chrono::seconds quitDelay{2};

    // Nothing on success, else the failure's description.
    using Outcome = std::function<void(std::optional<QString> error)>;

    struct Services {
        // The stored secrets (none: nothing to delete).
        std::function<SecretStore*()> secrets;
        // The running application (the helper checks it is the installed one).
        QString appPath;
        // Parental controls enabled and locked.
        std::function<bool()> lockEngaged;
        // ferrow-helper through the administrator prompt.
        std::function<void(Outcome)> helperDisableFiltering;
        std::function<void(shared::UninstallRetention, const QString& appPath, Outcome)> helperCleanup;
        std::function<void(Outcome)> disableProxy;
        std::function<void(Outcome)> removeProxyConfiguration;
        // Unregisters the keep-alive agent; the failure's text, if any.
        std::function<std::optional<QString>()> unregisterAgent;
        // The DNS proxy's status says it is not installed.
        std::function<bool()> dnsProxyNotInstalled;
        std::function<bool()> contentFilterActivatedAndEnabled;
        std::function<void(Outcome)> deactivateDnsProxy;
        std::function<void(Outcome)> deactivateContentFilter;
        std::function<Task<void>()> logout;
        std::function<void()> terminate;
    };

    static constexpr const char* alreadyInProgressText =
        QT_TRANSLATE_NOOP("Ferrow", "Uninstall is already in progress");
    static constexpr const char* lockedText =
        QT_TRANSLATE_NOOP("Ferrow", "Uninstall is not available while Parental Controls are locked");
    static constexpr const char* timeoutText = QT_TRANSLATE_NOOP("Ferrow", "Operation timed out");
    static QString stepText(Step step);
    static QString cleanupFailedText(const QString& reason);

    AppUninstallService(DaemonClient& daemon, Preferences& preferences, Scheduler& scheduler, Services services,
                        platform::Logger logger, QObject* parent = nullptr);
    ~AppUninstallService() override;

    bool isUninstalling() const override { return isUninstalling_; }
    QString currentStepText() const override { return stepText(step_); }
    Step currentStep() const { return step_; }
    const std::optional<QString>& lastError() const { return lastError_; }

    void uninstall(shared::UninstallRetention retention, Completion done) override;

signals:
    void lastErrorChanged();

private:
    struct Run;

    void setStep(Step step);
    void setUninstalling(bool value);
    void disableFiltering(std::shared_ptr<Run> run);
    void deactivateExtensions(std::shared_ptr<Run> run);
    void performPrivilegedCleanup(std::shared_ptr<Run> run);
    void finishCleanup(std::shared_ptr<Run> run);
    void fail(std::shared_ptr<Run> run, QString error);
    // Runs `operation` against a timer of `limit`; `done` once, with the
    // operation's outcome or the time-out.
    void withTimeout(Clock::Duration limit, const std::function<void(Outcome)>& operation, Outcome done);
    Task<void> signOutAndClear(shared::UninstallRetention retention);
    Task<void> clearUserData(shared::UninstallRetention retention);
    Task<void> clearKeychainItems(shared::UninstallRetention retention);
    Task<void> deleteKeychainItem(QString service, QString account);

    DaemonClient& daemon_;
    Preferences& preferences_;
    Scheduler& scheduler_;
    Services services_;
    platform::Logger logger_;
    std::unique_ptr<SecretStoreWorker> secretWorker_;
    TaskScope tasks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool isUninstalling_ = false;
    Step step_ = Step::idle;
    std::optional<QString> lastError_;
};

}  // namespace ferrow::app
