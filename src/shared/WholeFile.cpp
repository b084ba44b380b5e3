#include "shared/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrow::shared {

WholeFile WholeFile::read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {error == ENOENT ? State::missing : State::failed, {}, std::strerror(error)};
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return {State::failed, {}, std::strerror(error)};
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return {State::ok, std::move(contents), {}};
}

std::optional<std::string> WholeFile::contentsOf(const std::filesystem::path& path) {
    WholeFile file = read(path);
    if (file.state != State::ok) return std::nullopt;
    return std::move(file.contents);
}

}  // namespace ferrow::shared
