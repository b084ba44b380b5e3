#pragma once

#include <QList>
#include <QObject>
#include <optional>

#include "app/core/lifecycle/TipScreen.h"
#include "app/core/lifecycle/TourStep.h"

namespace ferrow::app {

class AccessController;
class Localizer;
class Preferences;

// The guided feature tour and the one-time tips: whether the tour runs and
// at which step, and the stored flags "onboarding.hasCompletedFeatureTour"
// and "onboarding.tipDismissed.<screen>". An installation that had finished
// set-up before the first construction, without a stored tour flag, skips
// the tour and all tips; set-up finished while it runs stores the flag as
// false, so the tour stays due across launches until it is taken. The step
// texts come from the platform lookup, once. Main thread.
class OnboardingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTourActive READ isTourActive WRITE setTourActive NOTIFY isTourActiveChanged)
    Q_PROPERTY(int currentStepIndex READ currentStepIndex WRITE setCurrentStepIndex NOTIFY currentStepIndexChanged)
public:
    OnboardingManager(Preferences& preferences, const AccessController& access, const Localizer& localizer,
                      QObject* parent = nullptr);

    bool isTourActive() const { return tourActive_; }
    void setTourActive(bool value);
    int currentStepIndex() const { return currentStepIndex_; }
    void setCurrentStepIndex(int value);
    const QList<TourStep>& tourSteps() const { return tourSteps_; }

    bool hasCompletedFeatureTour() const;
    Q_INVOKABLE void startTourIfNeeded();
    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void completeTour();
    Q_INVOKABLE void resetOnboarding();
    std::optional<TourStep> currentStep() const;
    bool shouldShowTip(TipScreen::Value screen) const;

signals:
    void isTourActiveChanged();
    // The session turned active while the tour is due: a home screen on
    // screen calls startTourIfNeeded() again.
    void tourMayStart();
    void currentStepIndexChanged();

private:
    Preferences& preferences_;
    const AccessController& access_;
    bool tourActive_ = false;
    int currentStepIndex_ = 0;
    QList<TourStep> tourSteps_;
};

}  // namespace ferrow::app
