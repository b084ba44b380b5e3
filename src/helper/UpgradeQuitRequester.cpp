/*
 * Finds running Ferrow applications of all users, asks each to quit over its Unix socket and waits
 * for them to go. Candidate folders come from /run/user, /tmp and the accounts' homes; each must
 * hold a token file and a socket of the right owner. The requests then run side by side in one
 * poll loop, and those that agreed are watched until they have gone or the time is up. Users
 * control these folders, so folders and sockets are held by open descriptor and checked through
 * it, not looked up again by path.
 */
#include "helper/UpgradeQuitRequester.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace ferrow::helper {

namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;
namespace fs = std::filesystem;

// Takes digits only and at most nine of them, so the value stays within 999999999, stoul cannot
// throw and the cast loses nothing. "1000" gives 1000; "user" or an empty name gives nothing.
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

// Stops at 0, because poll() takes a negative timeout as waiting without limit. Less than a
// millisecond left also rounds down to 0, which exchangeAll() treats as expired.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The socket `name` in the folder `folderFd` when it is one of `uid`'s and not
// a link, opened as an inode (O_PATH) so that connecting never follows a
// name again; -1 otherwise.
int openSocketInode(int folderFd, const char* name, uid_t uid) {
    // With O_PATH and O_NOFOLLOW a link is opened as itself, and S_ISSOCK then rejects it. The
    // caller owns the returned descriptor.
    const int fd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// One attempt at a non-blocking connection to the inode behind
// `socketInode`: the socket, or -1 with errno set (EAGAIN while its queue is full).
int connectOnce(int socketInode) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // connect() needs a path, and this one leads to the inode already held open, so a file put
    // under the old name later is not reached. A path such as "/proc/self/fd/12" fits easily into
    // sun_path.
    const std::string path = "/proc/self/fd/" + std::to_string(socketInode);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // close() may overwrite errno, and the callers tell a full queue from a refusal by it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

constexpr auto queueFullRetry = std::chrono::milliseconds(20);

// A connected socket to the inode behind `socketInode`, or -1 (refused, or
// its queue stayed full until the deadline).
int connectTo(int socketInode, Clock::time_point deadline, bool* refused = nullptr) {
    // Tries at least once, even when the deadline has passed. `refused` is written only on
    // failure, so the caller must set it to false beforehand; it becomes true when nobody listens
    // on the socket any more.
    for (;;) {
        const int fd = connectOnce(socketInode);
        if (fd >= 0) return fd;
        const int error = errno;
        if (error == EAGAIN && Clock::now() < deadline) {
            std::this_thread::sleep_for(queueFullRetry);
            continue;
        }
        if (refused) *refused = error == ECONNREFUSED;
        return -1;
    }
}

// One application asked to quit: "UPGRADE <token>\n" out, "OK\n" back.
struct Exchange {
    // Steps run from connecting through sending and reading to agreed; failed can follow any of
    // the first three.
    enum class Step { connecting, sending, reading, agreed, failed };
    // Borrowed: the matching Listener in run() owns the descriptor and must outlive the exchange.
    int socketInode = -1;
    std::string command;
    Step step = Step::connecting;
    std::unique_ptr<UniqueFd> socket;
    // Bytes of the command already sent, so that a partial send goes on where it stopped.
    size_t sent = 0;
    std::string reply;
    // The clock's epoch at first, so the first attempt is made at once.
    Clock::time_point nextAttempt{};

    bool finished() const { return step == Step::agreed || step == Step::failed; }
    void end(Step last) {
        step = last;
        socket.reset();
    }

    // Goes as far as the socket allows without waiting.
    void advance() {
        // Each step falls through to the next, so one call can connect, send and read the reply if
        // the socket allows it. A return leaves the state as it is for the next call.
        if (step == Step::connecting) {
            if (Clock::now() < nextAttempt) return;
            const int connected = connectOnce(socketInode);
            if (connected < 0) {
                if (errno == EAGAIN) {
                    nextAttempt = Clock::now() + queueFullRetry;
                } else {
                    end(Step::failed);
                }
                return;
            }
            socket = std::make_unique<UniqueFd>(connected);
            step = Step::sending;
        }
        while (step == Step::sending) {
            // MSG_NOSIGNAL turns a peer that has hung up into an EPIPE error; otherwise SIGPIPE
            // could end the helper.
            const ssize_t n = ::send(socket->get(), command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) return end(Step::failed);
            sent += static_cast<size_t>(n);
            if (sent == command.size()) step = Step::reading;
        }
        while (step == Step::reading) {
            char buffer[8];
            const ssize_t n = ::recv(socket->get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n > 0) reply.append(buffer, static_cast<size_t>(n));
            // The reply may come in pieces: "O" and then "K\n" still makes "OK\n". Reading ends at
            // three bytes, a newline, a hang-up or an error, and anything but exactly "OK\n" is a
            // failure. end() drops the socket, but the changed step also ends the loop, so it is
            // not used again.
            if (n <= 0 || reply.size() >= 3 || reply.find('\n') != std::string::npos) {
                end(reply == "OK\n" ? Step::agreed : Step::failed);
            }
        }
    }
};

// Runs every exchange at once until each has ended or the deadline has
// passed (those still under way fail then).
void exchangeAll(std::vector<Exchange>& exchanges, Clock::time_point deadline) {
    using Step = Exchange::Step;
    for (;;) {
        // Rebuilt each round, since advance() changes who waits and for what.
        std::vector<pollfd> waiting;
        bool retrying = false;
        for (Exchange& exchange : exchanges) {
            exchange.advance();
            if (exchange.step == Step::connecting) retrying = true;
            if (exchange.step == Step::sending) waiting.push_back(pollfd{exchange.socket->get(), POLLOUT, 0});
            if (exchange.step == Step::reading) waiting.push_back(pollfd{exchange.socket->get(), POLLIN, 0});
        }
        // Nobody is waiting or retrying, so every exchange has finished.
        if (waiting.empty() && !retrying) return;
        int timeout = remainingMs(deadline);
        if (timeout == 0) break;
        // An exchange with a full queue has no socket to poll, so the wait is cut to 20 ms to give
        // it another try in time. With no sockets at all, poll() simply sleeps. Its events are not
        // read, because advance() tries every unfinished exchange anyway.
        if (retrying) timeout = std::min(timeout, static_cast<int>(queueFullRetry.count()));
        if (::poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR) break;
    }
    for (Exchange& exchange : exchanges) {
        if (!exchange.finished()) exchange.end(Step::failed);
    }
}

// A folder of `uid` below the open folder `parentFd`: not a link, owned by
// `uid`; -1 otherwise.
int openOwnedFolder(int parentFd, const char* name, uid_t uid) {
    // Opening one name at a time relative to a held parent, without following links, keeps a user
    // from steering the root helper into a folder elsewhere.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == uid) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The names in the open folder `folderFd`.
std::vector<std::string> namesIn(int folderFd) {
    std::vector<std::string> names;
    // closedir() closes its descriptor, so it gets a duplicate and the caller's stays open. Both
    // share one read position: a second listing of the same descriptor would start where the first
    // ended. A negative descriptor gives an empty list.
    const int listFd = folderFd >= 0 ? ::dup(folderFd) : -1;
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0) ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(list);
    return names;
}

// Where a Ferrow of `uid` may listen: a `ferrow/` folder, held open.
struct Candidate {
    uid_t uid = 0;
    fs::path folder;
    // Shared because run() copies it into a Listener, which needs the folder after the list of
    // candidates is gone.
    std::shared_ptr<UniqueFd> folderFd;
};

struct Account {
    std::string name;
    uid_t uid = 0;
    std::string home;
};

// The system's accounts; below another root, those of its /etc/passwd.
std::vector<Account> accountsOf(const HelperPaths& paths) {
    std::vector<Account> accounts;
    // The entry's strings lie in storage that the next read reuses, so they are copied here.
    auto add = [&accounts](const passwd* entry) {
        if (entry->pw_name && entry->pw_name[0] != '\0') {
            accounts.push_back({entry->pw_name, entry->pw_uid, entry->pw_dir ? entry->pw_dir : ""});
        }
    };
    // On the live system getpwent() also returns accounts from sources other than /etc/passwd,
    // such as a directory service.
    if (paths.root == "/") {
        ::setpwent();
        while (const passwd* entry = ::getpwent()) add(entry);
        ::endpwent();
        return accounts;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(paths.at("/etc/passwd").c_str(), "re"), &std::fclose);
    if (!file) return accounts;
    while (const passwd* entry = ::fgetpwent(file.get())) add(entry);
    return accounts;
}

// Keeps both descriptors open through the wait: the folder to look for the token file, the socket
// to test whether anyone still listens.
struct Listener {
    uid_t uid = 0;
    fs::path folder;
    std::shared_ptr<UniqueFd> folderFd;
    std::shared_ptr<UniqueFd> socketInode;
};

// Every `ferrow/` folder in which a Ferrow may listen, each once.
std::vector<Candidate> candidateFolders(const HelperPaths& paths) {
    std::vector<Candidate> found;
    // Device and inode identify a folder whatever path led to it, for instance when two accounts
    // share a uid and a home.
    std::set<std::pair<dev_t, ino_t>> seen;
    // `ferrow/` below the open runtime folder `runtimeFd` of `uid`, once each.
    auto consider = [&](int runtimeFd, uid_t uid, const fs::path& runtime) {
        auto folder = std::make_shared<UniqueFd>(openOwnedFolder(runtimeFd, "ferrow", uid));
        struct stat info {};
        // The insertion comes last, so it records only folders that were opened and whose identity
        // is known.
        if (folder->get() < 0 || ::fstat(folder->get(), &info) != 0 || !seen.insert({info.st_dev, info.st_ino}).second) {
            return;
        }
        found.push_back({uid, runtime / "ferrow", folder});
    };

    // /run/user/<uid>
    UniqueFd runUser(::open(paths.at("/run/user").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : namesIn(runUser.get())) {
        // The folder's name states the uid that must own it: "1000" counts only if uid 1000 owns
        // it.
        const auto uid = uidOf(name);
        if (!uid) continue;
        UniqueFd runtime(openOwnedFolder(runUser.get(), name.c_str(), *uid));
        if (runtime.get() >= 0) consider(runtime.get(), *uid, paths.at("/run/user") / name);
    }

    // Without $XDG_RUNTIME_DIR: Qt's /tmp/runtime-<name>, else the
    // application's <home>/.cache/Ferrow/runtime-<host>.
    UniqueFd tmp(::open(paths.at("/tmp").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const Account& account : accountsOf(paths)) {
        const std::string qtName = "runtime-" + account.name;
        // A slash in the name would make openat() walk into another folder.
        if (tmp.get() >= 0 && account.name.find('/') == std::string::npos) {
            UniqueFd runtime(openOwnedFolder(tmp.get(), qtName.c_str(), account.uid));
            if (runtime.get() >= 0) consider(runtime.get(), account.uid, paths.at("/tmp") / qtName);
        }
        // Skips the home search alone; /tmp has been tried for this account by now.
        if (account.home.empty() || account.home.front() != '/' || account.home == "/") continue;
        const fs::path home = paths.at(account.home);
        // Links are followed here, since a home may be reached through one; the owner is checked
        // on the opened folder instead. From .cache downwards links are refused.
        UniqueFd homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (homeFd.get() < 0 || ::fstat(homeFd.get(), &info) != 0 || info.st_uid != account.uid) continue;
        UniqueFd cache(openOwnedFolder(homeFd.get(), ".cache", account.uid));
        // A missing folder travels on as -1, and namesIn() then returns no names.
        UniqueFd own(cache.get() >= 0 ? openOwnedFolder(cache.get(), "Ferrow", account.uid) : -1);
        for (const std::string& name : namesIn(own.get())) {
            if (name.rfind("runtime-", 0) != 0) continue;
            UniqueFd runtime(openOwnedFolder(own.get(), name.c_str(), account.uid));
            if (runtime.get() >= 0) consider(runtime.get(), account.uid, home / ".cache/Ferrow" / name);
        }
    }

    return found;
}

}  // namespace

UpgradeQuitRequester::UpgradeQuitRequester(HelperPaths paths, platform::Logger logger)
    : UpgradeQuitRequester(std::move(paths), std::move(logger), Limits{}) {}

UpgradeQuitRequester::UpgradeQuitRequester(HelperPaths paths, platform::Logger logger, Limits limits)
    : paths_(std::move(paths)), logger_(std::move(logger)), limits_(limits) {}

// Returns each uid that agreed once, in ascending order, including those whose application was
// still running when the wait ended.
std::vector<uid_t> UpgradeQuitRequester::run() {
    // Both lists grow together, so asked[i] and exchanges[i] belong to the same application.
    std::vector<Listener> asked;
    std::vector<Exchange> exchanges;
    for (const Candidate& candidate : candidateFolders(paths_)) {
        const uid_t uid = candidate.uid;
        const int folderFd = candidate.folderFd->get();
        struct stat info {};
        if (::fstat(folderFd, &info) != 0) continue;
        // Any right for group or others disqualifies the folder: 0700 passes, while 0750 leaves
        // 050 and is skipped.
        if ((info.st_mode & 077) != 0) {
            logger_.error("Skipped the hand-off of uid %u in %s: its folder is open to others", static_cast<unsigned>(uid),
                          candidate.folder.c_str());
            continue;
        }
        UniqueFd fd(::openat(folderFd, "upgrade.token", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A folder without a token file is passed over without a log line.
        if (fd.get() < 0) continue;
        // Checked on the open descriptor, so the file judged is the file read. The mode must be
        // exactly 0600, with no special bits either.
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != uid ||
            (info.st_mode & 07777) != 0600 || info.st_size > static_cast<off_t>(maxTokenFileSize)) {
            logger_.error("Skipped the token file of uid %u: wrong owner, mode or kind", static_cast<unsigned>(uid));
            continue;
        }
        char buffer[maxTokenFileSize + 1];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        const auto token = n > 0 ? parseToken(std::string(buffer, static_cast<size_t>(n))) : std::nullopt;
        if (!token) {
            logger_.error("Skipped the token file of uid %u: not \"TOKEN\"", static_cast<unsigned>(uid));
            continue;
        }
        auto inode = std::make_shared<UniqueFd>(openSocketInode(folderFd, "upgrade.sock", uid));
        if (inode->get() < 0) {
            logger_.error("Skipped the hand-off of uid %u: upgrade.sock is not its socket", static_cast<unsigned>(uid));
            continue;
        }
        asked.push_back(Listener{uid, candidate.folder, candidate.folderFd, inode});
        Exchange exchange;
        exchange.socketInode = inode->get();
        exchange.command = "UPGRADE " + *token + "\n";
        exchanges.push_back(std::move(exchange));
    }

    // All at once: a folder that never answers holds up no other.
    exchangeAll(exchanges, Clock::now() + limits_.exchange);
    std::vector<Listener> agreed;
    std::set<uid_t> uids;
    for (size_t i = 0; i < asked.size(); ++i) {
        const Listener& listener = asked[i];
        if (exchanges[i].step == Exchange::Step::agreed) {
            logger_.notice("Ferrow of uid %u agreed to quit (%s)", static_cast<unsigned>(listener.uid),
                           listener.folder.c_str());
            agreed.push_back(listener);
            uids.insert(listener.uid);
        } else {
            logger_.error("Ferrow of uid %u did not agree to quit (%s)", static_cast<unsigned>(listener.uid),
                          listener.folder.c_str());
        }
    }

    // An application that quit has removed its token file or closed its listener.
    const auto deadline = Clock::now() + limits_.exit;
    std::vector<Listener> waiting = agreed;
    while (!waiting.empty()) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            bool refused = false;
            struct stat info {};
            // Just ENOENT counts as gone; another error proves nothing, so the socket is tried
            // next. The held folder descriptor keeps this working even if the folder has been
            // renamed.
            bool gone = ::fstatat(it->folderFd->get(), "upgrade.token", &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
            if (!gone) {
                // At most 200 ms for one probe, so a listener with a full queue does not use up
                // the time of the others.
                const auto connectDeadline = std::min(Clock::now() + std::chrono::milliseconds(200), deadline);
                // A connection means the application still listens, so it is closed at once. A
                // refusal shows that the listener is closed even if the token file was left
                // behind.
                const int fd = connectTo(it->socketInode->get(), connectDeadline, &refused);
                if (fd >= 0) ::close(fd);
            }
            it = (gone || refused) ? waiting.erase(it) : std::next(it);
        }
        // Tested after a full pass, so every application is probed at least once even with a limit
        // of zero.
        if (waiting.empty() || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.exit).count();
    for (const auto& listener : waiting) {
        logger_.error("Ferrow of uid %u has not quit after %lld s", static_cast<unsigned>(listener.uid),
                      static_cast<long long>(seconds));
    }
    return {uids.begin(), uids.end()};
}

}  // namespace ferrow::helper
