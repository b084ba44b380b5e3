/*
 * Walks a user through setting up or repairing DNS and content filtering, as a state machine of a
 * current step and the state of that step. determineCurrentStep() is its hub: it reads the
 * extensions and then the proxy configurations, and shows the first one that is not in order, or
 * the complete step. User actions run as coroutines spawned on tasks_ and return to that hub once
 * their result has been seen twice with a delay between. While an approval is outstanding, a
 * polling loop looks for the change, and a generation counter ends loops that were stopped. The
 * window follows through change signals, which the setters at the end emit only on a real change.
 */
#include "app/core/shell/StartupCheckManager.h"

#include <QCoreApplication>

#include "app/core/foundation/Callback.h"
#include "app/core/foundation/Delay.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionManager.h"

namespace ferrow::app {

namespace {

using Step = StartupCheckManager::OnboardingStep;
using State = StartupCheckManager::StepState;

// In this helper and the methods below that take such a flag, true means the DNS half of the
// set-up and false the content filter half.
const char* extensionName(bool dns) { return dns ? "DNS Proxy Extension" : "Content Filter Extension"; }

// Why DNS filtering is not on after its switch-on was accepted (English
// texts of the catalog: the wizard shows them translated).
QString notStartedText(bool enabled) {
    // The macro only marks the text for the catalog; what is returned is still English. A true
    // flag means the configuration is on but the proxy is not running, a false one that the
    // configuration itself is off again.
    return QString::fromLatin1(enabled ? QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy did not start.")
                                       : QT_TRANSLATE_NOOP("Ferrow", "DNS filtering was switched off again."));
}

}  // namespace

StartupCheckManager::StartupCheckManager(Services services, platform::Logger logger, QObject* parent)
    : QObject(parent), services_(std::move(services)), logger_(std::move(logger)) {
    // An extension step met from outside the window (its unit installed
    // again by another program) moves on as one met here does.
    connect(&services_.extensions, &ExtensionManager::readingChanged, this, &StartupCheckManager::followReading);
}

StartupCheckManager::~StartupCheckManager() = default;

std::optional<Step> StartupCheckManager::stepFromRawValue(int value) {
    // The range is tested before the cast, so a raw number outside the steps never becomes a Step:
    // 0 and 8 give nullopt, 1 and 7 are converted.
    if (value < 1 || value > 7) return std::nullopt;
    return static_cast<Step>(value);
}

QString StartupCheckManager::shortTitle(Step step) {
    const char* title = "";
    switch (step) {
        case Step::installation: title = QT_TRANSLATE_NOOP("Ferrow", "Install"); break;
        case Step::dnsProxyExtension: title = QT_TRANSLATE_NOOP("Ferrow", "DNS Ext"); break;
        case Step::contentFilterExtension: title = QT_TRANSLATE_NOOP("Ferrow", "Filter Ext"); break;
        case Step::dnsFiltering: title = QT_TRANSLATE_NOOP("Ferrow", "DNS"); break;
        case Step::contentFiltering: title = QT_TRANSLATE_NOOP("Ferrow", "Filter"); break;
        case Step::locationServices: title = QT_TRANSLATE_NOOP("Ferrow", "Location"); break;
        case Step::complete: title = QT_TRANSLATE_NOOP("Ferrow", "Done"); break;
    }
    return QCoreApplication::translate("StartupCheckManager", title);
}

const char* StartupCheckManager::name(Step step) {
    switch (step) {
        case Step::installation: return "installation";
        case Step::dnsProxyExtension: return "dnsProxyExtension";
        case Step::contentFilterExtension: return "contentFilterExtension";
        case Step::dnsFiltering: return "dnsFiltering";
        case Step::contentFiltering: return "contentFiltering";
        case Step::locationServices: return "locationServices";
        case Step::complete: return "complete";
    }
    // Reached only by a value outside the listed enumerators; the empty text keeps the result a
    // valid C string.
    return "";
}

const char* StartupCheckManager::name(State state) {
    switch (state) {
        case State::pending: return "pending";
        case State::waitingForAction: return "waitingForAction";
        case State::waitingForApproval: return "waitingForApproval";
        case State::userClickedOK: return "userClickedOK";
        case State::checking: return "checking";
        case State::success: return "success";
    }
    return "";
}

// Puts the wizard back to its first step before any check runs. Both install triggers are cleared,
// so the determination that follows asks for a click instead of waiting for an approval requested
// in an earlier run. The repair flag is handed over by value, which fixes the path runStart()
// takes even if the mode changes later.
void StartupCheckManager::start() {
    logger_.info("Starting 6-step onboarding wizard (repairMode=%d)", isRepairMode_ ? 1 : 0);
    setTrigger(true, false, std::nullopt);
    setTrigger(false, false, std::nullopt);
    setOnboardingCompleted(false);
    setCurrentStep(Step::installation);
    setStepState(State::success);
    tasks_.spawn(runStart(isRepairMode_));
}

// A repair looks at once, with the initial-check flag raised around the determination; a first run
// leaves the installation step on view for firstRunDelay before it looks.
Task<void> StartupCheckManager::runStart(bool repair) {
    if (repair) {
        setInitialCheck(true);
        co_await determineCurrentStep();
        setInitialCheck(false);
    } else {
        co_await pause(firstRunDelay);
        co_await determineCurrentStep();
    }
}

// Finds the first requirement that is not met and shows its step; each unmet one ends the
// coroutine, so the order of the tests is the order of the wizard. The extensions come before the
// configurations, and DNS before the content filter. It can be run again at any step, and may move
// the wizard back as well as forward.
Task<void> StartupCheckManager::determineCurrentStep() {
    logger_.info("Checking status to determine current step...");
    co_await refresh();
    const bool dns = extensionActive(true);
    const bool filter = extensionActive(false);
    logger_.info("DNS Proxy Extension: installed=%d", dns ? 1 : 0);
    logger_.info("Content Filter Extension: installed=%d", filter ? 1 : 0);
    // With dns=1 and filter=0 the first pass is skipped and the second shows step 3; with both 0
    // only step 2 is shown, as the coroutine returns inside the first pass.
    for (bool forDns : {true, false}) {
        if (forDns ? dns : filter) continue;
        logger_.info("%s not installed - showing Step %d", extensionName(forDns), forDns ? 2 : 3);
        setCurrentStep(forDns ? Step::dnsProxyExtension : Step::contentFilterExtension);
        // A set trigger means an install was already asked for, so the step waits for its approval
        // and the poller watches. Otherwise nothing is under way and the user has to act first.
        if ((forDns ? dnsTrigger_ : filterTrigger_).triggered) {
            setStepState(State::waitingForApproval);
            startPolling();
        } else {
            setStepState(State::waitingForAction);
            stopPolling();
        }
        co_return;
    }
    // isEnabled() is read only after the configuration has been loaded again, so that a change
    // made elsewhere since the last look counts.
    co_await load(true);
    logger_.info("DNS Proxy Manager: enabled=%d", services_.dnsProxy.isEnabled() ? 1 : 0);
    // Switching it on again starts a proxy that has stopped.
    if (services_.dnsProxy.isEnabled() && !services_.extensions.isProxyRunning()) {
        logger_.info("DNS proxy not running - showing Step 4");
        setCurrentStep(Step::dnsFiltering);
        setStepState(State::waitingForAction);
        stopPolling();
        co_return;
    }
    if (!services_.dnsProxy.isEnabled()) {
        logger_.info("DNS Proxy Manager not enabled - showing Step 4");
        setCurrentStep(Step::dnsFiltering);
        setStepState(State::waitingForAction);
        stopPolling();
        co_return;
    }
    // The app proxy is looked at only once DNS filtering is both enabled and running.
    co_await load(false);
    logger_.info("App Proxy Manager: enabled=%d", services_.appProxy.isEnabled() ? 1 : 0);
    if (!services_.appProxy.isEnabled()) {
        logger_.info("App Proxy Manager not enabled - showing Step 5");
        setCurrentStep(Step::contentFiltering);
        setStepState(State::waitingForAction);
        stopPolling();
        co_return;
    }
    // Wi-Fi names are readable without a location permission here: the
    // location step is met on every run.
    if (!isRepairMode_) logger_.info("Location Services: no permission needed on this desktop");
    logger_.info("All checks passed - onboarding complete!");
    // Set only when the very first look of a repair finds nothing to do. If a step had to be put
    // right first, runStart() has lowered the initial-check flag by the time the wizard gets here.
    if (isRepairMode_ && isInitialCheck_) setAllHealthyOnEntry(true);
    transitionToComplete();
}

// Moves on without looking at the extensions. If the DNS extension is already active,
// installExtension() notices that on the user's click and goes on from there.
void StartupCheckManager::proceedFromInstallation() {
    logger_.info("Proceeding from Step 1 to Step 2 (DNS Proxy Extension)");
    setCurrentStep(Step::dnsProxyExtension);
    setStepState(State::waitingForAction);
}

Task<void> StartupCheckManager::installDNSProxyExtension() { return installExtension(true); }
Task<void> StartupCheckManager::installContentFilterExtension() { return installExtension(false); }

// Refreshes first, so an extension that is already active leads straight to the next determination
// without a new request. Otherwise it records the request, starts the poller and sends the
// activation; it ends before the activation is answered, and the step advances through
// confirmExtension().
Task<void> StartupCheckManager::installExtension(bool dns) {
    const char* extension = extensionName(dns);
    logger_.info("User triggered %s install...", extension);
    setFailure({});
    setStepState(State::checking);
    co_await refresh();
    if (extensionActive(dns)) {
        logger_.info("%s already installed - advancing", extension);
        co_await determineCurrentStep();
        co_return;
    }
    // Recorded before the polling and the activation start: checkInstallTimeout() measures from
    // this time, and activate() keeps it when it clears the flag after a failure.
    setTrigger(dns, true, services_.scheduler.clock().now());
    setStepState(State::waitingForApproval);
    startPolling();
    // Spawned and not awaited, so an approval that takes long does not hold up this coroutine; the
    // poller watches meanwhile.
    tasks_.spawn(activate(dns));
}

// Sends the request and deals with its answer. An accepted request is only logged, since the
// extension counts as active only when a refresh shows it. An installation already in progress is
// no failure either and keeps the trigger. Any other error offers the step again but leaves the
// polling running, so the time-out can still be reached.
Task<void> StartupCheckManager::activate(bool dns) {
    const char* extension = extensionName(dns);
    // Callback turns the manager's completion function into something to await: the coroutine
    // resumes when `done` is called, and an empty optional means no error.
    std::optional<ControlError> error = co_await Callback<std::optional<ControlError>>([this, dns](auto done) {
        if (dns) {
            services_.extensions.installExtension({}, done);
        } else {
            services_.extensions.installContentFilterExtension({}, done);
        }
    });
    if (!error) {
        logger_.info("%s activation request completed", extension);
    } else if (error->kind() == ControlError::Kind::alreadyInstalling) {
        logger_.info("%s installation already in progress", extension);
    } else {
        logger_.error("%s activation failed: %s", extension, qPrintable(error->description()));
        // The trigger time stays: the time-out may still turn the step to userClickedOK.
        setTrigger(dns, false, (dns ? dnsTrigger_ : filterTrigger_).time);
        // The user may have moved on while the request was open; the message is shown only on the
        // step it belongs to.
        if (currentStep_ == (dns ? Step::dnsProxyExtension : Step::contentFilterExtension)) {
            setFailure(error->description());
        }
        setStepState(State::waitingForAction);
    }
}

// Forgets the last request, its time included, so that no time-out can follow from it, and returns
// the step to its starting state without installing anything.
Task<void> StartupCheckManager::retryExtensionInstall() {
    logger_.info("User retrying extension install after clicking OK");
    setFailure({});
    if (currentStep_ == Step::dnsProxyExtension) setTrigger(true, false, std::nullopt);
    if (currentStep_ == Step::contentFilterExtension) setTrigger(false, false, std::nullopt);
    setStepState(State::waitingForAction);
    stopPolling();
    // Nothing is awaited above; this statement is what makes the function a coroutine.
    co_return;
}

// Resets the step and installs in one go. The step is noted before the reset, because the install
// must go to the extension the user asked for.
Task<void> StartupCheckManager::tryExtensionInstallAgain() {
    const Step step = currentStep_;
    co_await retryExtensionInstall();
    if (step != Step::dnsProxyExtension && step != Step::contentFilterExtension) co_return;
    // The reset emits signals, and a listener may have changed the step; the old step's install is
    // then not started.
    if (currentStep_ != step) co_return;
    co_await installExtension(step == Step::dnsProxyExtension);
}

// Both hooks are optional. Without a help page, with an empty or invalid address, or without an
// opener, the call ends after its log line.
void StartupCheckManager::openHelp(const char* message) {
    logger_.info("%s", message);
    const QUrl url = services_.helpPage ? services_.helpPage() : QUrl();
    if (!url.isValid() || url.isEmpty()) return;
    if (services_.openUrl) services_.openUrl(url);
}

void StartupCheckManager::openLoginItemsSettings() {
    openHelp("Opening the set-up help page on activating the extension units...");
}

void StartupCheckManager::openNetworkExtensionSettings() {
    openHelp("Opening the set-up help page on the content filter...");
}

// Switches the DNS proxy on and trusts the result only after two looks, the first one second after
// the request was accepted and the second confirmationDelay later. A look passes when the
// configuration is enabled and the extension reports running. Unlike enableAppProxy(), a failed
// look does not start polling: the step says why and waits for another click.
Task<void> StartupCheckManager::enableDNSProxy() {
    logger_.info("User requested proxy enable - triggering DNS proxy permission dialog");
    setFailure({});
    setStepState(State::checking);
    std::optional<ControlError> error = co_await Callback<std::optional<ControlError>>(
        [this](auto done) { services_.dnsProxy.enableProxy({}, done); });
    if (error) {
        logger_.error("Failed to enable proxy: %s", qPrintable(error->description()));
        if (currentStep_ == Step::dnsFiltering) setFailure(error->description());
        setStepState(State::waitingForAction);
        co_return;
    }
    logger_.info("DNS proxy enable request completed");
    co_await pause(std::chrono::seconds(1));
    // If look 1 fails, the coroutine returns inside the loop. If it passes, the loop pauses and
    // look 2 decides: enabled=1 and running leads to the next determination, while enabled=1
    // without running gives the text that the proxy did not start.
    for (int look = 1; look <= 2; ++look) {
        co_await load(true);
        // Configuration and status are both fetched again in each look; otherwise the second look
        // would only repeat the first one's answer.
        co_await Callback<>([this](auto done) { services_.extensions.checkStatus(done); });
        const bool enabled = services_.dnsProxy.isEnabled();
        const ExtensionStatus status = services_.extensions.status();
        const bool passed = enabled && status.kind() == ExtensionStatus::Kind::running;
        logger_.info("DNS proxy %s check: enabled=%d, status=%s", look == 1 ? "first" : "second", enabled ? 1 : 0,
                     qPrintable(status.logText()));
        if (look == 1) {
            if (!passed) {
                logger_.error("DNS proxy not enabled after the first check - staying on this step");
                if (currentStep_ == Step::dnsFiltering) setFailure(notStartedText(enabled));
                setStepState(State::waitingForAction);
                co_return;
            }
            logger_.info("DNS proxy first check passed - waiting 2 seconds for verification...");
            co_await pause(confirmationDelay);
        } else if (passed) {
            logger_.info("DNS proxy double-check PASSED - verified enabled twice with 2s delay");
            co_await determineCurrentStep();
        } else {
            logger_.error("DNS proxy failed second check - was enabled then disabled by system");
            if (currentStep_ == Step::dnsFiltering) setFailure(notStartedText(enabled));
            setStepState(State::waitingForAction);
        }
    }
}

// Switches the app proxy on and looks twice, at its configuration only. A look that finds it off
// is taken as an approval still outstanding: the poller takes over, and confirmConfiguration()
// advances the step when the proxy appears. Only an error from the request itself sends the step
// back to waiting for a click.
Task<void> StartupCheckManager::enableAppProxy() {
    logger_.info("User requested app proxy enable - triggering app proxy permission dialog");
    setFailure({});
    setStepState(State::checking);
    std::optional<ControlError> error = co_await Callback<std::optional<ControlError>>(
        [this](auto done) { services_.appProxy.enableProxy({}, done); });
    if (error) {
        // Refused or failed (its prompt dismissed): nothing is left to wait
        // for; the step says why and offers itself again.
        logger_.error("Failed to enable app proxy: %s", qPrintable(error->description()));
        if (currentStep_ == Step::contentFiltering) setFailure(error->description());
        setStepState(State::waitingForAction);
        stopPolling();
        co_return;
    }
    logger_.info("App proxy enable request completed");
    co_await pause(std::chrono::seconds(1));
    co_await load(false);
    logger_.info("App proxy first check: enabled=%d", services_.appProxy.isEnabled() ? 1 : 0);
    if (!services_.appProxy.isEnabled()) {
        logger_.error("App proxy not enabled after first check - starting polling");
        setStepState(State::waitingForApproval);
        startPolling();
        co_return;
    }
    logger_.info("App proxy first check passed - waiting 2 seconds for verification...");
    co_await pause(confirmationDelay);
    // The configuration is loaded again here, so a proxy that was enabled and then switched off
    // within the delay is noticed.
    co_await load(false);
    logger_.info("App proxy second check: enabled=%d", services_.appProxy.isEnabled() ? 1 : 0);
    if (services_.appProxy.isEnabled()) {
        logger_.info("App proxy double-check PASSED - verified enabled twice with 2s delay");
        co_await determineCurrentStep();
    } else {
        logger_.error("App proxy failed second check - was enabled then disabled by system");
        setStepState(State::waitingForApproval);
        startPolling();
    }
}

// Ends the wizard after the complete step has been shown; transitionToComplete() alone neither
// stores anything nor turns protection on. A repair skips the stored setup flag and the
// fresh-install mark.
Task<void> StartupCheckManager::completeOnboarding() {
    if (onboardingCompleted_) {
        logger_.error("completeOnboarding() called twice - ignoring");
        co_return;
    }
    // Raised before the first suspension, so a second call made while protection is still being
    // enabled finds it set and is ignored. start() lowers it for a new run.
    setOnboardingCompleted(true);
    logger_.info("Completing onboarding (repairMode=%d)...", isRepairMode_ ? 1 : 0);
    stopPolling();
    if (!isRepairMode_) {
        // Has to come before the preference is written: isFreshInstall() reads that same key, and
        // would answer false afterwards.
        setCompletedFreshInstall(isFreshInstall());
        services_.preferences.setBool(QString::fromUtf16(PreferenceKeys::hasCompletedSetup), true);
        logger_.info("Enabling protection after successful onboarding");
    } else {
        logger_.info("Enabling protection after repair");
    }
    if (services_.enableDNSProtection) co_await services_.enableDNSProtection();
}

bool StartupCheckManager::isFreshInstall() const {
    const std::optional<bool> stored = services_.preferences.boolValue(QString::fromUtf16(PreferenceKeys::hasCompletedSetup));
    // A missing value and a stored false both count as fresh; only a stored true does not.
    return !stored || !*stored;
}

void StartupCheckManager::transitionToComplete() {
    logger_.info("Transitioning to complete state");
    setCurrentStep(Step::complete);
    setStepState(State::success);
    stopPolling();
}

// Status polling.

void StartupCheckManager::startPolling() {
    // One live loop at a time: a second call keeps the loop that is running and its generation.
    if (statusPolling_) return;
    setStatusPolling(true);
    logger_.info("Starting status polling...");
    // The increment gives the new loop a number of its own. From 4, starting makes it 5 and the
    // loop carries 5; stopping makes it 6, starting again 7. The old loop, still holding 5, ends
    // at its next look instead of coming back to life beside the new one.
    tasks_.spawn(statusPoller(++statusGeneration_));
}

void StartupCheckManager::stopPolling() {
    // The running poll, and a determination it has started, go on to their
    // end; the loop ends at its next look at the generation.
    ++statusGeneration_;
    setStatusPolling(false);
    logger_.info("Stopped polling");
}

// Waits a full interval before its first poll. Each poll is awaited, so polls of one loop never
// overlap, and a poll that confirms something stretches the gap to the next.
Task<void> StartupCheckManager::statusPoller(uint64_t generation) {
    for (;;) {
        if (generation != statusGeneration_) co_return;
        co_await pause(pollingInterval);
        // Looked at again because the polling may have been stopped during the pause; without
        // this, one more poll would run.
        if (generation != statusGeneration_) co_return;
        co_await pollStatus();
    }
}

// Refreshes the extensions, then acts on the step that is current after the refresh. An extension
// or configuration found active is passed on for a second look; one found missing leaves the step
// waiting, subject to the time-out in the case of an extension.
Task<void> StartupCheckManager::pollStatus() {
    co_await refresh();
    const bool dns = extensionActive(true);
    const bool filter = extensionActive(false);
    logger_.debug("Poll: dnsProxyExt=%d, cfExt=%d, step=%d", dns ? 1 : 0, filter ? 1 : 0, currentStepValue());
    switch (currentStep_) {
        case Step::dnsProxyExtension:
        case Step::contentFilterExtension: {
            // Fixed before the next await, so the rest of the case stays with one extension even
            // if the step changes meanwhile.
            const bool forDns = currentStep_ == Step::dnsProxyExtension;
            if (forDns ? dns : filter) {
                co_await confirmExtension(forDns);
            } else {
                checkInstallTimeout(forDns);
            }
            break;
        }
        case Step::dnsFiltering:
        case Step::contentFiltering: {
            const bool forDns = currentStep_ == Step::dnsFiltering;
            co_await load(forDns);
            if (forDns ? services_.dnsProxy.isEnabled() : services_.appProxy.isEnabled()) {
                co_await confirmConfiguration(forDns);
            }
            break;
        }
        default: break;
    }
}

// Turns an install that has brought nothing into the userClickedOK state, where the user can try
// again. The polling is not stopped, so an approval given late is still found by the next poll.
void StartupCheckManager::checkInstallTimeout(bool dns) {
    const bool installing = dns ? services_.extensions.isDNSProxyInstalling() : services_.extensions.isContentFilterInstalling();
    const Trigger& trigger = dns ? dnsTrigger_ : filterTrigger_;
    // No time means no request is open: none was made, or it was reset or has timed out already.
    if (!trigger.time) return;
    const auto elapsed = services_.scheduler.clock().now() - *trigger.time;
    // An installation still in progress holds the time-out back, however long it takes. The limit
    // itself is not yet too late, as the comparison is strict.
    if (elapsed > wrongButtonTimeout && !installing) {
        if (trigger.triggered) {
            logger_.error("%s install timed out", extensionName(dns));
        } else {
            // Its activation failed and was not asked for again since.
            logger_.error("%s activation failed and was not tried again within %lld s - offering Try Again",
                          extensionName(dns),
                          static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::seconds>(wrongButtonTimeout).count()));
        }
        setStepState(State::userClickedOK);
        // Clearing the time makes the time-out fire once per request; the next poll returns at the
        // test for a missing time. It comes last because `trigger` refers to the same record that
        // is read above.
        setTrigger(dns, false, std::nullopt);
    }
}

