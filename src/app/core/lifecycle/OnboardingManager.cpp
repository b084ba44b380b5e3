/*
 * Runs the guided tour and decides when one-time tips may appear, with the running state in memory
 * and the outcome in the preferences. The constructor builds the steps and settles the stored flag
 * for older installations before it starts to listen for changes. From then on a tour goes through
 * startTourIfNeeded(), nextStep() and completeTour(), which stores the flag that also releases the
 * tips. The flag has three states that matter: absent, false (due) and true (taken or skipped).
 */
#include "app/core/lifecycle/OnboardingManager.h"

#include "app/core/account/AccessController.h"
#include "app/core/account/SessionStateSource.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"

namespace ferrow::app {

namespace {

// The constructor and resetOnboarding() walk this list, so a tip missing here would be neither
// skipped nor reset with the others.
const TipScreen::Value allTips[] = {TipScreen::blocklists, TipScreen::statistics, TipScreen::settings};

QString tourKey() { return QString::fromUtf16(PreferenceKeys::hasCompletedFeatureTour); }

}  // namespace

OnboardingManager::OnboardingManager(Preferences& preferences, const AccessController& access,
                                     const Localizer& localizer, QObject* parent)
    : QObject(parent), preferences_(preferences), access_(access) {
    struct Text {
        const char* anchor;
        const char* title;
        const char* message;
    };
    // QT_TRANSLATE_NOOP only marks the texts for the catalog; the lookup happens in the loop
    // below. A null anchor makes a step that points at no control.
    const Text texts[] = {
        {"tour.protectionToggle", QT_TRANSLATE_NOOP("Ferrow", "Control Protection"),
         QT_TRANSLATE_NOOP("Ferrow",
                           "Toggle DNS filtering on or off. When active, Ferrow blocks threats at the network level.")},
        {"tour.protectionTiles", QT_TRANSLATE_NOOP("Ferrow", "Choose What to Block"),
         QT_TRANSLATE_NOOP(
             "Ferrow",
             "Enable categories like Threats, Ads, or Adult Content. Each tile toggles a set of blocklists.")},
        {"tour.statsSection", QT_TRANSLATE_NOOP("Ferrow", "Track Blocked Threats"),
         QT_TRANSLATE_NOOP("Ferrow", "See how many threats Ferrow has blocked today. Click for detailed statistics.")},
        {nullptr, QT_TRANSLATE_NOOP("Ferrow", "You're All Set!"),
         QT_TRANSLATE_NOOP("Ferrow",
                           "Ferrow lives in your system tray. Click the icon anytime to check your protection status.")},
    };
    // Ids count from 0 and so equal the step's index in tourSteps_.
    int id = 0;
    for (const Text& text : texts) {
        tourSteps_.append({id++, text.anchor ? std::optional<QString>(QString::fromLatin1(text.anchor)) : std::nullopt,
                           localizer.platformLocalized(QString::fromUtf8(text.title)),
                           localizer.platformLocalized(QString::fromUtf8(text.message))});
    }
    // Installations that finished set-up before the tour existed skip it.
    const QString setupKey = QString::fromUtf16(PreferenceKeys::hasCompletedSetup);
    // contains() tells an absent flag from a stored false: absent with set-up finished skips the
    // tour, while false leaves it due.
    if (!preferences_.contains(tourKey()) && preferences_.boolValue(setupKey).value_or(false)) {
        preferences_.setBool(tourKey(), true);
        // Skipping counts as having completed the tour, which would let shouldShowTip() release
        // every tip, so they are marked as dismissed too.
        for (TipScreen::Value tip : allTips) preferences_.setBool(TipScreen::defaultsKey(tip), true);
    }
    // Set-up finished in this run: the tour stays due (stored as not taken),
    // so a later launch does not take this installation for an older one.
    connect(&preferences_, &Preferences::changed, this, [this, setupKey](const QString& key) {
        // The signal reports changes of other keys as well, and set-up may also be set back to
        // false; neither concerns the tour.
        if (key != setupKey || !preferences_.boolValue(setupKey).value_or(false)) return;
        // Written only when absent, so a tour already taken is not made due again.
        if (!preferences_.contains(tourKey())) preferences_.setBool(tourKey(), false);
    });
    // A session that turns active (a sign-in, a restore finishing) while
    // the tour is due: a shown home screen starts it now.
    connect(&access_.sessionSource(), &SessionStateSource::stateChanged, this, [this] {
        if (access_.sessionSource().state().kind != SessionState::Kind::active) return;
        // Nothing starts here; startTourIfNeeded() makes the same checks again when a home screen
        // answers the signal.
        if (tourActive_ || hasCompletedFeatureTour()) return;
        emit tourMayStart();
    });
}

void OnboardingManager::setTourActive(bool value) {
    // Setting the same value emits nothing, which keeps a two-way binding from going round in
    // circles.
    if (value == tourActive_) return;
    tourActive_ = value;
    emit isTourActiveChanged();
}

// The range is not checked here; for an index outside the steps, currentStep() returns nothing.
void OnboardingManager::setCurrentStepIndex(int value) {
    if (value == currentStepIndex_) return;
    currentStepIndex_ = value;
    emit currentStepIndexChanged();
}

bool OnboardingManager::hasCompletedFeatureTour() const {
    // An absent flag reads as false, so a new installation has its tour still ahead.
    return preferences_.boolValue(tourKey()).value_or(false);
}

void OnboardingManager::startTourIfNeeded() {
    if (hasCompletedFeatureTour() || tourActive_) return;
    if (access_.sessionSource().state().kind != SessionState::Kind::active) return;
    setTourActive(true);
    setCurrentStepIndex(0);
}

void OnboardingManager::nextStep() {
    // With four steps, index 2 moves on to 3, and index 3 completes the tour.
    if (currentStepIndex_ != tourSteps_.size() - 1) {
        setCurrentStepIndex(currentStepIndex_ + 1);
    } else {
        completeTour();
    }
}

// Can be called at any step, so it also serves to leave the tour early. The flag is stored last:
// direct handlers of the two change signals still see the tour as not completed.
void OnboardingManager::completeTour() {
    setTourActive(false);
    setCurrentStepIndex(0);
    preferences_.setBool(tourKey(), true);
}

void OnboardingManager::resetOnboarding() {
    setTourActive(false);
    setCurrentStepIndex(0);
    // Removing the keys, rather than storing false, returns them to the absent state; both the
    // tour and the tips then read as not done.
    preferences_.remove(tourKey());
    for (TipScreen::Value tip : allTips) preferences_.remove(TipScreen::defaultsKey(tip));
}

std::optional<TourStep> OnboardingManager::currentStep() const {
    if (!tourActive_ || currentStepIndex_ < 0 || currentStepIndex_ >= tourSteps_.size()) return std::nullopt;
    return tourSteps_.at(currentStepIndex_);
}

bool OnboardingManager::shouldShowTip(TipScreen::Value screen) const {
    // Tips wait until the tour is over, then each one shows until its own key is true.
    if (!hasCompletedFeatureTour()) return false;
    return !preferences_.boolValue(TipScreen::defaultsKey(screen)).value_or(false);
}

}  // namespace ferrow::app
