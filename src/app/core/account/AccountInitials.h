#pragma once

#include <QString>

namespace ferrow::app {

// The initials on the account avatar, from the e-mail address: the local
// part (before the first "@", the whole text without one) split at ".";
// one part gives its first character upper-cased ("?" when empty), more
// give the first characters of the first two parts, upper-cased (an empty
// part gives nothing).
struct AccountInitials {
    static QString of(const QString& email);
};

}  // namespace ferrow::app
