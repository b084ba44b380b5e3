#include "helper/UpgradeQuitRequester.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace ferrow::helper {

namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

struct PortFile {
    uint16_t port = 0;
    std::string token;
};

std::optional<uid_t> uidOf(const std::string& name) {
    if (name.empty() || name.size() > 9) return std::nullopt;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return static_cast<uid_t>(std::stoul(name));
}

std::optional<PortFile> parse(const std::string& text) {
    // "PORT TOKEN\n": 1-65535 without leading zeros, 32 lower-case hex digits.
    const auto space = text.find(' ');
    if (space == std::string::npos || space == 0 || space > 5 || text.empty() || text.back() != '\n') return std::nullopt;
    const std::string port = text.substr(0, space);
    const std::string token = text.substr(space + 1, text.size() - space - 2);
    if (port[0] == '0' || token.size() != 32) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    const unsigned long number = std::stoul(port);
    if (number > 65535) return std::nullopt;
    return PortFile{static_cast<uint16_t>(number), token};
}

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A connected socket to 127.0.0.1:port, or -1 (refused or too slow).
int connectLoopback(uint16_t port, Clock::time_point deadline, bool* refused = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, remainingMs(deadline)) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) return fd;
            errno = error;
        } else {
            errno = ETIMEDOUT;
        }
    }
    if (refused) *refused = errno == ECONNREFUSED;
    ::close(fd);
    return -1;
}

// Sends the command and reads the reply, all within the deadline.
bool askToQuit(const PortFile& file, Clock::time_point deadline) {
    UniqueFd socket(connectLoopback(file.port, deadline));
    if (socket.get() < 0) return false;
    const std::string command = "UPGRADE " + file.token + "\n";
    size_t sent = 0;
    while (sent < command.size()) {
        pollfd waiting{socket.get(), POLLOUT, 0};
        if (::poll(&waiting, 1, remainingMs(deadline)) != 1) return false;
        ssize_t n = ::send(socket.get(), command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    while (reply.size() < 3 && reply.find('\n') == std::string::npos) {
        pollfd waiting{socket.get(), POLLIN, 0};
        if (::poll(&waiting, 1, remainingMs(deadline)) != 1) return false;
        char buffer[8];
        ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    return reply == "OK\n";
}

}  // namespace

UpgradeQuitRequester::UpgradeQuitRequester(HelperPaths paths, platform::Logger logger)
    : paths_(std::move(paths)), logger_(std::move(logger)) {}

std::vector<uid_t> UpgradeQuitRequester::run() {
    namespace fs = std::filesystem;
    std::map<uid_t, PortFile> agreed;
    std::map<uid_t, fs::path> portPaths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(paths_.at("/run/user"), error)) {
        const auto uid = uidOf(entry.path().filename().string());
        if (!uid) continue;
        const fs::path folder = entry.path() / "ferrow";
        const fs::path path = folder / "upgrade.port";
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != *uid ||
            ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != *uid) {
            continue;
        }
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != *uid ||
            (info.st_mode & 07777) != 0600 || info.st_size > static_cast<off_t>(maxPortFileSize)) {
            logger_.error("Skipped the port file of uid %u: wrong owner, mode or kind", static_cast<unsigned>(*uid));
            continue;
        }
        char buffer[maxPortFileSize + 1];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        const auto file = n > 0 ? parse(std::string(buffer, static_cast<size_t>(n))) : std::nullopt;
        if (!file) {
            logger_.error("Skipped the port file of uid %u: not \"PORT TOKEN\"", static_cast<unsigned>(*uid));
            continue;
        }
        if (askToQuit(*file, Clock::now() + exchangeLimit)) {
            logger_.notice("Ferrow of uid %u agreed to quit", static_cast<unsigned>(*uid));
            agreed[*uid] = *file;
            portPaths[*uid] = path;
        } else {
            logger_.error("Ferrow of uid %u did not agree to quit", static_cast<unsigned>(*uid));
        }
    }

    // An application that quit has removed its port file or closed its listener.
    const auto deadline = Clock::now() + exitLimit;
    std::map<uid_t, PortFile> waiting = agreed;
    while (!waiting.empty()) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            bool refused = false;
            bool gone = !fs::exists(fs::symlink_status(portPaths[it->first]));
            if (!gone) {
                const int fd = connectLoopback(it->second.port, Clock::now() + std::chrono::milliseconds(200), &refused);
                if (fd >= 0) ::close(fd);
            }
            it = (gone || refused) ? waiting.erase(it) : std::next(it);
        }
        if (waiting.empty() || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const auto& [uid, file] : waiting) {
        logger_.error("Ferrow of uid %u has not quit after 10 s", static_cast<unsigned>(uid));
    }
    std::vector<uid_t> uids;
    for (const auto& [uid, file] : agreed) uids.push_back(uid);
    return uids;
}

}  // namespace ferrow::helper
