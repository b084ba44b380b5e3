#include "platform/RpcPeerCheck.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// Why the process may run code that is not its executable's: a variable
// that loads code in the environment it was started with, or a tracer.
std::optional<std::string> foreignCodeReason(pid_t pid) {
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
    return std::nullopt;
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
            if (auto reason = foreignCodeReason(credentials.pid)) {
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

}  // namespace ferrow::platform
