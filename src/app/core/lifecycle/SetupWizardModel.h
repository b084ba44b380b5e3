#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "app/core/foundation/TaskScope.h"
#include "app/core/shell/StartupCheckManager.h"
#include "platform/Logger.h"

namespace ferrow::app {

class Scheduler;

// What the set-up window shows for the wizard's (step, state): the step
// indicator, the header (symbol, colour, title), the card and the action
// area's buttons; it runs the buttons' operations on the start-up check
// manager and finishes the window once: 2 s after a repair run that found
// everything healthy reached the last step, otherwise 2 s after the
// manager's completeOnboarding() returned, or at once through "Done".
// Texts are English keys translated in the "SetupWizard" context. Main thread.
class SetupWizardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* manager READ managerObject CONSTANT)
    Q_PROPERTY(QObject* extensionManager READ extensionManager CONSTANT)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
    Q_PROPERTY(QStringList circleStates READ circleStates NOTIFY changed)
    Q_PROPERTY(QStringList shortTitles READ shortTitles CONSTANT)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY changed)
    Q_PROPERTY(QString headerColor READ headerColor NOTIFY changed)
    Q_PROPERTY(bool headerProgress READ headerProgress NOTIFY changed)
    Q_PROPERTY(bool headerPulse READ headerPulse NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString card READ card NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(QString primaryAction READ primaryAction NOTIFY changed)
    Q_PROPERTY(QString secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString failureAdvice READ failureAdvice NOTIFY changed)
    Q_PROPERTY(QUrl helpUrl READ helpUrl NOTIFY changed)
    Q_PROPERTY(bool extensionAttempted READ extensionAttempted NOTIFY changed)
    Q_PROPERTY(bool showSuccessAnimation READ showSuccessAnimation NOTIFY showSuccessAnimationChanged)
    Q_PROPERTY(bool didComplete READ didComplete NOTIFY didCompleteChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
public:
    using Step = StartupCheckManager::OnboardingStep;
    using State = StartupCheckManager::StepState;

    static constexpr std::chrono::milliseconds finishDelay{2000};
    static constexpr const char* helpPath = "/docs/linux/setup/network-extension";

    struct Header {
        QString symbol;  // empty with `progress`
        QString color;   // "green", "red", "blue", "purple", "teal"
        bool progress = false;
        bool pulse = false;
        QString title;
        bool operator==(const Header&) const = default;
    };
    struct Actions {
        QString primaryTitle;   // empty: no button
        QString primaryAction;  // see press()
        QString secondary;      // "help" or empty
        bool operator==(const Actions&) const = default;
    };

    struct Inputs {
        StartupCheckManager& manager;
        Scheduler& scheduler;
        // The web site's base address and the interface language's web locale code.
        std::function<QUrl()> websiteBase;
        std::function<QString()> webLocale;
        std::function<void(const QUrl&)> openUrl;
        // The extension manager the status rows read; may be null.
        QObject* extensionManager = nullptr;
    };

    SetupWizardModel(Inputs inputs, platform::Logger logger, QObject* parent = nullptr);
    ~SetupWizardModel() override;

    // The tables; `r` counts `installation` as 0.
    static int rawValue(Step step);
    static QString circleState(int circle, Step step);
    static Header header(Step step, State state, bool repair, bool allHealthy);
    static QString card(Step step, State state, bool repair, bool allHealthy);
    // After a failed action the help link shows under the step's button.
    static Actions actions(Step step, State state, bool repair, bool allHealthy, bool failed = false);
    // What failed on the step, and what the user can do about it.
    static QString failureTitle(Step step);
    static QString failureAdviceText();
    // base + locale code + helpPath, one slash between the parts.
    static QUrl helpAddress(const QUrl& base, const QString& webLocale);
    // The mark of an extension step's status row: "active" (its check),
    // "installing" (a ring), "failed" (a cross: asked for and not active)
    // or "notTried" (nothing asked for yet on this step).
    Q_INVOKABLE static QString statusMark(bool active, bool installing, bool attempted);

    StartupCheckManager& manager() const { return inputs_.manager; }
    QObject* managerObject() const { return &inputs_.manager; }
    QObject* extensionManager() const { return inputs_.extensionManager; }
    int stepIndex() const { return rawValue(inputs_.manager.currentStep()); }
    QStringList circleStates() const;
    QStringList shortTitles() const;
    QString headerSymbol() const { return currentHeader().symbol; }
    QString headerColor() const { return currentHeader().color; }
    bool headerProgress() const { return currentHeader().progress; }
    bool headerPulse() const { return currentHeader().pulse; }
    QString headerTitle() const { return currentHeader().title; }
    QString card() const;
    QString primaryTitle() const { return currentActions().primaryTitle; }
    QString primaryAction() const { return currentActions().primaryAction; }
    QString secondary() const { return currentActions().secondary; }
    // Empty while the step's last action did not fail; in the interface
    // language where the catalog has the text.
    QString failure() const;
    QString failureTitle() const { return failure().isEmpty() ? QString() : failureTitle(inputs_.manager.currentStep()); }
    QString failureAdvice() const { return failure().isEmpty() ? QString() : failureAdviceText(); }
    QUrl helpUrl() const;
    // The current extension step's activation was asked for: it is under
    // way or ended without the extension active (failed, unanswered).
    bool extensionAttempted() const;
    bool showSuccessAnimation() const { return showSuccessAnimation_; }
    bool didComplete() const { return didComplete_; }
    // "Version %@" with the application's version.
    QString versionLine() const;

    // The window was shown for the first time: starts the manager.
    Q_INVOKABLE void appear();
    // Runs a button's operation: "proceed", "installDNSProxy",
    // "installContentFilter", "retry", "openExtensionSettings",
    // "openNetworkExtensionSettings", "enableDNSProxy", "enableAppProxy", "finish".
    Q_INVOKABLE void press(const QString& action);
    Q_INVOKABLE void openHelp();
    // Emits finished() the first time only.
    Q_INVOKABLE void finish();

signals:
    void changed();
    void showSuccessAnimationChanged();
    void didCompleteChanged();
    // The wizard is done: the owner closes the window.
    void finished();

private:
    Header currentHeader() const;
    Actions currentActions() const;
    void stepChanged();
    Task<void> completion(bool skipOnboarding);

    Inputs inputs_;
    platform::Logger logger_;
    bool showSuccessAnimation_ = false;
    bool didComplete_ = false;
    TaskScope tasks_;
};

}  // namespace ferrow::app