// Second look at an extension the poller has found. If it is gone again, the step and the polling
// stay as they are, and a later poll may start the check anew.
Task<void> StartupCheckManager::confirmExtension(bool dns) {
    const char* extension = extensionName(dns);
    logger_.info("%s detected - verifying with double-check...", extension);
    co_await pause(confirmationDelay);
    co_await refresh();
    if (!extensionActive(dns)) {
        logger_.error("%s failed second check", extension);
        co_return;
    }
    logger_.info("%s VERIFIED - advancing to Step %d", extension, dns ? 3 : 4);
    // This runs inside the loop it stops: the loop ends once this call returns, and the
    // determination is free to start a new one for the next step.
    stopPolling();
    co_await determineCurrentStep();
}

// The same second look for a configuration. It tests only that the configuration is enabled; for
// DNS, the determination that follows also asks whether the proxy runs, and shows step 4 again if
// it does not.
Task<void> StartupCheckManager::confirmConfiguration(bool dns) {
    const char* manager = dns ? "DNS Proxy Manager" : "App Proxy Manager";
    logger_.info("%s enabled - verifying with double-check...", manager);
    co_await pause(confirmationDelay);
    co_await load(dns);
    if (!(dns ? services_.dnsProxy.isEnabled() : services_.appProxy.isEnabled())) {
        logger_.error("%s failed second check", manager);
        co_return;
    }
    logger_.info("%s VERIFIED - advancing to %s", manager, dns ? "Step 5" : "next step");
    stopPolling();
    co_await determineCurrentStep();
}

