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
};

}  // namespace ferrow::shared
