/*
 * Opens, recreates and shares files by descriptor: the ownership check, the group change and the
 * mode change act on what was opened, so a name swapped afterwards cannot redirect them.
 * createFresh() clears the name and then goes through open(), and the path form of
 * shareWithDirectoryGroup() opens first and hands its descriptor to the other form. The opening
 * functions fail with -1 and errno set; the sharing ones return false and promise nothing about
 * errno.
 */
#include "shared/OwnedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrow::shared {

namespace {

int refuse(int fd, int errorNumber, const std::string& reason, std::string* error) {
    if (fd >= 0) ::close(fd);
    if (error) *error = reason;
    // Set last, because close() and the string assignment may change errno.
    errno = errorNumber;
    return -1;
}

// O_NOFOLLOW reports a link at the last component as ELOOP, but a loop of links among the parent
// folders gives the same number. The lstat() tells the two apart.
std::string openFailure(const std::filesystem::path& path, int errorNumber) {
    if (errorNumber == ELOOP) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return "a symbolic link, not followed";
    }
    return std::strerror(errorNumber);
}

}  // namespace

bool OwnedFile::isOwnedRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

int OwnedFile::open(const std::filesystem::path& path, int flags, mode_t mode, std::string* error) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // Saved before openFailure(), whose lstat() may overwrite errno.
        const int errorNumber = errno;
        return refuse(-1, errorNumber, openFailure(path, errorNumber), error);
    }
    if (!isOwnedRegularFile(fd)) {
        return refuse(fd, EPERM, "not a regular file owned by this user", error);
    }
    return fd;
}

int OwnedFile::createFresh(const std::filesystem::path& path, int flags, mode_t mode, std::string* error) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int errorNumber = errno;
        return refuse(-1, errorNumber, std::string("cannot remove it: ") + std::strerror(errorNumber), error);
    }
    // O_EXCL makes a name that reappeared after the unlink fail with EEXIST instead of being
    // opened.
    return open(path, flags | O_CREAT | O_EXCL, mode, error);
}

bool OwnedFile::shareWithDirectoryGroup(int fd, const std::filesystem::path& directory, mode_t mode,
                                        std::string* error) {
    struct stat folder {};
    // parent_path() of a bare name such as "a.json" is empty, and stat("") fails.
    const auto name = directory.empty() ? std::filesystem::path(".") : directory;
    if (::stat(name.c_str(), &folder) != 0) {
        if (error) *error = std::string("cannot read its folder: ") + std::strerror(errno);
        return false;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // EPERM: the folder's group is not ours to give; the file stays private to its owner's group.
    if (file.st_gid != folder.st_gid && ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) != 0 && errno != EPERM) {
        if (error) *error = std::string("cannot set its group: ") + std::strerror(errno);
        return false;
    }
    // The mask drops the file type bits: 0100644 becomes 0644, which can be compared with `mode`.
    // The group is changed before the mode, so that group permissions added here do not reach the
    // former group first.
    if ((file.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
        if (error) *error = std::string("cannot set its mode: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool OwnedFile::shareWithDirectoryGroup(const std::filesystem::path& path, mode_t mode, std::string* error) {
    const int fd = open(path, O_RDONLY, 0, error);
    if (fd < 0) return false;
    const bool shared = shareWithDirectoryGroup(fd, path.parent_path(), mode, error);
    ::close(fd);
    return shared;
}

}  // namespace ferrow::shared