void StartupCheckManager::followReading() {
    if (currentStep_ != Step::dnsProxyExtension && currentStep_ != Step::contentFilterExtension) return;
    // Waiting for an approval, the poller looks; a step under way settles itself.
    if (stepState_ != State::waitingForAction && stepState_ != State::userClickedOK) return;
    // Only the extension of the step on view counts; a change of the other one is left for the
    // next determination.
    const bool dns = currentStep_ == Step::dnsProxyExtension;
    if (!extensionActive(dns)) return;
    tasks_.spawn(confirmOutsideActivation(dns));
}

// Verifies an activation that the wizard did not ask for. The checking state it sets makes
// followReading() ignore further readings while the delay runs, so they start no second check.
Task<void> StartupCheckManager::confirmOutsideActivation(bool dns) {
    const Step step = currentStep_;
    // Kept for a failed check, which puts back the state the user last saw: a step that was at
    // userClickedOK returns there, not to waitingForAction.
    const State before = stepState_;
    logger_.info("%s activated outside the window - verifying with double-check...", extensionName(dns));
    setFailure({});
    setStepState(State::checking);
    co_await pause(confirmationDelay);
    co_await refresh();
    // Something else moved the step meanwhile: it decides.
    if (currentStep_ != step || stepState_ != State::checking) co_return;
    if (!extensionActive(dns)) {
        logger_.error("%s failed second check", extensionName(dns));
        setStepState(before);
        co_return;
    }
    logger_.info("%s VERIFIED - advancing to Step %d", extensionName(dns), dns ? 3 : 4);
    stopPolling();
    co_await determineCurrentStep();
}

