/*
 * Translates the state of the start-up checks into what the set-up wizard shows, and button
 * presses back into calls on the check manager. The static functions choose header, card and
 * buttons from the step, state and flags they are given; the member functions feed them the
 * manager's current values, so views need only read again after changed(). Action names travel as
 * strings from actions() to press() and have to match in both. Reaching the last step starts
 * completion(), which ends in finish(), and finish() reports the end once.
 */
#include "app/core/lifecycle/SetupWizardModel.h"

#include <QCoreApplication>

#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/Delay.h"
#include "app/core/foundation/LocalizedFormat.h"

namespace ferrow::app {

namespace {

using Step = SetupWizardModel::Step;
using State = SetupWizardModel::State;

// The English text is the lookup key within the "SetupWizard" context, so changing a literal also
// detaches it from its translations.
QString localized(const char* key) { return QCoreApplication::translate("SetupWizard", key); }

// Both are needed: a first set-up that finds everything healthy still ends with "You're
// Protected!", and so does a repair that had something to mend.
bool noRepairsNeeded(bool repair, bool allHealthy) { return repair && allHealthy; }

}  // namespace

SetupWizardModel::SetupWizardModel(Inputs inputs, platform::Logger logger, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), logger_(std::move(logger)) {
    StartupCheckManager* manager = &inputs_.manager;
    // A new step has its own slot because the last one also starts the completion; the signals
    // below just call for a fresh read.
    connect(manager, &StartupCheckManager::currentStepChanged, this, &SetupWizardModel::stepChanged);
    for (auto signal : {&StartupCheckManager::stepStateChanged, &StartupCheckManager::isRepairModeChanged,
                        &StartupCheckManager::allHealthyOnEntryChanged, &StartupCheckManager::failureChanged,
                        &StartupCheckManager::installTriggerChanged}) {
        connect(manager, signal, this, &SetupWizardModel::changed);
    }
}

SetupWizardModel::~SetupWizardModel() = default;

// Counts from the installation step, which becomes 0 whatever number the enum gives it.
int SetupWizardModel::rawValue(Step step) { return static_cast<int>(step) - static_cast<int>(Step::installation); }

QString SetupWizardModel::circleState(int circle, Step step) {
    // At raw value 2, circle 1 is completed, 2 is current and 3 to 6 are upcoming. On the
    // installation page r is 0, so all six are upcoming.
    const int r = rawValue(step);
    // Circle n stands for the step of raw value n: current while the page
    // shows that step, done once the wizard has passed it; all done at the end.
    if (circle < r || step == Step::complete) return QStringLiteral("completed");
    if (circle == r) return QStringLiteral("current");
    return QStringLiteral("upcoming");
}

SetupWizardModel::Header SetupWizardModel::header(Step step, State state, bool repair, bool allHealthy) {
    // Shared by the steps that can be checking. It is the one header here without symbol and tint,
    // and the one with its first flag set.
    const Header checking{{}, {}, true, false, localized("Checking...")};
    switch (step) {
        case Step::installation:
            return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), false, false,
                    localized("Installation Complete")};
        case Step::dnsProxyExtension:
        case Step::contentFilterExtension: {
            // The two extension steps follow the same course and differ in symbol, tint and
            // wording, so one branch serves both.
            const bool dns = step == Step::dnsProxyExtension;
            const QString tint = dns ? QStringLiteral("blue") : QStringLiteral("purple");
            if (state == State::userClickedOK)
                return {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("red"), false, false,
                        localized("Oops! Wrong Button")};
            if (state == State::checking) return checking;
            if (state == State::waitingForApproval)
                return {QStringLiteral("hand.raised.fill"), tint, false, false,
                        dns ? localized("Approve DNS Proxy Extension") : localized("Approve Content Filter Extension")};
            // Reached by every state not handled above, so a step that has not been tried yet
            // shows its "Enable" title.
            return {dns ? QStringLiteral("shield.checkmark.fill") : QStringLiteral("line.3.horizontal.decrease.circle.fill"),
                    tint, false, false,
                    dns ? localized("Enable DNS Proxy Extension") : localized("Enable Content Filter Extension")};
        }
        case Step::dnsFiltering:
            if (state == State::checking) return checking;
            return {QStringLiteral("shield.checkmark.fill"), QStringLiteral("blue"), false, false,
                    localized("Enable DNS Filtering")};
        case Step::contentFiltering:
            // Waiting for approval keeps the ordinary title below; for this step card() and
            // actions() are what tell that state apart.
            if (state == State::checking) return checking;
            return {QStringLiteral("line.3.horizontal.decrease.circle.fill"), QStringLiteral("purple"), false, false,
                    localized("Enable Content Filter")};
        case Step::locationServices:
            // Met at once here (no permission to ask for): only passed through.
            return checking;
        case Step::complete:
            return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), false, false,
                    noRepairsNeeded(repair, allHealthy) ? localized("Everything is Working") : localized("You're Protected!")};
    }
    // The switch has no default, so a compiler can warn when a new step is left out; such a step
    // would get an empty header.
    return {};
}

