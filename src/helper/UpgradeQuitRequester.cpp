#include "helper/UpgradeQuitRequester.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace ferrow::helper {

namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;
namespace fs = std::filesystem;

std::optional<uid_t> uidOf(const std::string& name) {
    if (name.empty() || name.size() > 9) return std::nullopt;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return static_cast<uid_t>(std::stoul(name));
}

// "TOKEN\n": 32 lower-case hex digits.
std::optional<std::string> parseToken(const std::string& text) {
    if (text.size() != 33 || text.back() != '\n') return std::nullopt;
    const std::string token = text.substr(0, 32);
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return token;
}

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The socket at `path` when it is one of `uid`'s and not a link, opened as
// an inode (O_PATH) so that connecting never follows a name again; -1 otherwise.
int openSocketInode(const fs::path& path, uid_t uid) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A connected socket to the inode behind `socketInode`, or -1 (refused, or
// its queue stayed full until the deadline).
int connectTo(int socketInode, Clock::time_point deadline, bool* refused = nullptr) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(socketInode);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (refused) *refused = error == ECONNREFUSED;
        return -1;
    }
}

// Sends the command and reads the reply, all within the deadline.
bool askToQuit(int socketInode, const std::string& token, Clock::time_point deadline) {
    UniqueFd socket(connectTo(socketInode, deadline));
    if (socket.get() < 0) return false;
    const std::string command = "UPGRADE " + token + "\n";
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

struct Listener {
    fs::path folder;
    std::shared_ptr<UniqueFd> socketInode;
};

}  // namespace

UpgradeQuitRequester::UpgradeQuitRequester(HelperPaths paths, platform::Logger logger)
    : paths_(std::move(paths)), logger_(std::move(logger)) {}

std::vector<uid_t> UpgradeQuitRequester::run() {
    std::map<uid_t, Listener> agreed;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(paths_.at("/run/user"), error)) {
        const auto uid = uidOf(entry.path().filename().string());
        if (!uid) continue;
        const fs::path folder = entry.path() / "ferrow";
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != *uid ||
            ::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != *uid) {
            continue;
        }
        if ((info.st_mode & 077) != 0) {
            logger_.error("Skipped the hand-off of uid %u: its folder is open to others", static_cast<unsigned>(*uid));
            continue;
        }
        UniqueFd fd(::open((folder / "upgrade.token").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != *uid ||
            (info.st_mode & 07777) != 0600 || info.st_size > static_cast<off_t>(maxTokenFileSize)) {
            logger_.error("Skipped the token file of uid %u: wrong owner, mode or kind", static_cast<unsigned>(*uid));
            continue;
        }
        char buffer[maxTokenFileSize + 1];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        const auto token = n > 0 ? parseToken(std::string(buffer, static_cast<size_t>(n))) : std::nullopt;
        if (!token) {
            logger_.error("Skipped the token file of uid %u: not \"TOKEN\"", static_cast<unsigned>(*uid));
            continue;
        }
        auto inode = std::make_shared<UniqueFd>(openSocketInode(folder / "upgrade.sock", *uid));
        if (inode->get() < 0) {
            logger_.error("Skipped the hand-off of uid %u: upgrade.sock is not its socket", static_cast<unsigned>(*uid));
            continue;
        }
        if (askToQuit(inode->get(), *token, Clock::now() + exchangeLimit)) {
            logger_.notice("Ferrow of uid %u agreed to quit", static_cast<unsigned>(*uid));
            agreed[*uid] = Listener{folder, inode};
        } else {
            logger_.error("Ferrow of uid %u did not agree to quit", static_cast<unsigned>(*uid));
        }
    }

    // An application that quit has removed its token file or closed its listener.
    const auto deadline = Clock::now() + exitLimit;
    std::map<uid_t, Listener> waiting = agreed;
    while (!waiting.empty()) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            bool refused = false;
            bool gone = !fs::exists(fs::symlink_status(it->second.folder / "upgrade.token"));
            if (!gone) {
                const int fd = connectTo(it->second.socketInode->get(), Clock::now() + std::chrono::milliseconds(200), &refused);
                if (fd >= 0) ::close(fd);
            }
            it = (gone || refused) ? waiting.erase(it) : std::next(it);
        }
        if (waiting.empty() || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const auto& [uid, listener] : waiting) {
        logger_.error("Ferrow of uid %u has not quit after 10 s", static_cast<unsigned>(uid));
    }
    std::vector<uid_t> uids;
    for (const auto& [uid, listener] : agreed) uids.push_back(uid);
    return uids;
}

}  // namespace ferrow::helper
