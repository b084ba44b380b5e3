#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace ferrow::shared {

// Opening the files this process writes without being led elsewhere: a link
// planted at the name is never followed, a FIFO or device never blocks the
// open, and only a regular file owned by the effective user is accepted.
class OwnedFile {
public:
    // Opens `path` with `flags` plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC
    // (`mode` when O_CREAT creates it) and checks what was opened. Returns the
    // descriptor, or -1 with errno set and `error` (when given) saying why
    // without the path: the system's text, "a symbolic link, not followed" or
    // "not a regular file owned by this user" (errno EPERM).
    static int open(const std::filesystem::path& path, int flags, mode_t mode = 0, std::string* error = nullptr);

    // A new temporary at `path`: whatever is there is removed first (unlink
    // never follows a link), then the file is created with O_CREAT|O_EXCL and
    // `mode`. Returns the descriptor or -1 as open() does.
    static int createFresh(const std::filesystem::path& path, int flags, mode_t mode, std::string* error = nullptr);

    // Whether the descriptor is a regular file owned by the effective user.
    static bool isOwnedRegularFile(int fd);

    // Files other users read (the application, as a member of the support
    // folder's group): the open file gets `mode` and the group of `directory`
    // (ferrow for the installed support folder). A group this process may not
    // give (not root and not a member) leaves the file's group as it is.
    // False, with `error` saying why, when the mode or the folder's group
    // could not be had.
    static bool shareWithDirectoryGroup(int fd, const std::filesystem::path& directory, mode_t mode,
                                        std::string* error = nullptr);
    // The same for the file at `path` when it is a regular file of this user
    // (a link there is not followed); false when there is none.
    static bool shareWithDirectoryGroup(const std::filesystem::path& path, mode_t mode, std::string* error = nullptr);
};

}  // namespace ferrow::shared
