/*
 * Presents a fixed set-up wizard state to the window through constant properties. The step, the
 * state and three flags given to the constructor decide every value, and nothing changes them
 * afterwards, so another state needs another object. Header and actions are kept as results, while
 * card and the failure texts are derived from the stored inputs on each read. Case carries the
 * same five inputs, so a caller can go through allCases() and build one preview from each.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include "app/core/lifecycle/SetupWizardModel.h"

namespace ferrow::app {

// A set-up wizard frozen at one (step, state) for drawing the set-up window
// without a system behind it: the same properties as SetupWizardModel, and
// as its `manager` itself (currentStep, stepState, isPolling). The buttons
// do nothing.
class SetupWizardPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* manager READ manager CONSTANT)
    Q_PROPERTY(QObject* extensionManager READ extensionManager CONSTANT)
    Q_PROPERTY(int currentStep READ currentStep CONSTANT)
    Q_PROPERTY(int stepState READ stepState CONSTANT)
    Q_PROPERTY(bool isPolling READ isPolling CONSTANT)
    Q_PROPERTY(int stepIndex READ stepIndex CONSTANT)
    Q_PROPERTY(QStringList circleStates READ circleStates CONSTANT)
    Q_PROPERTY(QStringList shortTitles READ shortTitles CONSTANT)
    Q_PROPERTY(QString headerSymbol READ headerSymbol CONSTANT)
    Q_PROPERTY(QString headerColor READ headerColor CONSTANT)
    Q_PROPERTY(bool headerProgress READ headerProgress CONSTANT)
    Q_PROPERTY(bool headerPulse READ headerPulse CONSTANT)
    Q_PROPERTY(QString headerTitle READ headerTitle CONSTANT)
    Q_PROPERTY(QString card READ card CONSTANT)
    Q_PROPERTY(QString primaryTitle READ primaryTitle CONSTANT)
    Q_PROPERTY(QString primaryAction READ primaryAction CONSTANT)
    Q_PROPERTY(QString secondary READ secondary CONSTANT)
    Q_PROPERTY(QString failureTitle READ failureTitle CONSTANT)
    Q_PROPERTY(QString failure READ failure CONSTANT)
    Q_PROPERTY(QString failureAdvice READ failureAdvice CONSTANT)
    Q_PROPERTY(bool showSuccessAnimation READ showSuccessAnimation CONSTANT)
    Q_PROPERTY(bool didComplete READ didComplete CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(bool extensionAttempted READ extensionAttempted CONSTANT)
public:
    using Step = StartupCheckManager::OnboardingStep;
    using State = StartupCheckManager::StepState;

    SetupWizardPreview(Step step, State state, bool repair, bool allHealthy, bool failed = false,
                       QObject* parent = nullptr);

    // Every step the wizard shows in every state (the location step only
    // passes), the last step of the two repair runs, and the steps whose
    // action can fail after a failure.
    struct Case {
        Step step;
        State state;
        bool repair;
        bool allHealthy;
        // Has a default so that allCases() can leave it out for cases without a failure.
        bool failed = false;
        // "<step>-<state>", with "-repair", "-healthy" and "-failed" where they hold.
        QString name() const;
    };
    static QList<Case> allCases();

    // Returns the object itself, so a binding such as manager.currentStep reads the same frozen
    // values as a direct one.
    QObject* manager() { return this; }
    // Null here, so bindings have to cope without an extension manager.
    QObject* extensionManager() const { return nullptr; }
    int currentStep() const { return static_cast<int>(step_); }
    int stepState() const { return static_cast<int>(state_); }
    bool isPolling() const { return state_ == State::waitingForApproval; }
    // Goes through the model's rawValue(), unlike currentStep(), which is the plain enumerator
    // value; the two need not be interchangeable.
    int stepIndex() const { return SetupWizardModel::rawValue(step_); }
    QStringList circleStates() const;
    QStringList shortTitles() const;
    QString headerSymbol() const { return header_.symbol; }
    QString headerColor() const { return header_.color; }
    bool headerProgress() const { return header_.progress; }
    bool headerPulse() const { return header_.pulse; }
    QString headerTitle() const { return header_.title; }
    QString card() const { return SetupWizardModel::card(step_, state_, repair_, allHealthy_); }
    QString primaryTitle() const { return actions_.primaryTitle; }
    QString primaryAction() const { return actions_.primaryAction; }
    QString secondary() const { return actions_.secondary; }
    // The title, reason and advice of a failure all hang on failed_, so they are filled together
    // or empty together.
    QString failureTitle() const { return failed_ ? SetupWizardModel::failureTitle(step_) : QString(); }
    QString failure() const;
    QString failureAdvice() const { return failed_ ? SetupWizardModel::failureAdviceText() : QString(); }
    bool showSuccessAnimation() const { return step_ == Step::complete; }
    bool didComplete() const { return false; }
    QString versionLine() const;
    // True after a failure whatever the state; otherwise only while approval is awaited or once
    // the user has clicked OK. A plain waitingForAction gives false, the same state with failed
    // set gives true.
    bool extensionAttempted() const {
        return failed_ || state_ == State::waitingForApproval || state_ == State::userClickedOK;
    }

    Q_INVOKABLE static QString statusMark(bool active, bool installing, bool attempted) {
        return SetupWizardModel::statusMark(active, installing, attempted);
    }
    Q_INVOKABLE void appear() {}
    // Ignores the action it is given, so pressing a button leaves the drawn state as it is.
    Q_INVOKABLE void press(const QString&) {}
    Q_INVOKABLE void openHelp() {}
    Q_INVOKABLE void finish() {}

signals:
    void finished();

private:
    Step step_;
    State state_;
    bool repair_;
    bool allHealthy_;
    bool failed_;
    // Both are computed from the constructor's arguments and must match the five fields above; a
    // setter for any of those would have to compute them again.
    SetupWizardModel::Header header_;
    SetupWizardModel::Actions actions_;
};

}  // namespace ferrow::app
