/*
 * Writes a temporary file beside the target, forces it to disk and renames it over the target,
 * reporting failures as exceptions that carry errno. The order matters: a rename before the sync
 * could leave an empty or partial file under the final name after a crash.
 */
#include "daemon/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::daemon {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

// For dir/a.json this gives dir/.a.json.tmp. Sharing the directory keeps the rename on one file
// system, and the fixed name means that two writes to one path must not overlap.
std::filesystem::path AtomicFile::temporaryPath(const std::filesystem::path& path) {
    return path.parent_path() / ("." + path.filename().string() + ".tmp");
}

void AtomicFile::syncDirectory(const std::filesystem::path& path) {
    // A bare file name has an empty parent path, which stands for the current directory.
    std::filesystem::path dir = path.empty() ? "." : path;
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) fail("cannot open directory", dir);
    int synced = ::fsync(dirFd);
    int saved = errno;
    ::close(dirFd);
    errno = saved;
    if (synced != 0) fail("cannot sync directory", dir);
}

void AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, mode_t mode, bool syncDir) {
    const std::filesystem::path temp = temporaryPath(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) fail("cannot create", temp);
    auto closeAndFail = [&](const char* what) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        fail(what, temp);
    };
    // The mode given to open is narrowed by the umask and ignored for a leftover temporary file,
    // so it is set explicitly.
    if (::fchmod(fd, mode) != 0) closeAndFail("cannot set the mode of");
    size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            closeAndFail("cannot write");
        }
        offset += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) closeAndFail("cannot sync");
    // Goes to fail rather than closeAndFail, as the descriptor must not be closed twice.
    if (::close(fd) != 0) fail("cannot close", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot rename over", path);
    if (syncDir) syncDirectory(path.parent_path());
}

}  // namespace ferrow::daemon
