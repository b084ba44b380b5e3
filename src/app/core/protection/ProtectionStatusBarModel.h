#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/protection/BlocklistDownloadStatus.h"
#include "app/core/protection/ProtectionState.h"
#include "app/core/protection/ProtectionSwitch.h"

namespace ferrow::app {

class AccountService;
class AppState;
struct BackendConnectionState;
class BlocklistManager;
class BlocklistUpdateService;
class Localizer;
class ParentalLockManager;
class Scheduler;
class WiFiDetector;

// The one-line protection status strip: title, colour roles, toggle caption
// and its press, all derived afresh from the shared models. Colours are
// roles the view maps onto the palette: "blue", "amber", "sage", "red",
// "secondary" (and for the toggle "slate", "slateDark", "green"). Keeps
// only `isHovering`; the press goes through the protection switch, whose
// change under way (from here or from the tray menu) the button shows while
// the title shows the state from before it. Main thread.
class ProtectionStatusBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString titleToolTip READ titleToolTip NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    // Filtering is on and the DNS proxy is not running, not answering or not
    // installed: a failure, not a pause.
    Q_PROPERTY(bool isFailed READ isFailed NOTIFY changed)
    // The button repairs rather than switches: the extension is known and
    // not ready (neither switching on nor off can work).
    Q_PROPERTY(bool offersRepair READ offersRepair NOTIFY changed)
    // The button opens the set-up: the extension is not installed and the
    // set-up has not completed.
    Q_PROPERTY(bool offersSetup READ offersSetup NOTIFY changed)
    Q_PROPERTY(bool isTrustedPause READ isTrustedPause NOTIFY changed)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(double statusOpacity READ statusOpacity NOTIFY changed)
    Q_PROPERTY(double markOpacity READ markOpacity NOTIFY changed)
    Q_PROPERTY(double backgroundOpacity READ backgroundOpacity NOTIFY changed)
    Q_PROPERTY(bool showsConnectionDot READ showsConnectionDot NOTIFY changed)
    Q_PROPERTY(QString connectionToolTip READ connectionToolTip NOTIFY changed)
    // The download fraction for the progress line, or undefined.
    Q_PROPERTY(QVariant visibleDownloadProgress READ visibleDownloadProgressValue NOTIFY changed)
    Q_PROPERTY(bool isToggling READ isToggling NOTIFY changed)
    Q_PROPERTY(bool isHovering READ isHovering WRITE setHovering NOTIFY changed)
    Q_PROPERTY(bool isToggleDisabled READ isToggleDisabled NOTIFY changed)
    Q_PROPERTY(QString toggleButtonTitle READ toggleButtonTitle NOTIFY changed)
    // "progress", "wifi", "pause.fill", "play.fill" or "wrench.and.screwdriver".
    Q_PROPERTY(QString toggleIcon READ toggleIcon NOTIFY changed)
    Q_PROPERTY(QString toggleButtonColor READ toggleButtonColor NOTIFY changed)
    Q_PROPERTY(QString toggleAccessibilityLabel READ toggleAccessibilityLabel NOTIFY changed)
    Q_PROPERTY(QString toggleAccessibilityHint READ toggleAccessibilityHint NOTIFY changed)
    // Why the last switch of protection was refused, in the chosen language,
    // for `refusalShownFor` or until dismissed or the next switch; empty
    // otherwise. The desktop notification says it too, where one shows.
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
public:
    static constexpr std::chrono::milliseconds refusalShownFor{10000};

    struct Sources {
        BlocklistManager* blocklist = nullptr;
        ParentalLockManager* lock = nullptr;
        WiFiDetector* wifi = nullptr;
        BlocklistUpdateService* updates = nullptr;
        const Localizer* localizer = nullptr;
        // What the press switches (bindAppState gives the application's).
        ProtectionSwitch* protectionSwitch = nullptr;
        // Opens the repair of the set-up (the button's Repair).
        std::function<void()> repair;
        // Opens the set-up (the button's Set Up).
        std::function<void()> setUp;
        // Ends a refusal's showing; none: it shows until dismissed or the next switch.
        Scheduler* scheduler = nullptr;
    };

