/*
 * Holds an open descriptor to a file with no name in the directory, so its space is freed once the
 * last descriptor closes. The constructor either yields an open descriptor or throws, which is why
 * write() uses it unchecked.
 */
#include "updater/AnonymousFile.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace ferrow::updater {

AnonymousFile::AnonymousFile(const std::filesystem::path& directory) {
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return;
    // These three errors are taken to mean that O_TMPFILE is unsupported here; others, such as
    // EACCES, are reported at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw std::system_error(errno, std::generic_category(), "open(" + directory.string() + ")");
    }
    // File systems without O_TMPFILE: a unique name, removed at once.
    std::string pattern = (directory / ".ferrow-download-XXXXXX").string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "mkstemp(" + pattern + ")");
    ::unlink(pattern.c_str());
}

AnonymousFile::~AnonymousFile() {
    if (fd_ >= 0) ::close(fd_);
}

void AnonymousFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::system_error(n == 0 ? EIO : errno, std::generic_category(), "write");
        // After a short write only the rest is retried: 4 of 10 bytes written leaves 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace ferrow::updater