// Helpers.

Task<void> StartupCheckManager::refresh() {
    // Resumes when the manager calls `done`; the extension readings are taken after that.
    co_await Callback<>([this](auto done) { services_.extensions.refreshActiveExtensions(done); });
}

Task<void> StartupCheckManager::load(bool dns) {
    if (dns) {
        co_await Callback<>([this](auto done) { services_.dnsProxy.loadConfiguration(done); });
    } else {
        co_await Callback<>([this](auto done) { services_.appProxy.loadConfiguration(done); });
    }
}

// Waits on the same scheduler whose clock stamps the install triggers, so delays and time-outs
// share one source of time.
Task<void> StartupCheckManager::pause(Clock::Duration duration) { co_await Delay(services_.scheduler, duration); }

// Answers at once from what the manager holds now; callers that need a new reading await refresh()
// first.
bool StartupCheckManager::extensionActive(bool dns) const {
    return dns ? services_.extensions.isExtensionActivatedAndEnabled()
               : services_.extensions.isContentFilterActivatedAndEnabled();
}

// The run methods are for callers that cannot await. They hand the coroutine to tasks_ and give
// back no result; the outcome shows in the step, its state, the failure text and their signals.
void StartupCheckManager::runDetermineCurrentStep() { tasks_.spawn(determineCurrentStep()); }
void StartupCheckManager::runInstallDNSProxyExtension() { tasks_.spawn(installDNSProxyExtension()); }
void StartupCheckManager::runInstallContentFilterExtension() { tasks_.spawn(installContentFilterExtension()); }
void StartupCheckManager::runRetryExtensionInstall() { tasks_.spawn(retryExtensionInstall()); }
void StartupCheckManager::runTryExtensionInstallAgain() { tasks_.spawn(tryExtensionInstallAgain()); }
void StartupCheckManager::runEnableDNSProxy() { tasks_.spawn(enableDNSProxy()); }
void StartupCheckManager::runEnableAppProxy() { tasks_.spawn(enableAppProxy()); }
void StartupCheckManager::runCompleteOnboarding() { tasks_.spawn(completeOnboarding()); }

