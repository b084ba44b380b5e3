/*
 * Pairs a sign-in status with the account it belongs to; the factories keep the two consistent,
 * setting a user for signedIn only.
 */
#pragma once

#include <optional>

#include "app/core/account/UserAccount.h"

namespace ferrow::app {

// Whether anybody is signed in, and who.
struct AuthState {
    enum class Kind { signedIn, unknown, signedOut };

    Kind kind = Kind::unknown;
    std::optional<UserAccount> user;  // for signedIn

    static AuthState signedIn(UserAccount user) { return {Kind::signedIn, std::move(user)}; }
    static AuthState unknown() { return {Kind::unknown, std::nullopt}; }
    static AuthState signedOut() { return {Kind::signedOut, std::nullopt}; }

    bool isSignedIn() const { return kind == Kind::signedIn; }
    // Compares the account too, so two signed-in states with unequal users differ.
    bool operator==(const AuthState&) const = default;
};

}  // namespace ferrow::app
