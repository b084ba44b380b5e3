/*
 * Turns the account's connection state into the values a view binds to. States enter through
 * setState, called directly or by bindAccount whenever the account signals a change; the getters
 * compute their result from state_ on every read, so emitting stateChanged is enough to make bound
 * values follow. Time is the exception, as it passes without a state change: updateRefresh runs a
 * chain of one-shot tasks that emits elapsedTextChanged while a banner is up. That chain depends
 * on banners_ and state_.kind, so code that changes either has to call updateRefresh afterwards.
 */
#include "app/core/account/ConnectionStateModel.h"

#include <QPointer>

#include "app/core/account/AccountService.h"
#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

using Kind = BackendConnectionState::Kind;

ConnectionStateModel::ConnectionStateModel(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
    // Filled in here so that elapsedText can call now without checking it.
    if (!inputs_.now) inputs_.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (inputs_.localizer) {
        // No text is stored, so a language change only has to make the bindings read again;
        // elapsedText needs its own signal because its property notifies separately.
        connect(inputs_.localizer, &Localizer::languageChanged, this, [this] {
            emit stateChanged();
            emit elapsedTextChanged();
        });
    }
}

ConnectionStateModel::~ConnectionStateModel() { refresh_.cancel(); }

// Both comparisons are strict and divisions round down: 3725 s gives 1 and 125 / 60 = 2, so "1h
// 2m"; 90 s gives "1m"; exactly 60 s is still "Just now" and exactly 3600 s is "60m". Negative
// values also end at "Just now".
QString ConnectionStateModel::formatDuration(qint64 seconds, const Localizer* localizer) {
    if (seconds > 3600) {
        const QList<LocalizedFormat::Argument> parts{seconds / 3600, (seconds % 3600) / 60};
        return localizer ? localizer->format(QStringLiteral("%dh %dm"), parts)
                         : LocalizedFormat::format(QStringLiteral("%dh %dm"), parts);
    }
    if (seconds > 60) {
        const QList<LocalizedFormat::Argument> minutes{seconds / 60};
        return localizer ? localizer->format(QStringLiteral("%dm"), minutes)
                         : LocalizedFormat::format(QStringLiteral("%dm"), minutes);
    }
    // QT_TRANSLATE_NOOP only marks the literal for extraction; the lookup happens on the next
    // line, with the English text as its key.
    const QString key = QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Just now"));
    return localizer ? localizer->localized(key) : key;
}

// `since` is compared as well, so a state that differs only in its start time still updates the
// elapsed text. The new state is stored before the signals, since their receivers read it back
// through the getters.
void ConnectionStateModel::setState(const BackendConnectionState& state) {
    const bool changed = !(state == state_) || state.since != state_.since;
    state_ = state;
    if (!changed) return;
    emit stateChanged();
    emit elapsedTextChanged();
    updateRefresh();
}

void ConnectionStateModel::bindAccount(AccountService& account) {
    // Capturing the account by reference holds because, after the direct call below, sync runs
    // only from the account's own signals.
    auto sync = [this, &account] {
        setState(account.backendConnectionState());
        setUnlocking(account.isUnlockingKeyring());
    };
    // Takes over the current values at once; the signals report only later changes.
    sync();
    connect(&account, &AccountService::backendConnectionStateChanged, this, sync);
    connect(&account, &AccountService::isUnlockingKeyringChanged, this, sync);
    // The action is kept in this model and may be called after the account is gone, hence the
    // guarded pointer instead of the reference used in sync.
    QPointer<AccountService> target(&account);
    setUnlockAction([target] {
        if (target) target->unlockKeyring();
    });
}

void ConnectionStateModel::setUnlockAction(std::function<void()> unlock) {
    unlock_ = std::move(unlock);
    // offersUnlock depends on unlock_ and notifies through stateChanged, so a new or removed
    // action has to emit it.
    emit stateChanged();
}

void ConnectionStateModel::setUnlocking(bool unlocking) {
    if (unlocking == unlocking_) return;
    unlocking_ = unlocking;
    emit isUnlockingChanged();
}

// Needs an action to call as well as the locked keyring; other degraded reasons offer nothing, as
// unlocking would not help them.
bool ConnectionStateModel::offersUnlock() const {
    return unlock_ && state_.kind == Kind::degraded &&
           state_.reason == BackendConnectionState::DegradedReason::keychainUnavailable;
}

void ConnectionStateModel::askToUnlock() {
    // offersUnlock also proves that unlock_ is not empty, so the call below cannot throw
    // bad_function_call. unlocking_ is not set here: it follows through setUnlocking once the
    // account reports its prompt.
    if (!offersUnlock() || unlocking_) return;
    unlock_();
}

