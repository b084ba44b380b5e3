#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cstring>
#include <filesystem>

#include "app/core/foundation/ManualClock.h"
#include "app/core/lifecycle/LocalUpgradeServer.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using namespace ferrow;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() < sizeof address.sun_path) std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// A connected Unix stream socket to `address`, or -1 with errno set (no
// allocation: a forked child calls it too).
int connectTo(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A client of the listener on a plain socket, so it can half-close and stay silent.
class Client {
public:
    explicit Client(const fs::path& path) : fd_(connectTo(addressOf(path))) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void finishSending() { ::shutdown(fd_, SHUT_WR); }

    // Takes what has arrived without waiting; true once the listener closed.
    bool poll() {
        char buffer[256];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                reply_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
            return closed_;
        }
    }
    // Runs the event loop until the listener closes this connection.
    bool waitForClose() {
        return test::spinUntil([this] { return poll(); }, 10s);
    }
    const std::string& reply() const { return reply_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string reply_;
};

// A process of another user that connects to `path` `count` times and holds
// what it got open until this object goes.
class OtherUserClients {
public:
    OtherUserClients(const fs::path& path, int count, uid_t uid) : count_(std::min(count, 8)) {
        int release[2];
        if (::pipe2(report_, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        const sockaddr_un target = addressOf(path);
        child_ = ::fork();
        if (child_ == 0) {
            // Only the parent's ends stay open there: closing them tells the child to go.
            ::close(release[1]);
            ::close(report_[0]);
            int results[8] = {};
            if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
                for (int i = 0; i < count_; ++i) {
                    const int fd = connectTo(target);
                    results[i] = fd >= 0 ? 0 : errno;
                }
            } else {
                for (int& result : results) result = -1;
            }
            [[maybe_unused]] auto written = ::write(report_[1], results, sizeof results);
            char byte;
            [[maybe_unused]] auto waited = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(report_[1]);
        report_[1] = -1;
        ::close(release[0]);
        release_ = release[1];
    }
    ~OtherUserClients() {
        if (release_ >= 0) ::close(release_);
        if (report_[0] >= 0) ::close(report_[0]);
        int status = 0;
        if (child_ > 0) ::waitpid(child_, &status, 0);
    }

    // 0 for each connection made, else its errno; empty until the process has tried them all.
    const std::vector<int>& results() {
        int results[8] = {};
        if (results_.empty() && report_[0] >= 0 && ::read(report_[0], results, sizeof results) == sizeof results) {
            results_.assign(results, results + count_);
        }
        return results_;
    }
    // Runs the event loop (the listener accepts meanwhile) until the results are in.
    const std::vector<int>& wait() {
        test::spinUntil([this] { return !results().empty(); }, 10s);
        return results_;
    }

private:
    int count_;
    pid_t child_ = -1;
    int report_[2] = {-1, -1};
    int release_ = -1;
    std::vector<int> results_;
};

class UpgradeListenerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    app::ManualClock clock;
    test::TestLogger log;
    int quits = 0;
    std::unique_ptr<app::LocalUpgradeServer> server;

    void SetUp() override {
        server = std::make_unique<app::LocalUpgradeServer>(
            app::LocalUpgradeServer::Options{QString::fromStdString(dir.path().string()), [this] { ++quits; }},
            clock, log.logger);
    }

    fs::path folder() const { return dir.path() / "ferrow"; }
    fs::path tokenFile() const { return folder() / "upgrade.token"; }
    fs::path socket() const { return folder() / "upgrade.sock"; }
    std::string token() const { return test::readText(tokenFile()).substr(0, 32); }
};

}  // namespace

// The folder 0700 (also when it was there with looser bits) holds the
// socket (0600) and the token file (0600, "TOKEN\n"); a second start
// replaces the listener and the token; stop closes it and removes both.
TEST_F(UpgradeListenerTest, SocketTokenFileAndLifecycle) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms(0755));
    server->start();
    ASSERT_TRUE(server->isListening());
    EXPECT_EQ(server->socketPath().toStdString(), socket().string());
    EXPECT_EQ(test::fileMode(folder()), 0700u);
    EXPECT_EQ(test::fileMode(tokenFile()), 0600u);
    EXPECT_EQ(test::fileMode(socket()), 0600u);
    EXPECT_EQ(fs::symlink_status(socket()).type(), fs::file_type::socket);
    const QString content = QString::fromStdString(test::readText(tokenFile()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\n$")).match(content).hasMatch())
        << content.toStdString();
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2);

    const std::string firstToken = token();
    server->start();
    ASSERT_TRUE(server->isListening());
    EXPECT_NE(token(), firstToken);
    EXPECT_EQ(test::readText(tokenFile()), token() + "\n");
    EXPECT_TRUE(Client(socket()).connected());

    server->stop();
    EXPECT_FALSE(fs::exists(tokenFile()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(Client(socket()).connected());
}

// The command with the token, however it ends, gets "OK\n" and one quit
// half a second later, on the scheduler's clock.
TEST_F(UpgradeListenerTest, TheCommandWithTheTokenQuitsHalfASecondLater) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        bool halfClose;
    };
    const std::vector<Case> cases = {
        {"carriage return and line feed", "UPGRADE ", "\r\n", false},
        {"line feed", "UPGRADE ", "\n", false},
        {"spaces around", "  UPGRADE ", "  ", false},
        {"line feed, peer finishes", "UPGRADE ", "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quits = 0;
        SetUp();
        server->start();
        Client client(socket());
        ASSERT_TRUE(client.connected());
        client.send(c.before + token() + c.after);
        if (c.halfClose) client.finishSending();
        ASSERT_TRUE(client.waitForClose());
        EXPECT_EQ(client.reply(), "OK\n");
        EXPECT_TRUE(server->isUpgrading());
        EXPECT_EQ(quits, 0);
        clock.advance(499ms);
        EXPECT_EQ(quits, 0);
        clock.advance(1ms);
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(log.contains("Received UPGRADE command from preinstall script"));
    }
}

// Everything but the exact command with this run's token is closed without
// a reply, does not mark an upgrade and never quits; the token is not logged.
TEST_F(UpgradeListenerTest, AnythingElseGetsNoReply) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& token)> bytes;
    };
    const std::vector<Case> cases = {
        {"wrong token", [](const std::string&) { return "UPGRADE 0123456789abcdef0123456789abcdef\n"; }},
        {"missing token", [](const std::string&) { return "UPGRADE\n"; }},
        {"lower case", [](const std::string& t) { return "upgrade " + t + "\n"; }},
        {"extra word", [](const std::string& t) { return "UPGRADE " + t + " now\n"; }},
        {"token upper case", [](const std::string& t) { return "UPGRADE " + QByteArray::fromStdString(t).toUpper().toStdString() + "\n"; }},
        {"token cut short", [](const std::string& t) { return "UPGRADE " + t.substr(0, 31) + "\n"; }},
        {"invalid UTF-8", [](const std::string& t) { return "UPGRADE " + t + "\xff\xfe\n"; }},
        {"nothing, closed at once", [](const std::string&) { return ""; }},
        {"longer than 64 bytes", [](const std::string& t) { return "UPGRADE " + t + std::string(40, 'x') + "\n"; }},
    };
    server->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(socket());
        ASSERT_TRUE(client.connected());
        const std::string bytes = c.bytes(token());
        if (!bytes.empty()) client.send(bytes);
        client.finishSending();
        ASSERT_TRUE(client.waitForClose());
        EXPECT_EQ(client.reply(), "");
    }
    clock.advance(5s);
    EXPECT_FALSE(server->isUpgrading());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(log.contains(token()));
    EXPECT_TRUE(log.contains("Unknown command: 'upgrade'"));
}