// Returns an identifier for the page's content, not a text to show, so it is not translated. An
// empty string means that the step has no card.
QString SetupWizardModel::card(Step step, State state, bool repair, bool allHealthy) {
    switch (step) {
        case Step::installation: return QStringLiteral("welcome");
        case Step::dnsProxyExtension:
            if (state == State::userClickedOK) return QStringLiteral("wrongButton");
            if (state == State::waitingForApproval) return QStringLiteral("dnsProxyApproval");
            // Checking lands here as well: the introduction stays up while actions() takes the
            // buttons away.
            return QStringLiteral("dnsProxyIntro");
        case Step::contentFilterExtension:
            if (state == State::userClickedOK) return QStringLiteral("wrongButton");
            if (state == State::waitingForApproval) return QStringLiteral("contentFilterApproval");
            return QStringLiteral("contentFilterIntro");
        case Step::dnsFiltering: return QStringLiteral("dnsFiltering");
        case Step::contentFiltering:
            return state == State::waitingForApproval ? QStringLiteral("contentFilteringApproval")
                                                      : QStringLiteral("contentFilteringIntro");
        case Step::locationServices: return {};
        case Step::complete:
            return noRepairsNeeded(repair, allHealthy) ? QStringLiteral("noRepairsNeeded") : QStringLiteral("protected");
    }
    return {};
}

// Gives a title and an action name for the main button, and a second action that may be empty. The
// names are the ones press() understands, apart from "help", which has no branch there; openHelp()
// is the separate way to the help page.
SetupWizardModel::Actions SetupWizardModel::actions(Step step, State state, bool repair, bool allHealthy, bool failed) {
    const QString help = QStringLiteral("help");
    if (failed) {
        // The step's own action, offered again as such.
        Actions shown = actions(step, state, repair, allHealthy);
        // Without a main button there is nothing to offer again, so a failure shown during a check
        // adds no help either.
        if (shown.primaryTitle.isEmpty()) return shown;
        shown.primaryTitle = localized("Try Again");
        if (shown.secondary.isEmpty()) shown.secondary = help;
        return shown;
    }
    switch (step) {
        case Step::installation: return {localized("Continue"), QStringLiteral("proceed"), {}};
        case Step::dnsProxyExtension:
        case Step::contentFilterExtension: {
            const bool dns = step == Step::dnsProxyExtension;
            // This "Try Again" carries "retry", unlike the one after a failure, which repeats the
            // step's own action.
            if (state == State::userClickedOK) return {localized("Try Again"), QStringLiteral("retry"), help};
            // No buttons while the check runs, so the page offers no second activation in the
            // meantime.
            if (state == State::checking) return {};
            // No settings page approves an extension here: the button opens the help page.
            if (state == State::waitingForApproval)
                return {localized("Open Help Page"), QStringLiteral("openExtensionSettings"), {}};
            return dns ? Actions{localized("Enable DNS Proxy Extension"), QStringLiteral("installDNSProxy"), {}}
                       : Actions{localized("Enable Content Filter Extension"), QStringLiteral("installContentFilter"), {}};
        }
        case Step::dnsFiltering:
            if (state == State::checking) return {};
            return {localized("Enable DNS Filtering"), QStringLiteral("enableDNSProxy"), {}};
        case Step::contentFiltering:
            if (state == State::checking) return {};
            if (state == State::waitingForApproval)
                return {localized("Open Help Page"), QStringLiteral("openNetworkExtensionSettings"), {}};
            return {localized("Enable Content Filter"), QStringLiteral("enableAppProxy"), {}};
        case Step::locationServices: return {};
        case Step::complete:
            // "Done" is offered after a repair that had something to mend. The other endings need
            // no button, because completion() finishes by itself after finishDelay.
            if (repair && !allHealthy) return {localized("Done"), QStringLiteral("finish"), {}};
            return {};
    }
    return {};
}

