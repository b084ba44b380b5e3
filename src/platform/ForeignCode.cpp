#include "platform/ForeignCode.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>  // ST_NOSUID
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/auxv.h>
#include <unordered_set>

#include "platform/RootOnlyPath.h"
#include "platform/UniqueFd.h"

namespace ferrow::platform {

const std::vector<std::string_view>& ForeignCode::codeLoadingVariables() {
    static const std::vector<std::string_view> variables = {
        // The dynamic loader.
        "LD_PRELOAD=", "LD_AUDIT=", "LD_LIBRARY_PATH=",
        // glibc's character set converters (iconv).
        "GCONV_PATH=",
        // OpenSSL: a configuration names engines and providers to load.
        "OPENSSL_CONF=", "OPENSSL_CONF_INCLUDE=", "OPENSSL_MODULES=", "OPENSSL_ENGINES=",
        // Qt: plugins, QML modules and their plugins.
        "QT_PLUGIN_PATH=", "QT_QPA_PLATFORM_PLUGIN_PATH=", "QML_IMPORT_PATH=", "QML2_IMPORT_PATH=",
        "QML_PLUGIN_PATH=",
        // GLib's GIO modules (libsecret), libproxy's modules (Qt's network).
        "GIO_EXTRA_MODULES=", "GIO_MODULE_DIR=", "PX_MODULE_PATH=",
        // Graphics drivers and layers for Qt Quick's OpenGL and Vulkan.
        "LIBGL_DRIVERS_PATH=", "GBM_BACKENDS_PATH=", "__EGL_VENDOR_LIBRARY_DIRS=", "__EGL_VENDOR_LIBRARY_FILENAMES=",
        "VK_ICD_FILENAMES=", "VK_DRIVER_FILES=", "VK_ADD_DRIVER_FILES=", "VK_LAYER_PATH=", "VK_ADD_LAYER_PATH=",
    };
    return variables;
}

std::optional<std::string_view> ForeignCode::codeLoadingVariableIn(std::string_view environment) {
    const auto& variables = codeLoadingVariables();
    while (!environment.empty()) {
        const size_t end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        for (std::string_view variable : variables) {
            if (entry.size() > variable.size() && entry.starts_with(variable)) {
                return variable.substr(0, variable.size() - 1);
            }
        }
        if (end == std::string_view::npos) break;
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

namespace {

constexpr size_t maxMaps = 16u << 20;  // beyond the kernel's bound on mappings

// The whole of a /proc file, or nothing with `error` set.
std::optional<std::string> readProcFile(const std::string& path, std::string& error, size_t limit = maxMaps) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string contents;
    std::array<char, 16384> buffer;
    while (contents.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) return contents;
        contents.append(buffer.data(), static_cast<size_t>(n));
    }
    error = path + " is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
}

// A file or folder whose contents only root can change: root's, and writable
// by no other account (its group may write only when that is root's group).
bool onlyRootWrites(const struct stat& info) {
    return info.st_uid == 0 && (info.st_mode & S_IWOTH) == 0 && ((info.st_mode & S_IWGRP) == 0 || info.st_gid == 0);
}

bool sameFile(const ExecutableMapping& mapping, const struct stat& info) {
    return ::major(info.st_dev) == mapping.major && ::minor(info.st_dev) == mapping.minor &&
           static_cast<uint64_t>(info.st_ino) == mapping.inode;
}

// Whether each folder from `folder` up to the root is a folder (no link) that
// only root can change. Answers are kept in `folders` for the next mapping.
bool foldersOnlyRootWrites(std::filesystem::path folder, std::map<std::string, bool>& folders, std::string& failing) {
    for (;;) {
        auto [known, inserted] = folders.try_emplace(folder.string(), false);
        if (inserted) {
            struct stat info {};
            known->second = ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && onlyRootWrites(info);
        }
        if (!known->second) {
            failing = folder.string();
            return false;
        }
        if (!folder.has_relative_path()) return true;
        folder = folder.parent_path();
    }
}

// Whether the memfd of a mapping starts as an ELF file does. Its contents
// are read through map_files, which needs privileges; without them the memfd
// counts as anonymous code.
bool memfdHoldsElf(const std::filesystem::path& link, const ExecutableMapping& mapping) {
    UniqueFd fd(::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    char magic[4] = {};
    struct stat info {};
    return ::fstat(fd.get(), &info) == 0 && sameFile(mapping, info) &&
           ::pread(fd.get(), magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
           std::memcmp(magic, "\x7f" "ELF", sizeof magic) == 0;
}

// Why a file system's files may claim root's ownership without root having
// written them: one an account mounted (FUSE), or one mounted nosuid (removable
// media, whose owners are another machine's). The text follows a file's path.
std::optional<std::string> foreignFileSystem(const std::string& reached) {
    constexpr long fuseMagic = 0x65735546;
    struct statfs system {};
    if (::statfs(reached.c_str(), &system) != 0) {
        return std::string(", whose file system cannot be inspected: ") + std::strerror(errno);
    }
    if (system.f_type == fuseMagic) return ", on a file system an account mounted (FUSE)";
    // The mount's flags, as statvfs() reads them.
    if (system.f_flags & ST_NOSUID) return ", on a file system mounted nosuid";
    return std::nullopt;
}

std::string whoIs(pid_t pid) { return "pid " + std::to_string(pid); }

// The process's /proc directory (a thread's reads the process's files).
std::filesystem::path processDirectoryOf(const std::filesystem::path& directory) {
    return directory.parent_path().filename() == "task" ? directory.parent_path().parent_path() : directory;
}

// How a variable names what it loads: a list of folders, or of files.
struct VariableKind {
    std::string_view name;
    bool loaders = false;    // the dynamic loader's (ignored in its secure mode)
    bool bareNames = false;  // a name without a slash is searched for as a library
    std::string_view separators = ":";
};

const VariableKind* kindOf(std::string_view name) {
    static const VariableKind kinds[] = {
        {"LD_PRELOAD", true, true, ": "}, {"LD_AUDIT", true, true, ":"}, {"LD_LIBRARY_PATH", true, false, ":;"},
        {"GCONV_PATH", true},
    };
    for (const auto& kind : kinds) {
        if (kind.name == name) return &kind;
    }
    static const VariableKind others{};
    return &others;
}

// The secure-execution flag the kernel gave the process (AT_SECURE).
bool secureExecution(const std::filesystem::path& directory) {
    std::string error;
    const auto auxv = readProcFile((processDirectoryOf(directory) / "auxv").string(), error, 1 << 16);
    if (!auxv) return false;
    const size_t pair = 2 * sizeof(unsigned long);
    for (size_t at = 0; at + pair <= auxv->size(); at += pair) {
        unsigned long entry[2];
        std::memcpy(entry, auxv->data() + at, pair);
        if (entry[0] == AT_NULL) break;
        if (entry[0] == AT_SECURE) return entry[1] != 0;
    }
    return false;
}

}  // namespace

std::optional<std::string> ForeignCode::environmentReason(std::string_view environment, int root, bool secure) {
    const auto& variables = codeLoadingVariables();
    while (!environment.empty()) {
        const size_t end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        environment.remove_prefix(end == std::string_view::npos ? environment.size() : end + 1);
        for (std::string_view variable : variables) {
            if (entry.size() <= variable.size() || !entry.starts_with(variable)) continue;
            const std::string_view name = variable.substr(0, variable.size() - 1);
            const VariableKind& kind = *kindOf(name);
            if (secure && kind.loaders) break;
            // Each place it names; an empty one is the working folder.
            std::string_view value = entry.substr(variable.size());
            for (;;) {
                const size_t cut = value.find_first_of(kind.separators);
                const std::string_view place = value.substr(0, cut);
                std::string failing;
                const bool searched = kind.bareNames && !place.empty() && place.find('/') == std::string_view::npos;
                if (!searched && !RootOnlyPath::holds(root, place, failing)) {
                    return "was started with " + std::string(name) + " set to a place not only root can change (" +
                           failing + ")";
                }
                if (cut == std::string_view::npos) break;
                value.remove_prefix(cut + 1);
            }
            break;
        }
    }
    return std::nullopt;
}

ForeignCode::FileJudge::FileJudge(const std::filesystem::path& directory, pid_t pid, bool folders)
    : mapFiles_(processDirectoryOf(directory) / "map_files"), runs_(whoIs(pid) + " runs code from "), folders_(folders) {}

void ForeignCode::FileJudge::find(MappedFile& file) const {
    const ExecutableMapping& mapped = file.mapping;
    const auto link = mapFiles_ / mapped.range;
    if (::stat(link.c_str(), &file.info) == 0 && sameFile(mapped, file.info)) {
        file.found = true;
        file.link = link;
    } else if (!mapped.deleted && !mapped.path.empty() && mapped.path.front() == '/') {
        file.found = ::stat(mapped.path.c_str(), &file.info) == 0 && sameFile(mapped, file.info);
    }
}

std::optional<std::string> ForeignCode::FileJudge::judge(MappedFile& file) {
    find(file);
    const ExecutableMapping& mapped = file.mapping;
    const std::string& path = mapped.path;
    const std::string deleted = mapped.deleted ? "a deleted file, " : "";
    if (path.empty() || path.front() != '/') return runs_ + "\"" + path + "\", which is no file";
    if (path.starts_with("/memfd:")) {
        // Qt's QML JIT writes its code to a memfd: that is anonymous code.
        // A program or library loaded from one is refused.
        if (file.found && !file.link.empty() && memfdHoldsElf(file.link, mapped)) {
            return runs_ + "a memfd holding a program or library (" + path + ")";
        }
        return std::nullopt;
    }
    if (!file.found) return runs_ + deleted + path + ", which cannot be inspected";
    if (!S_ISREG(file.info.st_mode) || !onlyRootWrites(file.info)) {
        return runs_ + deleted + path + ", which not only root can write";
    }
    // Asked once a device: only root mounts one file system at several places.
    auto [system, asked] = fileSystems_.try_emplace(file.info.st_dev);
    if (asked) system->second = foreignFileSystem(file.link.empty() ? path : file.link.string());
    if (system->second) return runs_ + deleted + path + *system->second;
    std::string folder;
    if (folders_ && !foldersOnlyRootWrites(std::filesystem::path(path).parent_path(), folderAnswers_, folder)) {
        return runs_ + path + " in " + folder + ", a folder not only root can write";
    }
    return std::nullopt;
}

std::optional<std::string> ForeignCode::userNamespaceReason(const std::filesystem::path& directory, pid_t pid) {
    // Another user namespace than this one: there it may have set its executable itself.
    struct stat theirs {}, ours {};
    const auto link = directory / "ns" / "user";
    if (::stat(link.c_str(), &theirs) != 0) return "cannot inspect " + link.string() + ": " + std::strerror(errno);
    if (::stat("/proc/self/ns/user", &ours) != 0) return std::string("cannot inspect /proc/self/ns/user");
    if (theirs.st_dev != ours.st_dev || theirs.st_ino != ours.st_ino) {
        return whoIs(pid) + " runs in a user namespace of its own";
    }
    return std::nullopt;
}

std::optional<std::string> ForeignCode::tracerReason(const std::filesystem::path& directory, pid_t pid) {
    std::string error;
    auto status = readProcFile((directory / "status").string(), error);
    if (!status) return error;
    static constexpr std::string_view tracerField = "\nTracerPid:";
    const size_t at = status->find(tracerField);
    const long tracer = at == std::string::npos ? -1 : std::strtol(status->c_str() + at + tracerField.size(), nullptr, 10);
    if (tracer < 0) return "no TracerPid in " + (directory / "status").string();
    if (tracer > 0) return whoIs(pid) + " is traced by pid " + std::to_string(tracer);
    return std::nullopt;
}

std::optional<std::string> ForeignCode::startReason(const std::filesystem::path& directory, pid_t pid) {
    // Readable by root, and by the process's own user.
    std::string error;
    auto environment = readProcFile((directory / "environ").string(), error);
    if (!environment) return error;
    if (!codeLoadingVariableIn(*environment)) return std::nullopt;
    const auto rootLink = processDirectoryOf(directory) / "root";
    UniqueFd root(::open(rootLink.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return "cannot inspect " + rootLink.string() + ": " + std::strerror(errno);
    if (auto reason = environmentReason(*environment, root.get(), secureExecution(directory))) {
        return whoIs(pid) + " " + *reason;
    }
    return std::nullopt;
}

std::optional<std::string> ForeignCode::processReason(const std::filesystem::path& directory, pid_t pid,
                                                      const Options& options) {
    if (options.userNamespace) {
        if (auto reason = userNamespaceReason(directory, pid)) return reason;
    }
    if (auto reason = startReason(directory, pid)) return reason;
    return tracerReason(directory, pid);
}

ForeignCode::Result ForeignCode::inspect(const std::filesystem::path& directory, pid_t pid,
                                         const struct stat& executable, const Options& options) {
    Result result;
    auto found = [&](std::string reason) {
        if (!result.reason) result.reason = std::move(reason);
        return !options.listAll;
    };
    if (auto reason = processReason(directory, pid, options); reason && found(std::move(*reason))) return result;

    std::string error;
    auto maps = readProcFile((directory / "maps").string(), error);
    if (!maps) {
        found(error);
        return result;
    }
    // The executable's mapping: its file, or its path and inode (a file
    // system such as btrfs tells another device in mappings than in stat).
    std::string exeText;
    {
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink((directory / "exe").c_str(), target.data(), target.size());
        if (n > 0 && static_cast<size_t>(n) < target.size()) exeText.assign(target.data(), static_cast<size_t>(n));
    }
    FileJudge judge(directory, pid, options.folders);
    // Each file once, by device and inode.
    std::unordered_set<ExecutableMapping::Key, ExecutableMapping::KeyHash> seen;
    bool executableSeen = false;
    for (auto& mapping : ExecutableMapping::parse(*maps)) {
        const std::string text = mapping.deleted ? mapping.path + " (deleted)" : mapping.path;
        const bool isExecutable = sameFile(mapping, executable) ||
                                  (!exeText.empty() && text == exeText && mapping.inode == executable.st_ino);
        if (isExecutable) {
            result.executableMapped = true;
            if (executableSeen || !options.executable) continue;
            executableSeen = true;
        } else if (!seen.insert(mapping.key()).second) {
            continue;
        }
        MappedFile file;
        file.mapping = std::move(mapping);
        auto why = result.reason ? (judge.find(file), std::nullopt) : judge.judge(file);
        if (!isExecutable) result.files.push_back(std::move(file));
        if (why && found(std::move(*why))) return result;
    }
    if (!result.executableMapped) found(whoIs(pid) + " has no code of its executable mapped");
    return result;
}

}  // namespace ferrow::platform
