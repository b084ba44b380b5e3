/*
 * Resolves a uid through the subordinate ranges first, and asks the user database only when they
 * name no other owner.
 */
#include "daemon/PinCallers.h"

#include <pwd.h>

#include <vector>

#include "daemon/PinAttemptLimiter.h"

namespace ferrow::daemon {

PinCallers::PinCallers(std::filesystem::path subordinateIds, IsAccount isAccount)
    : ranges_(std::move(subordinateIds)), isAccount_(std::move(isAccount)) {}

uid_t PinCallers::personOf(uid_t uid) const {
    const uid_t owner = ranges_.ownerOf(uid);
    if (owner != uid) return owner;
    return isAccount_(uid) ? uid : PinAttemptLimiter::noAccount;
}

bool PinCallers::hasAccount(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown uid also returns 0 but leaves `found` null; a lookup error, such as an entry too
    // big for the buffer, counts as no account.
    return ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

}  // namespace ferrow::daemon