QString ConnectionStateModel::text(const char* key) const {
    const QString english = QString::fromUtf8(key);
    return inputs_.localizer ? inputs_.localizer->localized(english) : english;
}

QString ConnectionStateModel::kindName() const {
    switch (state_.kind) {
        case Kind::online: return QStringLiteral("online");
        case Kind::offline: return QStringLiteral("offline");
        case Kind::degraded: return QStringLiteral("degraded");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can point out a kind added later.
    return {};
}

QString ConnectionStateModel::colorRole() const {
    switch (state_.kind) {
        case Kind::online: return {};
        case Kind::offline: return QStringLiteral("ferrowError");
        case Kind::degraded: return QStringLiteral("ferrowWarning");
    }
    return {};
}

QString ConnectionStateModel::symbol() const {
    switch (state_.kind) {
        case Kind::online: return {};
        case Kind::offline: return QStringLiteral("wifi.slash");
        case Kind::degraded: return QStringLiteral("exclamationmark.triangle.fill");
    }
    return {};
}

bool ConnectionStateModel::showsIndicator() const {
    return isShown() && !(state_.kind == Kind::degraded &&
                          state_.reason == BackendConnectionState::DegradedReason::keychainUnavailable);
}

QString ConnectionStateModel::title() const {
    switch (state_.kind) {
        case Kind::online: return {};
        case Kind::offline: return text("Offline mode");
        case Kind::degraded:
            // The network may be fine: the keyring holding the session is what waits.
            if (state_.reason == BackendConnectionState::DegradedReason::keychainUnavailable) {
                return text("Keyring locked");
            }
            return text("Limited connectivity");
    }
    return {};
}

QString ConnectionStateModel::explanation() const {
    switch (state_.kind) {
        case Kind::online: return {};
        case Kind::offline: return text("Using cached data - reconnecting in background");
        case Kind::degraded: {
            // The keyring holds the sign-in: the account waits for it, protection never does.
            if (state_.reason == BackendConnectionState::DegradedReason::keychainUnavailable) {
                return text("Your account waits until the keyring is unlocked — protection does not depend on it.");
            }
            // The reason and the trailing clause are looked up as two separate keys and joined
            // here, so each needs its own translation.
            const QString reason = BackendConnectionState::englishDisplayMessage(state_.reason);
            const QString shown = inputs_.localizer ? inputs_.localizer->localized(reason) : reason;
            return shown + QStringLiteral(" - ") + text("filtering continues with cached data");
        }
    }
    return {};
}

QString ConnectionStateModel::tooltip() const {
    if (state_.kind == Kind::online) return {};
    if (state_.kind == Kind::offline) return text("No connection - using cached data");
    const QString reason = BackendConnectionState::englishDisplayMessage(state_.reason);
    const QString shown = inputs_.localizer ? inputs_.localizer->localized(reason) : reason;
    // The placeholder is filled after the lookup, so a translation can put the reason anywhere in
    // the sentence.
    return LocalizedFormat::format(text("%@ - using cached data"), {shown});
}

QString ConnectionStateModel::elapsedText() const {
    if (state_.kind == Kind::online) return {};
    // Without a valid start the time counts as 0; a start that lies ahead of now gives a negative
    // number. Both read "Just now".
    const qint64 seconds = state_.since.isValid() ? state_.since.secsTo(inputs_.now()) : 0;
    return formatDuration(seconds, inputs_.localizer);
}

void ConnectionStateModel::bannerShown() {
    ++banners_;
    updateRefresh();
}

void ConnectionStateModel::bannerHidden() {
    // The floor at zero keeps a surplus bannerHidden from cancelling out the next bannerShown.
    if (banners_ > 0) --banners_;
    updateRefresh();
}

void ConnectionStateModel::updateRefresh() {
    const bool wanted = banners_ > 0 && state_.kind != Kind::online;
    if (!wanted) {
        refresh_.cancel();
        return;
    }
    // A running wait is kept, so a state change or a second banner does not push the next redraw
    // back.
    if (refresh_.isPending()) return;
    QPointer<ConnectionStateModel> self(this);
    // Each task fires once and asks for the next through updateRefresh, which ends the chain when
    // the conditions no longer hold. This needs the task to stop counting as pending before its
    // callback runs, or the check above would return early.
    refresh_ = inputs_.scheduler.schedule(refreshInterval, [self] {
        if (!self) return;
        emit self->elapsedTextChanged();
        self->updateRefresh();
    });
}

}  // namespace ferrow::app
