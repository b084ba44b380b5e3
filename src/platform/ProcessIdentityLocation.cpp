#include "platform/ProcessIdentityLocation.h"

#include "platform/MountTable.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ferrow::platform {

namespace {

constexpr std::string_view deletedMark = " (deleted)";
using Mount = MountTable::Mount;

std::optional<std::string> readLink(const std::filesystem::path& link) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= 65536) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// Whether `path` is `folder` or lies in it.
bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// What follows `folder` in `path` (within it): empty, or starting with '/'.
std::string_view after(std::string_view path, std::string_view folder) {
    return folder == "/" ? path : path.substr(folder.size());
}

std::string join(std::string_view folder, std::string_view rest) {
    if (rest.empty()) return std::string(folder);
    if (folder == "/") return std::string(rest);
    return std::string(folder) + std::string(rest);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool sameDevice(const Mount& mount, dev_t device) {
    return mount.major == ::major(device) && mount.minor == ::minor(device);
}

std::optional<uint64_t> mountIdOf(const std::filesystem::path& link) {
    struct statx info {};
    if (::statx(AT_FDCWD, link.c_str(), 0, STATX_MNT_ID, &info) != 0 || !(info.stx_mask & STATX_MNT_ID)) {
        return std::nullopt;
    }
    return info.stx_mnt_id;
}

// The mounts of this process's view, taken once a look.
class OwnMounts {
public:
    const std::vector<Mount>& get() {
        if (!table_) table_ = MountTable::of("/proc/self");
        if (!table_) table_ = std::make_shared<const MountTable>();
        return table_->mounts();
    }

private:
    std::shared_ptr<const MountTable> table_;
};

// The mounts the process sees `text` through, the one on top first: the
// deepest, and of those mounted at one place the last.
std::vector<std::pair<Mount, std::string>> mountsHolding(const std::filesystem::path& processDirectory,
                                                         const std::string& text) {
    std::vector<std::pair<Mount, std::string>> holding;
    // Its mountinfo shows mount points from its root; the kernel gives the
    // path from the root of its namespace, where that root is.
    const auto root = readLink(processDirectory / "root");
    if (!root || root->empty() || root->front() != '/') return holding;
    const std::string prefix = *root == "/" ? std::string() : *root;
    if (!prefix.empty() && !within(text, prefix)) return holding;
    const auto table = MountTable::of(processDirectory);
    if (!table) return holding;
    std::string_view fromRoot = text;
    if (!prefix.empty()) fromRoot = text.size() == prefix.size() ? std::string_view("/") : after(text, prefix);
    for (const Mount* mount : table->holding(fromRoot)) {
        holding.emplace_back(*mount, mount->point == "/" ? (prefix.empty() ? std::string("/") : prefix)
                                                         : prefix + mount->point);
    }
    return holding;
}

// Through the mounts that hold it there, the same place of the same file
// system here.
std::optional<std::string> throughMounts(const std::vector<std::pair<Mount, std::string>>& holding,
                                         const std::string& text, const struct stat& file, OwnMounts& own) {
    for (const auto& [theirs, point] : holding) {
        // A mount of a folder or file removed since shows nothing that has a name.
        if (theirs.root.ends_with("//deleted")) continue;
        const std::string inFileSystem = join(theirs.root, after(text, point));
        for (const Mount& ours : own.get()) {
            if (ours.major != theirs.major || ours.minor != theirs.minor || !within(inFileSystem, ours.root)) continue;
            const std::string candidate = join(ours.point, after(inFileSystem, ours.root));
            if (ProcessIdentityLocation::names(candidate, file)) return candidate;
        }
    }
    return std::nullopt;
}

// The file opened by its handle through a mount of its file system here,
// and the path the kernel gives it then. A deleted file's is its former
// place; it is taken only through a mount of the file system's root, so it
// is never a path outside the mount it was found through.
std::optional<std::string> throughHandle(const std::filesystem::path& link, const struct stat& file, bool deleted,
                                         const std::vector<std::pair<Mount, std::string>>& holding, OwnMounts& own) {
    if (link.empty()) return std::nullopt;
    auto storage = std::make_unique<unsigned char[]>(sizeof(file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<file_handle*>(storage.get());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(AT_FDCWD, link.c_str(), handle, &mountId, AT_SYMLINK_FOLLOW) != 0) return std::nullopt;
    // Its file system's device: its own, or as the process's mounts show it
    // (a file system whose files tell a device of their own).
    auto ofItsFileSystem = [&](const Mount& mount) {
        if (sameDevice(mount, file.st_dev)) return true;
        return std::any_of(holding.begin(), holding.end(), [&](const auto& theirs) {
            return theirs.first.major == mount.major && theirs.first.minor == mount.minor;
        });
    };
    for (bool wholeFileSystem : {true, false}) {
        if (!wholeFileSystem && deleted) break;
        for (const Mount& mount : own.get()) {
            if ((mount.root == "/") != wholeFileSystem || !ofItsFileSystem(mount)) continue;
            UniqueFd folder(::open(mount.point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
            if (folder.get() < 0) continue;
            UniqueFd opened(::open_by_handle_at(folder.get(), handle, O_PATH | O_CLOEXEC));
            if (opened.get() < 0) {
                if (errno == EPERM) return std::nullopt;  // not allowed to: no other mount will do
                continue;
            }
            struct stat found {};
            if (::fstat(opened.get(), &found) != 0 || !sameFile(found, file)) continue;
            auto path = readLink("/proc/self/fd/" + std::to_string(opened.get()));
            if (!path || path->empty() || path->front() != '/') continue;
            if (ProcessIdentityLocation::names(*path, file)) return path;
            // A file the kernel could not place under the mount reads "/".
            if (deleted && path->size() > deletedMark.size() + 1 && path->ends_with(deletedMark)) {
                path->resize(path->size() - deletedMark.size());
                return path;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

bool ProcessIdentityLocation::names(const std::string& path, const struct stat& file) {
    if (path.empty() || path.front() != '/') return false;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)));
    struct stat found {};
    if (fd.get() < 0) {
        if (errno != ENOSYS) return false;
        // A kernel without openat2: the path must be its own canonical form.
        std::error_code error;
        if (::stat(path.c_str(), &found) != 0 || std::filesystem::canonical(path, error).string() != path) return false;
    } else if (::fstat(fd.get(), &found) != 0) {
        return false;
    }
    return S_ISREG(found.st_mode) && sameFile(found, file);
}

std::optional<std::string> ProcessIdentityLocation::find(const std::filesystem::path& processDirectory,
                                                         const std::filesystem::path& link, const std::string& text,
                                                         const struct stat& file) {
    if (names(text, file)) return text;
    const bool deleted = text.size() > deletedMark.size() && text.ends_with(deletedMark);
    const std::string path = deleted ? text.substr(0, text.size() - deletedMark.size()) : text;
    if (path.empty() || path.front() != '/') return std::nullopt;
    OwnMounts own;
    if (deleted && !link.empty() && path != "/") {
        // Opened through a mount of this namespace: the path is the one it had here.
        if (auto id = mountIdOf(link)) {
            const auto& mounts = own.get();
            if (std::any_of(mounts.begin(), mounts.end(), [&](const Mount& mount) { return mount.id == *id; })) {
                return path;
            }
        }
    }
    const auto holding = mountsHolding(processDirectory, path);
    if (!deleted) {
        if (auto found = throughMounts(holding, path, file, own)) return found;
    }
    return throughHandle(link, file, deleted, holding, own);
}

}  // namespace ferrow::platform
