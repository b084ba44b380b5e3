#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ferrow::app {

// Whether this user may read what the background processes record for the
// application: stats.db, the query-log ring and the DNS-to-IP map are 0640
// with the support folder's group (ferrow when installed), so a user who is
// not a member of it reads none of them. Membership comes with the next
// login, so one look at start-up holds for the process's life.
class StatisticsAccess {
public:
    // Why the records are closed to this user.
    struct Denied {
        std::string group;  // the support folder's group
        std::string user;   // this user's login name (the uid when it has none)
    };

    // Nothing when every record that exists can be opened for reading (or
    // none exists yet); refused with EACCES otherwise.
    static std::optional<Denied> check(const std::filesystem::path& supportDir);
};

}  // namespace ferrow::app
