/*
 * Replaces files by renaming a finished one over the target, so a reader opens either the old or
 * the new contents. install() first keeps the present target under the backup name, then renames
 * the staging file. writeAtomically() builds its own temporary file, and persist() turns its
 * exceptions into a message and false. The helpers report errno through fail() as
 * std::system_error.
 */
#include "updater/FileInstaller.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ferrow::updater {

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::system_error(error, std::generic_category(), what);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write", n == 0 ? EIO : errno);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Makes the renames durable; the rename itself has already taken effect.
void syncDirectory(const std::filesystem::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened is passed over, as callers have already completed the
    // rename.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::filesystem::path directoryOf(const std::filesystem::path& path) {
    // A bare name such as list.json has an empty parent path, which cannot be opened, so the
    // current directory is used.
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Keeps a copy of `from` at `to` when a hard link is not possible.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("open(" + from.string() + ")", errno);
    // The temporary file sits beside the destination because rename() works only within one file
    // system.
    std::string temp = to.string() + ".tmp-XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        int error = errno;
        ::close(in);
        fail("mkstemp(" + temp + ")", error);
    }
    try {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("read(" + from.string() + ")", errno);
            if (n == 0) break;
            writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
        // mkostemp() creates the file with mode 0600, so it is opened to other readers, then
        // synced before it gets its final name.
        if (::fchmod(out, 0644) != 0 || ::fsync(out) != 0) fail("sync(" + temp + ")", errno);
        if (::rename(temp.c_str(), to.c_str()) != 0) fail("rename(" + temp + ")", errno);
    } catch (...) {
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(in);
    ::close(out);
}

}  // namespace

FileInstaller::FileInstaller(RenameFunction rename) : rename_(std::move(rename)) {}

void FileInstaller::install(const std::filesystem::path& staging, const std::filesystem::path& target,
                            const std::filesystem::path& backup, Console& console) const {
    struct stat info {};
    if (backup.empty()) {
        // No backup wanted: the previous one stays as it is.
    } else if (::lstat(target.c_str(), &info) == 0) {
        // link() refuses an existing name, so the old backup goes first; ENOENT just means there
        // was none.
        if (::unlink(backup.c_str()) != 0 && errno != ENOENT) fail("unlink(" + backup.string() + ")", errno);
        // The link shares the old file's inode, and the later rename replaces only the directory
        // entry, so the backup keeps the old contents.
        if (::link(target.c_str(), backup.c_str()) != 0) copyFile(target, backup);
    } else if (errno != ENOENT) {
        // ENOENT is a first install, with nothing to back up.
        fail("stat(" + target.string() + ")", errno);
    }
    if (rename_(staging.c_str(), target.c_str()) != 0) fail("rename(" + staging.string() + ")", errno);
    syncDirectory(directoryOf(target));
    console.verbose("Atomic install complete: " + target.filename().string());
}

void FileInstaller::writeAtomically(std::string_view bytes, const std::filesystem::path& target) {
    std::string temp = target.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) fail("mkstemp(" + temp + ")", errno);
    try {
        writeAll(fd, bytes);
        if (::fchmod(fd, 0644) != 0) fail("chmod(" + temp + ")", errno);
        // The contents must reach the disk before the rename, or a crash could leave the target
        // name on an incomplete file.
        if (::fsync(fd) != 0) fail("fsync(" + temp + ")", errno);
        int result = ::close(fd);
        // Marks the descriptor as gone even if close() failed, so the handler does not close it
        // twice.
        fd = -1;
        if (result != 0) fail("close(" + temp + ")", errno);
        if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename(" + temp + ")", errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    syncDirectory(directoryOf(target));
}

bool FileInstaller::persist(std::string_view bytes, const std::filesystem::path& target, const std::string& label,
                            Console& console, const platform::Logger& logger) const {
    try {
        writeAtomically(bytes, target);
    } catch (const std::exception& error) {
        console.print("Failed to persist " + label + ": " + error.what());
        logger.error("Failed to persist %s: %s", label.c_str(), error.what());
        return false;
    }
    return true;
}

}  // namespace ferrow::updater