QString SetupWizardModel::failureTitle(Step step) {
    switch (step) {
        case Step::dnsProxyExtension: return localized("The DNS Proxy Extension could not be enabled");
        case Step::contentFilterExtension: return localized("The Content Filter Extension could not be enabled");
        case Step::dnsFiltering: return localized("DNS filtering could not be enabled");
        case Step::contentFiltering: return localized("The content filter could not be enabled");
        // Covers the steps that enable nothing themselves: installation, location services and the
        // final page.
        default: return localized("This step could not be completed");
    }
}

QString SetupWizardModel::failureAdviceText() {
    // One literal: the catalog tool reads the text from the call.
    return localized("Check that Ferrow is installed from its package and that you can approve changes with an administrator's password, then click the button again. The help page explains each step.");
}

// Joins the parts with single slashes: a base path "/site/" and a locale "/de-DE/" become
// "/site/de-DE", followed by helpPath. helpPath is appended as it is, so it has to bring its own
// leading slash.
QUrl SetupWizardModel::helpAddress(const QUrl& base, const QString& webLocale) {
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    QString locale = webLocale;
    while (locale.startsWith(QLatin1Char('/'))) locale.remove(0, 1);
    while (locale.endsWith(QLatin1Char('/'))) locale.chop(1);
    url.setPath(path + QLatin1Char('/') + locale + QLatin1String(helpPath));
    // A null string removes the query altogether, where an empty one would leave a bare "?". The
    // fragment works the same way.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// The order decides: an active extension counts as active however often it was tried, and a
// running installation hides an earlier failure. "failed" is what remains of an attempt that is
// neither.
QString SetupWizardModel::statusMark(bool active, bool installing, bool attempted) {
    if (active) return QStringLiteral("active");
    if (installing) return QStringLiteral("installing");
    return attempted ? QStringLiteral("failed") : QStringLiteral("notTried");
}

// Tells whether the current extension step has been tried at all; for any other step the answer is
// no.
bool SetupWizardModel::extensionAttempted() const {
    const StartupCheckManager& m = inputs_.manager;
    const Step step = m.currentStep();
    if (step != Step::dnsProxyExtension && step != Step::contentFilterExtension) return false;
    const bool dns = step == Step::dnsProxyExtension;
    // Either trace of a trigger is enough, the flag or the recorded time, so one still counts when
    // the other is not set.
    const bool triggered = dns ? m.dnsProxyInstallTriggered() || m.dnsProxyInstallTriggeredTime().has_value()
                               : m.contentFilterInstallTriggered() || m.contentFilterInstallTriggeredTime().has_value();
    // A failure, a pending approval or the wrong button also count as an attempt, even when no
    // trigger is recorded.
    return triggered || !m.failure().isEmpty() || m.stepState() == State::waitingForApproval ||
           m.stepState() == State::userClickedOK;
}

QStringList SetupWizardModel::circleStates() const {
    QStringList states;
    // Six circles for raw values 1 to 6; the installation page is 0 and has none of its own.
    for (int circle = 1; circle <= 6; ++circle) states << circleState(circle, inputs_.manager.currentStep());
    return states;
}

QStringList SetupWizardModel::shortTitles() const {
    QStringList titles;
    for (int circle = 1; circle <= 6; ++circle) {
        // Circle n is the enum value n places after installation, so the order of the enumerators
        // is the order of the circles. Inserting a step there shifts the titles and states
        // together.
        titles << StartupCheckManager::shortTitle(static_cast<Step>(static_cast<int>(Step::installation) + circle));
    }
    return titles;
}

SetupWizardModel::Header SetupWizardModel::currentHeader() const {
    const StartupCheckManager& m = inputs_.manager;
    return header(m.currentStep(), m.stepState(), m.isRepairMode(), m.allHealthyOnEntry());
}

QString SetupWizardModel::card() const {
    const StartupCheckManager& m = inputs_.manager;
    return card(m.currentStep(), m.stepState(), m.isRepairMode(), m.allHealthyOnEntry());
}

SetupWizardModel::Actions SetupWizardModel::currentActions() const {
    const StartupCheckManager& m = inputs_.manager;
    // Any failure text, whatever it says, switches the buttons to their "Try Again" form.
    return actions(m.currentStep(), m.stepState(), m.isRepairMode(), m.allHealthyOnEntry(), !m.failure().isEmpty());
}

QString SetupWizardModel::failure() const {
    const QString& failure = inputs_.manager.failure();
    // The manager's text serves as the lookup key; without a translation it comes back unchanged.
    return failure.isEmpty() ? failure : QCoreApplication::translate("SetupWizard", failure.toUtf8().constData());
}

QUrl SetupWizardModel::helpUrl() const {
    // Both callbacks are optional: a missing one gives an empty base here, or the locale "en-US"
    // below.
    const QUrl base = inputs_.websiteBase ? inputs_.websiteBase() : QUrl();
    return helpAddress(base, inputs_.webLocale ? inputs_.webLocale() : QStringLiteral("en-US"));
}

QString SetupWizardModel::versionLine() const {
    return LocalizedFormat::format(localized("Version %@"), {AppVersion::current().appVersion()});
}

void SetupWizardModel::appear() { inputs_.manager.start(); }

// Each name that actions() can give to a main button needs a branch here; an unknown one is logged
// and changes nothing.
void SetupWizardModel::press(const QString& action) {
    StartupCheckManager& m = inputs_.manager;
    if (action == QLatin1String("proceed")) {
        m.proceedFromInstallation();
    } else if (action == QLatin1String("installDNSProxy")) {
        m.runInstallDNSProxyExtension();
    } else if (action == QLatin1String("installContentFilter")) {
        m.runInstallContentFilterExtension();
    } else if (action == QLatin1String("retry")) {
        // "Try Again" tries again: the step made ready, then its activation asked for.
        m.runTryExtensionInstallAgain();
    } else if (action == QLatin1String("openExtensionSettings")) {
        m.openLoginItemsSettings();
    } else if (action == QLatin1String("openNetworkExtensionSettings")) {
        m.openNetworkExtensionSettings();
    } else if (action == QLatin1String("enableDNSProxy")) {
        m.runEnableDNSProxy();
    } else if (action == QLatin1String("enableAppProxy")) {
        m.runEnableAppProxy();
    } else if (action == QLatin1String("finish")) {
        finish();
    } else {
        logger_.error("Unknown set-up action: %s", qPrintable(action));
    }
}

void SetupWizardModel::openHelp() {
    const QUrl url = helpUrl();
    // Without an opener or a valid address the press has no effect.
    if (inputs_.openUrl && url.isValid()) inputs_.openUrl(url);
}

// Both the "Done" button and the delayed completion() come here, in either order; the first one
// counts. The flag is set before the signals, so a handler that calls back in finds the work done.
void SetupWizardModel::finish() {
    if (didComplete_) return;
    didComplete_ = true;
    emit didCompleteChanged();
    emit finished();
}

void SetupWizardModel::stepChanged() {
    // Sent for every step, and before the test for the last one, so views refresh first.
    emit changed();
    const StartupCheckManager& m = inputs_.manager;
    if (m.currentStep() != Step::complete) return;
    // Goes from false to true once and is not reset here, so returning to the last page does not
    // announce the animation again.
    if (!showSuccessAnimation_) {
        showSuccessAnimation_ = true;
        emit showSuccessAnimationChanged();
    }
    // The argument is worked out now and passed by value, so later changes in the manager do not
    // alter a completion under way. It is true when a repair found everything healthy.
    tasks_.spawn(completion(m.isRepairMode() && m.allHealthyOnEntry()));
}

Task<void> SetupWizardModel::completion(bool skipOnboarding) {
    // A repair with nothing to mend has no onboarding to complete. Otherwise this is awaited
    // first, so finishDelay starts counting after it and finished() cannot come before it.
    if (!skipOnboarding) co_await inputs_.manager.completeOnboarding();
    co_await Delay(inputs_.scheduler, finishDelay);
    finish();
}

}  // namespace ferrow::app