// Comparing assignments.

void StartupCheckManager::setRepairMode(bool value) {
    // An unchanged value returns without a signal, here and in the setters below, so the code
    // above can assign freely without waking listeners for nothing.
    if (isRepairMode_ == value) return;
    isRepairMode_ = value;
    emit isRepairModeChanged();
}

// Setting the same step again keeps its failure text. On a change the text is cleared before
// currentStepChanged is emitted, so listeners to that signal do not find the old step's message
// beside the new step.
void StartupCheckManager::setCurrentStep(Step step) {
    if (currentStep_ == step) return;
    currentStep_ = step;
    // A failure belongs to the step it happened on.
    setFailure({});
    emit currentStepChanged();
}

void StartupCheckManager::setStepState(State state) {
    if (stepState_ == state) return;
    stepState_ = state;
    emit stepStateChanged();
}

void StartupCheckManager::setInitialCheck(bool value) {
    if (isInitialCheck_ == value) return;
    isInitialCheck_ = value;
    emit isInitialCheckChanged();
}

void StartupCheckManager::setAllHealthyOnEntry(bool value) {
    if (allHealthyOnEntry_ == value) return;
    allHealthyOnEntry_ = value;
    emit allHealthyOnEntryChanged();
}

void StartupCheckManager::setStatusPolling(bool value) {
    if (statusPolling_ == value) return;
    statusPolling_ = value;
    emit isPollingChanged();
}

// An empty text means no failure; the actions above pass one to clear the last message before they
// start.
void StartupCheckManager::setFailure(const QString& value) {
    if (failure_ == value) return;
    failure_ = value;
    emit failureChanged();
}

void StartupCheckManager::setTrigger(bool dns, bool triggered, std::optional<Clock::TimePoint> time) {
    Trigger& trigger = dns ? dnsTrigger_ : filterTrigger_;
    // Both parts must match to count as unchanged: a new request with the flag still set but a
    // later time is stored and signalled, and so restarts the time-out.
    if (trigger.triggered == triggered && trigger.time == time) return;
    // The time first, then the flag.
    trigger.time = time;
    trigger.triggered = triggered;
    emit installTriggerChanged();
}

void StartupCheckManager::setOnboardingCompleted(bool value) {
    if (onboardingCompleted_ == value) return;
    onboardingCompleted_ = value;
    emit onboardingCompletedChanged();
}

void StartupCheckManager::setCompletedFreshInstall(bool value) {
    if (completedFreshInstall_ == value) return;
    completedFreshInstall_ = value;
    emit completedFreshInstallChanged();
}

}  // namespace ferrow::app
