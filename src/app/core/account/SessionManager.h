#pragma once

#include <optional>

#include "app/core/account/SessionStateSource.h"
#include "app/core/account/UserAccount.h"
#include "platform/Logger.h"

namespace ferrow::app {

// The application-wide answer to what kind of session there is; a passive
// holder that the account service drives through four transitions. Every
// assignment is announced, changed or not. Log lines mask e-mail addresses.
// Main thread.
class SessionManager : public SessionStateSource {
    Q_OBJECT
public:
    explicit SessionManager(platform::Logger logger, QObject* parent = nullptr);

    SessionState state() const override { return state_; }
    bool isLoading() const override { return false; }
    const std::optional<UserAccount>& cachedUser() const { return cachedUser_; }
    // The state's e-mail address, else the cached user's.
    std::optional<QString> currentEmail() const;

    void transitionToUnknown();
    void transitionToActive(const UserAccount& user);
    // Keeps the given address, else the state's, else the cached user's;
    // with none of them the state becomes `none`.
    void transitionToOffline(std::optional<QString> email = std::nullopt);
    void transitionToNone();

    // "Signed in as …", "Offline (…)", "Restoring session...", "Session expired", "Not signed in".
    static QString statusDescription(const SessionState& state);
    // "SessionState.active(a***@example.com)" and the like, for logs.
    static QString logDescription(const SessionState& state);

signals:
    void cachedUserChanged();

private:
    void assign(SessionState state);

    platform::Logger logger_;
    SessionState state_;
    std::optional<UserAccount> cachedUser_;
};

}  // namespace ferrow::app