// A silent client holds nothing up: another client is answered at once, and
// the silent one is closed without a reply when its 2 s have passed. Beyond
// a few open connections a new one is closed at once.
TEST_F(UpgradeListenerTest, SilentClientsDoNotBlockOthers) {
    server->start();
    Client silent(socket());
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(test::spinUntil([&] { return server->openConnectionCount() == 1; }));

    Client installer(socket());
    installer.send("UPGRADE " + token() + "\n");
    ASSERT_TRUE(installer.waitForClose());
    EXPECT_EQ(installer.reply(), "OK\n");
    EXPECT_FALSE(silent.poll());

    clock.advance(1999ms);
    EXPECT_FALSE(silent.poll());
    clock.advance(1ms);
    ASSERT_TRUE(silent.waitForClose());
    EXPECT_EQ(silent.reply(), "");

    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < app::LocalUpgradeServer::maxOpenConnections; ++i) {
        crowd.push_back(std::make_unique<Client>(socket()));
        ASSERT_TRUE(test::spinUntil([&] { return server->openConnectionCount() == crowd.size(); }));
    }
    Client extra(socket());
    ASSERT_TRUE(extra.waitForClose());
    for (auto& client : crowd) EXPECT_FALSE(client->poll());
}

// Another user cannot reach the listener (its folder is 0700), and even
// through a folder opened up by mistake its connections are closed at once
// and never take one of the places: the installer is still answered.
TEST_F(UpgradeListenerTest, AnotherUserCannotHoldTheListener) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t other = 65534;
    fs::permissions(dir.path(), fs::perms(0755));
    server->start();
    {
        OtherUserClients refused(socket(), 1, other);
        EXPECT_EQ(refused.wait(), std::vector<int>{EACCES});
    }
    fs::permissions(folder(), fs::perms(0755));
    fs::permissions(socket(), fs::perms(0777));
    const int count = app::LocalUpgradeServer::maxOpenConnections + 1;
    OtherUserClients crowd(socket(), count, other);
    ASSERT_EQ(crowd.wait(), std::vector<int>(static_cast<size_t>(count), 0));
    const auto rejected = [&] {
        size_t lines = 0;
        for (const auto& message : log.sink->messages()) {
            if (message.find("Rejected a connection of uid 65534") != std::string::npos) ++lines;
        }
        return lines;
    };
    ASSERT_TRUE(test::spinUntil([&] { return rejected() == static_cast<size_t>(count); }, 10s)) << log.all();
    EXPECT_EQ(server->openConnectionCount(), 0u);

    Client installer(socket());
    installer.send("UPGRADE " + token() + "\n");
    ASSERT_TRUE(installer.waitForClose());
    EXPECT_EQ(installer.reply(), "OK\n");
    EXPECT_TRUE(server->isUpgrading());
}
