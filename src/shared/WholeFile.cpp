/*
 * Reads whole files into memory and reports the outcome in a WholeFile instead of throwing on I/O
 * errors. read() takes whatever the path opens, without a size limit of its own. readSettings()
 * and checkMode() share openSettings(), which checks the opened descriptor and may reset its mode;
 * the first then reads from that same descriptor, the second closes it unread. A result starts as
 * `failed` and becomes `ok` as the last step, so an early return needs no state for a plain
 * failure.
 */
#include "shared/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ferrow::shared {

namespace {

// Appends the rest of the file; false with errno set on a read error, or
// with `tooLarge` set once more than `limit` bytes came.
bool readAll(int fd, std::string& contents, size_t limit, bool& tooLarge) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        contents.append(buffer, static_cast<size_t>(n));
        // Tested after the append, so exactly `limit` bytes pass, and contents may overshoot by up
        // to one buffer before reading stops. The return value is still true, so a caller with a
        // real limit must look at `tooLarge`.
        if (contents.size() > limit) {
            tooLarge = true;
            return true;
        }
    }
}

// Picks the largest unit that divides evenly: 1048576 gives "1 MiB", 3072 gives "3 KiB", 1500
// stays "1500 bytes".
std::string sizeText(size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string WholeFile::modeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits, so 0100644 prints as "0644" and the text fits the buffer.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

WholeFile WholeFile::read(const std::filesystem::path& path) {
    WholeFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        file.state = error == ENOENT ? State::missing : State::failed;
        file.error = std::strerror(error);
        return file;
    }
    bool tooLarge = false;
    if (!readAll(fd, file.contents, file.contents.max_size(), tooLarge)) {
        // The message is taken before close(), which may change errno.
        file.error = std::strerror(errno);
        file.contents.clear();
        ::close(fd);
        return file;
    }
    ::close(fd);
    file.state = State::ok;
    return file;
}

namespace {

// Opens `path` as readSettings() does and checks what was opened; the
// descriptor, or -1 with `file` saying why.
int openSettings(const std::filesystem::path& path, const WholeFile::SettingsOptions& options, WholeFile& file) {
    using State = WholeFile::State;
    // Without O_NONBLOCK, opening a FIFO could wait for a writer and never reach the file type
    // check below.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        file.state = error == ENOENT ? State::missing : State::failed;
        file.error = error == ELOOP && !options.followLinks ? "a symbolic link, not followed" : std::strerror(error);
        if (error == EISDIR) file.state = State::refused;
        return -1;
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the checks apply to the file that is then
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        file.error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        file.state = State::refused;
        file.error = S_ISDIR(info.st_mode) ? "a directory, not a file" : "not a regular file";
        ::close(fd);
        return -1;
    }
    if (static_cast<uint64_t>(info.st_size) > options.limit) {
        file.state = State::refused;
        file.tooLarge = true;
        file.error = "larger than " + sizeText(options.limit) + " (" + std::to_string(info.st_size) + " bytes)";
        ::close(fd);
        return -1;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        // Records the mode from before any reset, for writableByOthersText(). With mode 0666 and
        // an ownMode of 0644, a successful reset keeps both values; without one the file is still
        // opened and modeReset stays false.
        file.writableByOthersMode = info.st_mode & 07777;
        if (options.ownMode && info.st_uid == ::geteuid() && ::fchmod(fd, *options.ownMode) == 0) {
            file.modeReset = true;
            file.resetMode = *options.ownMode;
        }
    }
    return fd;
}

}  // namespace

std::string WholeFile::writableByOthersText(const std::string& name) const {
    if (!writableByOthersMode) return {};
    const std::string mode = modeText(*writableByOthersMode);
    if (modeReset) {
        return name + " could be written by group or others (mode " + mode + "); mode reset to " + modeText(resetMode);
    }
    return name + " can be written by group or others (mode " + mode + ") and is not this process's to change";
}

WholeFile WholeFile::readSettings(const std::filesystem::path& path, const SettingsOptions& options) {
    WholeFile file;
    const int fd = openSettings(path, options, file);
    if (fd < 0) return file;
    // Reads are blocking again: a regular file never waits.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool tooLarge = false;
    // The file may have grown since fstat(), so the limit is enforced again while reading.
    if (!readAll(fd, file.contents, options.limit, tooLarge)) {
        file.error = std::strerror(errno);
        file.contents.clear();
        ::close(fd);
        return file;
    }
    ::close(fd);
    if (tooLarge) {
        file.state = State::refused;
        file.tooLarge = true;
        file.error = "larger than " + sizeText(options.limit);
        file.contents.clear();
        return file;
    }
    file.state = State::ok;
    return file;
}

WholeFile WholeFile::checkMode(const std::filesystem::path& path, mode_t ownMode) {
    SettingsOptions options;
    // The largest possible limit keeps the size check in openSettings() from refusing a file.
    options.limit = std::numeric_limits<size_t>::max();
    options.ownMode = ownMode;
    WholeFile file;
    const int fd = openSettings(path, options, file);
    if (fd < 0) return file;
    ::close(fd);
    file.state = State::ok;
    return file;
}

std::optional<std::string> WholeFile::contentsOf(const std::filesystem::path& path) {
    WholeFile file = read(path);
    if (file.state != State::ok) return std::nullopt;
    // A member is not moved implicitly on return; without std::move the contents would be copied.
    return std::move(file.contents);
}

std::optional<std::string> WholeFile::contentsOf(const std::filesystem::path& path, size_t limit) {
    SettingsOptions options;
    // ownMode stays unset, so the file's mode is left as it is, and symbolic links are followed by
    // default.
    options.limit = limit;
    WholeFile file = readSettings(path, options);
    if (file.state != State::ok) return std::nullopt;
    return std::move(file.contents);
}

}  // namespace ferrow::shared