    explicit ProtectionStatusBarModel(Sources sources, QObject* parent = nullptr);
    ~ProtectionStatusBarModel() override;

    // Follows the extension status, the set-up's completion and the
    // protection switch of the application state.
    void bindAppState(AppState& state);
    // Follows the backend connection state.
    void bindAccount(AccountService& account);
    // The inputs the bindings feed (tests set them directly). The title says
    // "Offline" only while the backend is unreachable; any state of the
    // connection but online shows the connection dot with its message (a
    // locked keyring is none: protection and the connection do not depend
    // on it, and the account's own surfaces say it).
    void setExtensionReady(bool ready);
    // The extension is in error (its process stopped, or its activation
    // failed): the reason reads "not running".
    void setExtensionFailed(bool failed);
    // The extension's status as it is: failed or not, and why.
    void setExtensionStatus(const ExtensionStatus& status);
    // Before the extension's first check the title reads "Checking...".
    void setExtensionKnown(bool known);
    // Whether the set-up has completed once (unbound: it has).
    void setSetupCompleted(bool completed);
    void setBackendState(bool online, QString statusMessage) {
        setBackendState(online, std::move(statusMessage), !online);
    }
    void setBackendState(bool online, QString statusMessage, bool unreachable);
    // The account service's connection state, with its message in the chosen language.
    void setBackendConnection(const BackendConnectionState& connection);

    Q_INVOKABLE void press();
    // The refusal has been read (its close button).
    Q_INVOKABLE void dismissRefusal();

    QString statusTitle() const;
    QString titleToolTip() const;
    ProtectionState::Kind protectionState() const;
    bool isActive() const;
    bool isFailed() const;
    bool offersRepair() const;
    bool offersSetup() const;
    bool isChecking() const;
    bool isTrustedPause() const;
    bool isLocked() const;
    bool isDownloadPending() const;
    // Active, and the DNS proxy has (re)started and not answered yet.
    bool isProxyStarting() const;
    QString statusColor() const;
    double statusOpacity() const;
    double markOpacity() const;
    double backgroundOpacity() const;
    bool showsConnectionDot() const;
    QString connectionToolTip() const { return backendMessage_; }
    std::optional<double> visibleDownloadProgress() const;
    bool isToggling() const;
    bool isHovering() const { return hovering_; }
    void setHovering(bool value);
    bool isToggleDisabled() const;
    QString toggleButtonTitle() const;
    QString toggleIcon() const;
    QString toggleButtonColor() const;
    QString toggleAccessibilityLabel() const;
    QString toggleAccessibilityHint() const;
    QString refusal() const;

signals:
    void changed();
    void refusalChanged();

private:
    QVariant visibleDownloadProgressValue() const;
    BlocklistDownloadStatus download() const;
    QString text(const char* source) const;
    // The switch as shown (as it was before a change under way).
    bool filteringShown() const;
    ProtectionSwitch::Change change() const;
    bool isAwaitingSetup() const;

    Sources sources_;
    bool extensionReady_ = false;
    bool extensionKnown_ = true;
    bool extensionFailed_ = false;
    // Says why protection has failed.
    ExtensionStatus failure_ = ExtensionStatus::notRunning();
    // An activation waits for the administrator: nothing to repair meanwhile.
    bool pendingApproval_ = false;
    // The DNS proxy is starting (running, not answered yet).
    bool starting_ = false;
    bool setupCompleted_ = true;
    bool backendOnline_ = true;
    bool backendUnreachable_ = false;
    QString backendMessage_;
    bool hovering_ = false;
    ScheduledTask refusalExpiry_;
};

}  // namespace ferrow::app
