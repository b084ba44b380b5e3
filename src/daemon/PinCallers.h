#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "platform/SubordinateIds.h"

namespace ferrow::daemon {

// Who a PIN attempt counts for: a uid of an account's subordinate range
// (/etc/subuid, as a user namespace maps them) counts as that account, an
// account's own uid as itself, and a uid of no account and no range as
// PinAttemptLimiter::noAccount, one person for all such uids. Safe from any
// thread.
class PinCallers {
public:
    // Whether the uid is an account's (the user database knows it).
    using IsAccount = std::function<bool(uid_t)>;

    explicit PinCallers(std::filesystem::path subordinateIds, IsAccount isAccount = hasAccount);

    uid_t personOf(uid_t uid) const;

    // getpwuid_r finds the uid.
    static bool hasAccount(uid_t uid);

private:
    platform::SubordinateIds ranges_;
    IsAccount isAccount_;
};

}  // namespace ferrow::daemon
