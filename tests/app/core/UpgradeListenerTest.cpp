#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <filesystem>

#include "AsyncTestSupport.h"
#include "app/core/LoopbackUpgradeServer.h"
#include "app/core/ManualClock.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using namespace ferrow;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A client of the listener on a plain socket, so it can half-close and stay silent.
class Client {
public:
    explicit Client(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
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
    bool connected_ = false;
    bool closed_ = false;
    std::string reply_;
};

class UpgradeListenerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    app::ManualClock clock;
    test::TestLogger log;
    int quits = 0;
    std::unique_ptr<app::LoopbackUpgradeServer> server;

    void SetUp() override {
        server = std::make_unique<app::LoopbackUpgradeServer>(
            app::LoopbackUpgradeServer::Options{QString::fromStdString(dir.path().string()), [this] { ++quits; }},
            clock, log.logger);
    }

    fs::path folder() const { return dir.path() / "ferrow"; }
    fs::path portFile() const { return folder() / "upgrade.port"; }
    std::string token() const {
        const std::string text = test::readText(portFile());
        return text.substr(text.find(' ') + 1, 32);
    }
    quint16 port() const { return server->port().value_or(0); }
};

}  // namespace

// The port file: folder 0700 (also when it was there with looser bits), file
// 0600 holding "PORT TOKEN\n"; a second start replaces the listener, the
// port and the token; stop closes it and removes the file.
TEST_F(UpgradeListenerTest, PortFileAndLifecycle) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms(0755));
    server->start();
    ASSERT_TRUE(server->port());
    EXPECT_EQ(test::fileMode(folder()), 0700u);
    EXPECT_EQ(test::fileMode(portFile()), 0600u);
    const QString content = QString::fromStdString(test::readText(portFile()));
    const QRegularExpression format(QStringLiteral("^([1-9][0-9]*) ([0-9a-f]{32})\n$"));
    const auto match = format.match(content);
    ASSERT_TRUE(match.hasMatch()) << content.toStdString();
    EXPECT_EQ(match.captured(1).toUInt(), port());
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

    const quint16 first = port();
    const std::string firstToken = token();
    server->start();
    ASSERT_TRUE(server->port());
    EXPECT_NE(port(), first);
    EXPECT_NE(token(), firstToken);
    EXPECT_EQ(test::readText(portFile()), std::to_string(port()) + " " + token() + "\n");
    EXPECT_FALSE(Client(first).connected());

    const quint16 second = port();
    server->stop();
    EXPECT_FALSE(fs::exists(portFile()));
    EXPECT_FALSE(server->port());
    EXPECT_FALSE(Client(second).connected());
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
        Client client(port());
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
        Client client(port());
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
    Client silent(port());
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(test::spinUntil([&] { return server->openConnectionCount() == 1; }));

    Client installer(port());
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
    for (int i = 0; i < app::LoopbackUpgradeServer::maxOpenConnections; ++i) {
        crowd.push_back(std::make_unique<Client>(port()));
        ASSERT_TRUE(test::spinUntil([&] { return server->openConnectionCount() == crowd.size(); }));
    }
    Client extra(port());
    ASSERT_TRUE(extra.waitForClose());
    for (auto& client : crowd) EXPECT_FALSE(client->poll());
}
