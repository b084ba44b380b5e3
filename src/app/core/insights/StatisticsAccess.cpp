/*
 * Tests by actually opening them whether this process can read the three record files, and on a
 * refusal gathers the names that explain it. check() probes through refusesReading(), then turns
 * the folder's group id and the process's user id into names. Nothing is cached between calls.
 */
#include "app/core/insights/StatisticsAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shared/DNSIPMapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

namespace ferrow::app {

namespace {

// EACCES when the path exists but may not be read by this process.
bool refusesReading(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == EACCES;  // the folder itself is closed
    // Opening lets the kernel decide, including ACLs that plain mode bits don't show. O_NONBLOCK
    // keeps a FIFO at this path from stalling the call.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Other errors, such as ENOENT for a file not yet written, don't count as a refusal.
    return errno == EACCES;
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name) {
        // The name lies inside buffer, so it must be copied into the returned string before buffer
        // is destroyed.
        return found->gr_name;
    }
    return std::to_string(gid);
}

std::string userName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

}  // namespace

std::optional<StatisticsAccess::Denied> StatisticsAccess::check(const std::filesystem::path& supportDir) {
    bool refused = false;
    for (const char* name : {shared::StatsDatabase::fileName, shared::QueryLogRing::fileName,
                             shared::DNSIPMapWriter::fileName}) {
        refused = refused || refusesReading(supportDir / name);
    }
    if (!refused) return std::nullopt;
    Denied denied;
    struct stat info {};
    // The folder's group is the one its records carry; without it, "ferrow".
    denied.group = ::stat(supportDir.c_str(), &info) == 0 ? groupName(info.st_gid) : std::string("ferrow");
    // The effective uid, since that is the identity file opens are checked against.
    denied.user = userName(::geteuid());
    return denied;
}

}  // namespace ferrow::app
