#include "platform/RpcPeerCheck.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/ExecutableMapping.h"

namespace ferrow::platform {

RpcPeerCheck::RpcPeerCheck(std::optional<gid_t> group, std::vector<std::filesystem::path> allowedExecutables)
    : group_(group), allowedExecutables_(std::move(allowedExecutables)) {}

const std::vector<std::string_view>& RpcPeerCheck::codeLoadingVariables() {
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

std::optional<std::string_view> RpcPeerCheck::codeLoadingVariableIn(std::string_view environment) {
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

bool peerInGroup(int fd, gid_t primary, gid_t group) {
    if (primary == group) return true;
    // Supplementary groups as they were when the peer connected.
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
        if (errno != ERANGE) return false;
        groups.resize(length / sizeof(gid_t) + 1);
    }
    return false;
}

// The whole of a /proc file, or nothing with `error` set.
std::optional<std::string> readProcFile(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string contents;
    std::array<char, 4096> buffer;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        contents.append(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return contents;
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
bool memfdHoldsElf(const std::string& proc, const ExecutableMapping& mapping) {
    const int fd = ::open((proc + "/map_files/" + mapping.range).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char magic[4] = {};
    struct stat info {};
    const bool elf = ::fstat(fd, &info) == 0 && sameFile(mapping, info) &&
                     ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                     std::memcmp(magic, "\x7f" "ELF", sizeof magic) == 0;
    ::close(fd);
    return elf;
}

// Why the process runs code from a file that another account than root could
// have written: every file mapped executable must be the allowed executable
// itself, or a file only root can change in folders only root can change. A
// deleted file counts as such only when its mapping (map_files, which needs
// privileges) shows a file of root's, as a library replaced by a package
// update is. Anonymous code (JIT compilers, the vDSO) is no file and passes,
// and so does a memfd unless it holds an ELF image.
std::optional<std::string> foreignMappingReason(pid_t pid, const struct stat& executable) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string error;
    auto maps = readProcFile(proc + "/maps", error);
    if (!maps) return error;
    const std::string who = "pid " + std::to_string(pid) + " runs code from ";
    std::map<std::string, bool> folders;
    std::vector<const ExecutableMapping*> passed;
    const auto mappings = ExecutableMapping::parse(*maps);
    for (const auto& mapping : mappings) {
        if (sameFile(mapping, executable)) continue;
        if (std::any_of(passed.begin(), passed.end(), [&](auto* file) { return file->sameFileAs(mapping); })) continue;
        const std::string& path = mapping.path;
        if (path.empty() || path.front() != '/') return who + "\"" + path + "\", which is no file";
        if (path.starts_with("/memfd:")) {
            // Qt's QML JIT writes its code to a memfd: that is anonymous code.
            // A program or library loaded from one is refused.
            if (memfdHoldsElf(proc, mapping)) return who + "a memfd holding a program or library (" + path + ")";
            passed.push_back(&mapping);
            continue;
        }
        struct stat info {};
        bool found = !mapping.deleted && ::stat(path.c_str(), &info) == 0 && sameFile(mapping, info);
        if (!found) {
            // O_PATH: a device or FIFO mapped there is not opened for real.
            const int fd = ::open((proc + "/map_files/" + mapping.range).c_str(), O_PATH | O_CLOEXEC);
            found = fd >= 0 && ::fstat(fd, &info) == 0 && sameFile(mapping, info);
            if (fd >= 0) ::close(fd);
        }
        if (!found) return who + (mapping.deleted ? "a deleted file, " : "") + path + ", which cannot be inspected";
        if (!S_ISREG(info.st_mode) || !onlyRootWrites(info)) {
            return who + (mapping.deleted ? "a deleted file, " : "") + path + ", which not only root can write";
        }
        std::string folder;
        if (!foldersOnlyRootWrites(std::filesystem::path(path).parent_path(), folders, folder)) {
            return who + path + " in " + folder + ", a folder not only root can write";
        }
        passed.push_back(&mapping);
    }
    return std::nullopt;
}

// Why the process may run code that is not its executable's: a variable
// that loads code in the environment it was started with, a tracer, or a
// file mapped executable that not only root can write.
std::optional<std::string> foreignCodeReason(pid_t pid, const struct stat& executable) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string error;
    // Readable by root, and by the process's own user; otherwise refused.
    auto environment = readProcFile(proc + "/environ", error);
    if (!environment) return error;
    if (auto variable = RpcPeerCheck::codeLoadingVariableIn(*environment)) {
        return "pid " + std::to_string(pid) + " was started with " + std::string(*variable) + " set";
    }

    auto status = readProcFile(proc + "/status", error);
    if (!status) return error;
    static constexpr std::string_view tracerField = "\nTracerPid:";
    size_t at = status->find(tracerField);
    if (at == std::string::npos) return "no TracerPid in " + proc + "/status";
    long tracer = std::strtol(status->c_str() + at + tracerField.size(), nullptr, 10);
    if (tracer != 0) return "pid " + std::to_string(pid) + " is traced by pid " + std::to_string(tracer);
    return foreignMappingReason(pid, executable);
}

}  // namespace

RpcPeerCheck::Result RpcPeerCheck::check(int socketFd) const {
    Result result;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        result.reason = std::string("SO_PEERCRED failed: ") + std::strerror(errno);
        return result;
    }
    result.peer = {credentials.pid, credentials.uid, credentials.gid};
    if (credentials.pid <= 0) {
        result.reason = "peer has no process id";
        return result;
    }
    if (credentials.uid != 0 && !(group_ && peerInGroup(socketFd, credentials.gid, *group_))) {
        result.reason = "uid " + std::to_string(credentials.uid) + " is neither root nor in the allowed group";
        return result;
    }
    std::string exeLink = "/proc/" + std::to_string(credentials.pid) + "/exe";
    struct stat exe {};
    if (::stat(exeLink.c_str(), &exe) != 0) {
        result.reason = "cannot inspect " + exeLink + ": " + std::strerror(errno);
        return result;
    }
    for (const auto& allowed : allowedExecutables_) {
        struct stat candidate {};
        if (::stat(allowed.c_str(), &candidate) == 0 && candidate.st_dev == exe.st_dev &&
            candidate.st_ino == exe.st_ino) {
            if (auto reason = foreignCodeReason(credentials.pid, exe)) {
                result.reason = std::move(*reason);
                return result;
            }
            result.allowed = true;
            result.executable = allowed;
            return result;
        }
    }
    result.reason = "executable of pid " + std::to_string(credentials.pid) + " is not allowed";
    return result;
}

std::optional<std::string> RpcPeerCheck::recheck(const Peer& peer, const std::filesystem::path& executable) const {
    const std::string exeLink = "/proc/" + std::to_string(peer.pid) + "/exe";
    struct stat exe {}, allowed {};
    if (::stat(exeLink.c_str(), &exe) != 0) return "cannot inspect " + exeLink + ": " + std::strerror(errno);
    if (::stat(executable.c_str(), &allowed) != 0 || allowed.st_dev != exe.st_dev || allowed.st_ino != exe.st_ino) {
        return "pid " + std::to_string(peer.pid) + " no longer runs " + executable.string();
    }
    return foreignCodeReason(peer.pid, exe);
}

}  // namespace ferrow::platform
