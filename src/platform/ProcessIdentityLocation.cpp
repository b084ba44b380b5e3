#include "platform/ProcessIdentityLocation.h"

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
constexpr size_t maxMountInfo = 8u << 20;

// One line of a mountinfo file: the mount, the device of its file system,
// the folder of that file system it shows, and where it is mounted.
struct Mount {
    uint64_t id = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;
    std::string point;
};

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

std::string readAll(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (fd.get() < 0) return text;
    std::array<char, 16384> chunk{};
    while (text.size() < maxMountInfo) {
        const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<size_t>(n));
    }
    return text;
}

// A path field of mountinfo: space, tab, newline and backslash are written
// as a backslash and three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<Mount> readMounts(const std::filesystem::path& path) {
    const std::string text = readAll(path);
    std::vector<Mount> mounts;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::array<std::string_view, 5> fields;
        size_t count = 0;
        while (count < fields.size() && !line.empty()) {
            const size_t space = line.find(' ');
            fields[count++] = line.substr(0, space);
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
        }
        if (count < fields.size()) continue;
        Mount mount;
        const auto& id = fields[0];
        if (std::from_chars(id.data(), id.data() + id.size(), mount.id).ec != std::errc{}) continue;
        const auto& device = fields[2];
        const size_t colon = device.find(':');
        if (colon == std::string_view::npos ||
            std::from_chars(device.data(), device.data() + colon, mount.major).ec != std::errc{} ||
            std::from_chars(device.data() + colon + 1, device.data() + device.size(), mount.minor).ec != std::errc{}) {
            continue;
        }
        mount.root = unescape(fields[3]);
        mount.point = unescape(fields[4]);
        if (mount.root.empty() || mount.root.front() != '/' || mount.point.empty() || mount.point.front() != '/') {
            continue;
        }
        mounts.push_back(std::move(mount));
    }
    return mounts;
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

// The mounts of this process's view, read once a look.
class OwnMounts {
public:
    const std::vector<Mount>& get() {
        if (!mounts_) mounts_ = readMounts("/proc/self/mountinfo");
        return *mounts_;
    }

private:
    std::optional<std::vector<Mount>> mounts_;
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
    auto mounts = readMounts(processDirectory / "mountinfo");
    for (auto& mount : mounts) {
        std::string point = mount.point == "/" ? (prefix.empty() ? std::string("/") : prefix) : prefix + mount.point;
        if (within(text, point)) holding.emplace_back(std::move(mount), std::move(point));
    }
    std::stable_sort(holding.begin(), holding.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    // Of those mounted at one place, the later one is on top.
    for (size_t start = 0; start < holding.size();) {
        size_t end = start;
        while (end < holding.size() && holding[end].second == holding[start].second) ++end;
        std::reverse(holding.begin() + static_cast<ptrdiff_t>(start), holding.begin() + static_cast<ptrdiff_t>(end));
        start = end;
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
