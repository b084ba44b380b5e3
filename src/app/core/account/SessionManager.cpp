/*
 * Keeps the current session state and the last signed-in user, and announces changes to both. Each
 * transition describes the old state for the log, updates the data, and passes the new state
 * through assign(), the one place that stores it and emits stateChanged(). The cached user
 * outlives the unknown and offline states and is dropped only by transitionToNone(), which lets an
 * address be recovered later.
 */
#include "app/core/account/SessionManager.h"

#include "app/core/foundation/LogRedaction.h"

namespace ferrow::app {

using Kind = SessionState::Kind;

SessionManager::SessionManager(platform::Logger logger, QObject* parent)
    : SessionStateSource(parent), logger_(std::move(logger)) {
    logger_.debug("SessionManager initialized");
}

// The state's address wins, so an offline state set with another address hides the cached user's.
std::optional<QString> SessionManager::currentEmail() const {
    if (state_.kind == Kind::active || state_.kind == Kind::offline) return state_.email;
    if (cachedUser_) return cachedUser_->email;
    return std::nullopt;
}

void SessionManager::assign(SessionState state) {
    state_ = std::move(state);
    emit stateChanged();
}

// cachedUser_ is left alone, so currentEmail() can still answer while the session is being
// restored.
void SessionManager::transitionToUnknown() {
    const QString old = logDescription(state_);
    assign(SessionState::of(Kind::unknown));
    logger_.info("Session state: %s → unknown", qPrintable(old));
}

// The user is cached before assign() emits, so a listener to stateChanged() already finds the new
// account. cachedUserChanged() follows even when the same user is set again.
void SessionManager::transitionToActive(const UserAccount& user) {
    const QString old = logDescription(state_);
    cachedUser_ = user;
    assign(SessionState::active(user.email));
    emit cachedUserChanged();
    logger_.info("Session state: %s → active(%s)", qPrintable(old), qPrintable(LogRedaction::email(user.email)));
}

void SessionManager::transitionToOffline(std::optional<QString> email) {
    const QString old = logDescription(state_);
    // This must run before assign() replaces state_. Called without an address while active, the
    // session goes offline under the same address.
    if (!email && (state_.kind == Kind::active || state_.kind == Kind::offline)) email = state_.email;
    if (!email && cachedUser_) email = cachedUser_->email;
    if (!email) {
        assign(SessionState::of(Kind::none));
        logger_.error("Session state: %s → none (no email to preserve for offline)", qPrintable(old));
        return;
    }
    assign(SessionState::offline(*email));
    logger_.info("Session state: %s → offline(%s)", qPrintable(old), qPrintable(LogRedaction::email(*email)));
}

// The user is removed before stateChanged() goes out, so listeners never see a signed-out state
// with an account still cached. hadUser must be read before the reset; without a user,
// cachedUserChanged() is not emitted.
void SessionManager::transitionToNone() {
    const QString old = logDescription(state_);
    const bool hadUser = cachedUser_.has_value();
    cachedUser_.reset();
    assign(SessionState::of(Kind::none));
    if (hadUser) emit cachedUserChanged();
    logger_.info("Session state: %s → none", qPrintable(old));
}

// Holds the full address and is meant for display; log lines use logDescription(), which masks it.
QString SessionManager::statusDescription(const SessionState& state) {
    switch (state.kind) {
        case Kind::active: return QStringLiteral("Signed in as ") + state.email;
        case Kind::offline: return QStringLiteral("Offline (") + state.email + QStringLiteral(")");
        case Kind::unknown: return QStringLiteral("Restoring session...");
        case Kind::expired: return QStringLiteral("Session expired");
        case Kind::none: return QStringLiteral("Not signed in");
    }
    return {};
}

QString SessionManager::logDescription(const SessionState& state) {
    switch (state.kind) {
        case Kind::active: return QStringLiteral("SessionState.active(%1)").arg(LogRedaction::email(state.email));
        case Kind::offline: return QStringLiteral("SessionState.offline(%1)").arg(LogRedaction::email(state.email));
        case Kind::unknown: return QStringLiteral("SessionState.unknown");
        case Kind::expired: return QStringLiteral("SessionState.expired");
        case Kind::none: return QStringLiteral("SessionState.none");
    }
    return {};
}

}  // namespace ferrow::app
