#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

#include "app/core/account/BackendConnectionState.h"
#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

class AccountService;
class Localizer;
class Scheduler;

// What the connection indicator and banner show of the account service's
// connection state: nothing while online; colour, symbol, texts and the
// time since the state began otherwise. While a banner is on screen and
// the state is not online, the elapsed time is told to redraw every 30 s
// (it counts from the state's `since`). While the keyring holding the
// session is locked, the banner offers to ask for it to be unlocked again
// (the desktop's prompt, as at launch). Main thread.
class ConnectionStateModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY stateChanged)
    Q_PROPERTY(bool showsIndicator READ showsIndicator NOTIFY stateChanged)
    Q_PROPERTY(QString kind READ kindName NOTIFY stateChanged)
    Q_PROPERTY(QString colorRole READ colorRole NOTIFY stateChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY stateChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    // The keyring is locked and can be asked to unlock.
    Q_PROPERTY(bool offersUnlock READ offersUnlock NOTIFY stateChanged)
    // Its unlock prompt is open.
    Q_PROPERTY(bool isUnlocking READ isUnlocking NOTIFY isUnlockingChanged)
public:
    static constexpr std::chrono::milliseconds refreshInterval{30000};

    struct Inputs {
        Scheduler& scheduler;
        // Null: English texts.
        const Localizer* localizer = nullptr;
        // Wall-clock now; absent: the system's.
        std::function<QDateTime()> now;
    };

    explicit ConnectionStateModel(Inputs inputs, QObject* parent = nullptr);
    ~ConnectionStateModel() override;

    // "%dh %dm" above an hour, "%dm" above a minute, else "Just now".
    static QString formatDuration(qint64 seconds, const Localizer* localizer);

    const BackendConnectionState& state() const { return state_; }
    void setState(const BackendConnectionState& state);
    // Follows the account's connection state and unlock prompt, and asks it to unlock.
    void bindAccount(AccountService& account);
    // What asks the keyring to unlock; none: no unlock is offered.
    void setUnlockAction(std::function<void()> unlock);
    void setUnlocking(bool unlocking);

    bool isShown() const { return state_.kind != BackendConnectionState::Kind::online; }
    // The header's dot, with the status bar's dot: the backend cannot be
    // reached or answers only in part; not for a locked keyring, which the
    // account page's banner tells and the status bar does not mark.
    bool showsIndicator() const;
    QString kindName() const;
    QString colorRole() const;
    QString symbol() const;
    QString title() const;
    QString explanation() const;
    QString tooltip() const;
    QString elapsedText() const;
    bool offersUnlock() const;
    bool isUnlocking() const { return unlocking_; }
    // Asks once (nothing while the prompt is open or nothing is offered).
    Q_INVOKABLE void askToUnlock();

    // A banner appeared or went away; the refresh runs while any is shown.
    Q_INVOKABLE void bannerShown();
    Q_INVOKABLE void bannerHidden();
    bool isRefreshing() const { return refresh_.isPending(); }

signals:
    void stateChanged();
    void elapsedTextChanged();
    void isUnlockingChanged();

private:
    QString text(const char* key) const;
    void updateRefresh();

    Inputs inputs_;
    BackendConnectionState state_;
    int banners_ = 0;
    std::function<void()> unlock_;
    bool unlocking_ = false;
    ScheduledTask refresh_;
};

}  // namespace ferrow::app
