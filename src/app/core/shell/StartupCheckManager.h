#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/foundation/Clock.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "platform/Logger.h"

namespace ferrow::app {

class AppProxyManager;
class DNSProxyManager;
class ExtensionManager;
class Preferences;

// The model of the set-up wizard and of the repair wizard: finds the first
// unmet step (extension units installed and enabled, the resolver pointed at
// the DNS proxy, the content filter's unit active), runs the user's action
// for it, confirms results twice, watches for approvals with a poller, and at
// the end records the set-up and switches protection on. The location step
// passes at once: this desktop shows Wi-Fi names without a permission. A
// failed action keeps its reason in `failure` until the step's next attempt
// or another step. The poller is stopped by moving its generation on, never
// by destroying the work it runs. Fields notify only on change. Main thread only.
class StartupCheckManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentStep READ currentStepValue NOTIFY currentStepChanged)
    Q_PROPERTY(int stepState READ stepStateValue NOTIFY stepStateChanged)
    Q_PROPERTY(bool isRepairMode READ isRepairMode WRITE setRepairMode NOTIFY isRepairModeChanged)
    Q_PROPERTY(bool allHealthyOnEntry READ allHealthyOnEntry NOTIFY allHealthyOnEntryChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
public:
    enum class OnboardingStep {
        installation = 1,
        dnsProxyExtension = 2,
        contentFilterExtension = 3,
        dnsFiltering = 4,
        contentFiltering = 5,
        locationServices = 6,
        complete = 7
    };
    enum class StepState { pending, waitingForAction, waitingForApproval, userClickedOK, checking, success };

    static constexpr std::chrono::milliseconds pollingInterval{2000};
    static constexpr std::chrono::milliseconds wrongButtonTimeout{60000};
    static constexpr std::chrono::milliseconds confirmationDelay{2000};
    static constexpr std::chrono::milliseconds firstRunDelay{500};

    struct Services {
        ExtensionManager& extensions;
        DNSProxyManager& dnsProxy;
        AppProxyManager& appProxy;
        Preferences& preferences;
        Scheduler& scheduler;
        // Switches protection on (the application state's enableDNSProtection).
        std::function<Task<void>()> enableDNSProtection;
        // Opens a help page in the user's browser.
        std::function<void(const QUrl&)> openUrl;
        // The product's set-up help page in the interface language.
        std::function<QUrl()> helpPage;
    };

    StartupCheckManager(Services services, platform::Logger logger, QObject* parent = nullptr);
    ~StartupCheckManager() override;

    static std::optional<OnboardingStep> stepFromRawValue(int value);
    static QString shortTitle(OnboardingStep step);
    static const char* name(OnboardingStep step);
    static const char* name(StepState state);

    OnboardingStep currentStep() const { return currentStep_; }
    StepState stepState() const { return stepState_; }
    int currentStepValue() const { return static_cast<int>(currentStep_); }
    int stepStateValue() const { return static_cast<int>(stepState_); }
    bool isRepairMode() const { return isRepairMode_; }
    void setRepairMode(bool value);
    bool allHealthyOnEntry() const { return allHealthyOnEntry_; }
    bool isInitialCheck() const { return isInitialCheck_; }
    // The status poller runs.
    bool isPolling() const { return statusPolling_; }
    bool isStatusPolling() const { return statusPolling_; }
    // Why the current step's last action failed; empty when it did not.
    const QString& failure() const { return failure_; }
    bool dnsProxyInstallTriggered() const { return dnsTrigger_.triggered; }
    bool contentFilterInstallTriggered() const { return filterTrigger_.triggered; }
    std::optional<Clock::TimePoint> dnsProxyInstallTriggeredTime() const { return dnsTrigger_.time; }
    std::optional<Clock::TimePoint> contentFilterInstallTriggeredTime() const { return filterTrigger_.time; }
    bool onboardingCompleted() const { return onboardingCompleted_; }
    bool completedFreshInstall() const { return completedFreshInstall_; }

    void start();
    Task<void> determineCurrentStep();
    void proceedFromInstallation();
    Task<void> installDNSProxyExtension();
    Task<void> installContentFilterExtension();
    Task<void> retryExtensionInstall();
    // The wrong-button step's "Try Again": makes the step ready again
    // (retryExtensionInstall()) and then requests the activation once more.
    Task<void> tryExtensionInstallAgain();
    // Both open the set-up help page (this desktop has no settings page for them).
    void openLoginItemsSettings();
    void openNetworkExtensionSettings();
    Task<void> enableDNSProxy();
    Task<void> enableAppProxy();
    Task<void> completeOnboarding();
    // True unless "hasCompletedSetup" holds the Boolean true.
    bool isFreshInstall() const;

    // The window's buttons: each starts its operation without waiting.
    Q_INVOKABLE void runDetermineCurrentStep();
    Q_INVOKABLE void runInstallDNSProxyExtension();
    Q_INVOKABLE void runInstallContentFilterExtension();
    Q_INVOKABLE void runRetryExtensionInstall();
    Q_INVOKABLE void runTryExtensionInstallAgain();
    Q_INVOKABLE void runEnableDNSProxy();
    Q_INVOKABLE void runEnableAppProxy();
    Q_INVOKABLE void runCompleteOnboarding();

signals:
    void currentStepChanged();
    void stepStateChanged();
    void isRepairModeChanged();
    void allHealthyOnEntryChanged();
    void isInitialCheckChanged();
    void isPollingChanged();
    void failureChanged();
    void installTriggerChanged();
    void onboardingCompletedChanged();
    void completedFreshInstallChanged();

private:
    // Moves an extension step on when its extension reads active without an
    // action of this window.
    void followReading();
    Task<void> confirmOutsideActivation(bool dns);
    struct Trigger {
        bool triggered = false;
        std::optional<Clock::TimePoint> time;
    };
    struct Extension;
    struct Configuration;

    Task<void> installExtension(bool dns);
    Task<void> activate(bool dns);
    Task<void> runStart(bool repair);
    void transitionToComplete();
    void startPolling();
    void stopPolling();
    Task<void> statusPoller(uint64_t generation);
    Task<void> pollStatus();
    void checkInstallTimeout(bool dns);
    Task<void> confirmExtension(bool dns);
    Task<void> confirmConfiguration(bool dns);
    Task<void> refresh();
    Task<void> load(bool dns);
    Task<void> pause(Clock::Duration duration);
    bool extensionActive(bool dns) const;
    void openHelp(const char* message);

    void setCurrentStep(OnboardingStep step);
    void setStepState(StepState state);
    void setInitialCheck(bool value);
    void setAllHealthyOnEntry(bool value);
    void setStatusPolling(bool value);
    void setFailure(const QString& value);
    void setTrigger(bool dns, bool triggered, std::optional<Clock::TimePoint> time);
    void setOnboardingCompleted(bool value);
    void setCompletedFreshInstall(bool value);

    Services services_;
    platform::Logger logger_;
    bool isRepairMode_ = false;
    bool allHealthyOnEntry_ = false;
    bool isInitialCheck_ = false;
    OnboardingStep currentStep_ = OnboardingStep::installation;
    StepState stepState_ = StepState::pending;
    bool statusPolling_ = false;
    uint64_t statusGeneration_ = 0;
    QString failure_;
    Trigger dnsTrigger_;
    Trigger filterTrigger_;
    bool onboardingCompleted_ = false;
    bool completedFreshInstall_ = false;
    TaskScope tasks_;
};

}  // namespace ferrow::app
