#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// A navigation target waiting to be shown (`registration` is the
// registration form).
struct DeepLinkDestination {
    enum class Kind { resetPassword, verifyEmail, none, account, registration };

    Kind kind = Kind::none;
    QString token;                // resetPassword, possibly empty
    std::optional<QString> code;  // verifyEmail

    static DeepLinkDestination resetPassword(QString token) { return {Kind::resetPassword, std::move(token), {}}; }
    static DeepLinkDestination verifyEmail(std::optional<QString> code) { return {Kind::verifyEmail, {}, std::move(code)}; }
    static DeepLinkDestination of(Kind kind) { return {kind, {}, {}}; }

    bool operator==(const DeepLinkDestination&) const = default;
};

}  // namespace ferrow::app
