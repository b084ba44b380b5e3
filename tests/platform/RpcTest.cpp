#include "platform/RpcClient.h"
#include "platform/RpcError.h"
#include "platform/RpcFrame.h"
#include "platform/RpcServer.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"

using namespace ferrow::platform;
using ferrow::test::TempDir;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::filesystem::path selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

// A raw socket for sending bytes the client class would never produce.
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(fd_); }

    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // True when the server closed the connection without sending anything.
    bool closedWithoutData() {
        char byte;
        ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
};

std::string header(uint32_t size) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return bytes;
}

class RpcTest : public ::testing::Test {
protected:
    void startServer(std::vector<std::filesystem::path> allowed, std::optional<gid_t> group = std::nullopt) {
        RpcServer::Options options{dir.path() / "test.sock", RpcPeerCheck(group, std::move(allowed)), 0660, std::nullopt};
        server = std::make_unique<RpcServer>(
            std::move(options), queue,
            [this](const std::string& method, const json& args, RpcServer::Reply reply) { handle(method, args, reply); },
            Logger("test", "RpcServer", {log}));
        server->start();
    }

    void handle(const std::string& method, const json& args, RpcServer::Reply reply) {
        if (method == "echo") {
            reply.send(args);
        } else if (method == "twice") {
            reply.send({{"n", 1}});
            reply.send({{"n", 2}});
        } else if (method == "silent") {
            // drops the reply without answering
        } else if (method == "later") {
            held.push_back(reply);
            heldCount++;
        } else if (method == "throws") {
            throw std::runtime_error("handler failed");
        } else {
            reply.fail("unknown method " + method);
        }
    }

    json echo(RpcClient& client, int value) { return client.callSync("echo", {{"value", value}}, 10s); }

    TempDir dir;
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    SerialQueue queue{"test.rpc"};
    std::vector<RpcServer::Reply> held;  // touched on the queue only
    std::atomic<int> heldCount{0};
    std::unique_ptr<RpcServer> server;
};

}  // namespace

TEST_F(RpcTest, RoundTripAndOneReplyPerRequest) {
    startServer({selfExecutable()});
    struct stat info {};
    ASSERT_EQ(::stat((dir / "test.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(client, 7), (json{{"value", 7}}));
    EXPECT_EQ(client.callSync("twice", json::object(), 10s), (json{{"n", 1}}));
    try {
        client.callSync("silent", json::object(), 10s);
        ADD_FAILURE() << "silent handler produced a reply";
    } catch (const RpcError& error) {
        EXPECT_EQ(error.kind(), RpcError::Kind::remoteError);
        EXPECT_STREQ(error.what(), "no reply was produced");
    }
    try {
        client.callSync("throws", json::object(), 10s);
        ADD_FAILURE();
    } catch (const RpcError& error) {
        EXPECT_STREQ(error.what(), "handler failed");
    }
    // pipelined calls each get their own reply
    std::vector<std::future<RpcClient::Result>> results;
    for (int i = 0; i < 50; ++i) {
        auto promise = std::make_shared<std::promise<RpcClient::Result>>();
        results.push_back(promise->get_future());
        client.call("echo", {{"value", i}}, [promise](RpcClient::Result r) { promise->set_value(std::move(r)); });
    }
    for (int i = 0; i < 50; ++i) {
        auto result = results[i].get();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ((*result.reply)["value"], i);
    }
    // the "twice" handler's second reply was not delivered as an extra frame
    EXPECT_EQ(echo(client, 99), (json{{"value", 99}}));
}

TEST_F(RpcTest, BadFramesCloseOnlyTheirConnection) {
    startServer({selfExecutable()});
    RpcClient steady(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(steady, 1), (json{{"value", 1}}));

    struct Case {
        const char* name;
        std::string bytes;
        bool closeWrite;
        const char* logged;
    };
    std::mt19937 random(42);
    std::string noise(512, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    noise[0] = 'x';  // a length far beyond the cap
    noise[3] = 'x';
    std::string smallNoise = header(16) + std::string("\x01\xff{not json at all", 16);
    const Case cases[] = {
        {"oversize", header(RpcFrame::maxPayloadSize + 1), false, "frame exceeds the size limit"},
        {"truncated", header(100) + "{\"id\":1,", true, "truncated frame"},
        {"truncated header", std::string("\x05\x00", 2), true, "truncated frame header"},
        {"random bytes", noise, false, "frame exceeds the size limit"},
        {"malformed JSON", smallNoise, false, "malformed JSON frame"},
        {"not an object", header(5) + "[1,2]", false, "malformed JSON frame"},
        {"no method", header(8) + "{\"id\":1}", false, "request without id"},
        {"empty frame", header(0), false, "empty frame"},
    };
    for (const auto& c : cases) {
        log->clear();
        RawConnection raw(dir / "test.sock");
        raw.send(c.bytes);
        if (c.closeWrite) raw.shutdownWrite();
        EXPECT_TRUE(raw.closedWithoutData()) << c.name;
        EXPECT_TRUE(log->contains(LogLevel::error, c.logged)) << c.name;
        EXPECT_EQ(echo(steady, 2), (json{{"value", 2}})) << c.name;
    }
    // a frame of exactly the cap is accepted
    RpcClient big(dir / "test.sock", Logger("test", "RpcClient", {log}));
    auto requestSize = [](const json& args) {
        json request;
        request["id"] = 2;  // the client's second call on this connection
        request["method"] = "echo";
        request["args"] = args;
        return request.dump().size();
    };
    std::string filler;
    size_t overhead = requestSize({{"value", filler}});
    filler.assign(RpcFrame::maxPayloadSize - overhead, 'a');
    json args = {{"value", filler}};
    ASSERT_EQ(requestSize(args), RpcFrame::maxPayloadSize);
    EXPECT_EQ(echo(big, 0), (json{{"value", 0}}));
    EXPECT_EQ(big.callSync("echo", args, 30s)["value"].get<std::string>().size(), filler.size());
    // one byte more fails on the client before anything is sent
    args["value"] = filler + "a";
    EXPECT_THROW(big.callSync("echo", args, 10s), RpcError);
    EXPECT_EQ(echo(big, 3), (json{{"value", 3}}));
}

TEST_F(RpcTest, PeerWithAnExecutableNotAllowedIsDisconnectedWithoutReply) {
    startServer({"/bin/sh"});
    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    try {
        client.callSync("echo", {{"value", 1}}, 10s);
        ADD_FAILURE() << "refused peer got a reply";
    } catch (const RpcError& error) {
        EXPECT_EQ(error.kind(), RpcError::Kind::disconnected);
    }
    EXPECT_TRUE(log->contains(LogLevel::error, "Refused Rpc connection from pid " + std::to_string(::getpid())));
    EXPECT_TRUE(log->contains("is not allowed"));
    EXPECT_FALSE(client.isConnected());
}

TEST_F(RpcTest, PeerOutsideTheGroupIsRefusedUnlessRoot) {
    // A uid that is neither root nor in the group is refused before the
    // executable is looked at; root is always let through to the executable check.
    gid_t unusedGroup = 65533;
    startServer({selfExecutable()}, unusedGroup);
    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    if (::geteuid() == 0) {
        EXPECT_EQ(echo(client, 5), (json{{"value", 5}}));
    } else {
        EXPECT_THROW(echo(client, 5), RpcError);
        EXPECT_TRUE(log->contains("neither root nor in the allowed group"));
    }
}

TEST_F(RpcTest, LateReplyToAVanishedClientIsDropped) {
    startServer({selfExecutable()});
    {
        RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
        client.call("later", json::object(), [](RpcClient::Result) {});
        for (int i = 0; i < 1000 && heldCount.load() == 0; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_EQ(heldCount.load(), 1);
    }
    for (int i = 0; i < 1000 && server->connectionCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    // replying now must neither crash (no SIGPIPE) nor disturb other clients
    queue.sync([&] {
        for (auto& reply : held) reply.send({{"late", true}});
        held.clear();
    });
    RpcClient next(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(next, 8), (json{{"value", 8}}));
}

TEST_F(RpcTest, StopClosesClientsAndRemovesTheSocket) {
    startServer({selfExecutable()});
    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(client, 1), (json{{"value", 1}}));
    auto pending = std::make_shared<std::promise<RpcClient::Result>>();
    auto future = pending->get_future();
    client.call("later", json::object(), [pending](RpcClient::Result r) { pending->set_value(std::move(r)); });
    for (int i = 0; i < 1000 && heldCount.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    server->stop();
    auto result = future.get();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "connection closed");
    EXPECT_FALSE(std::filesystem::exists(dir / "test.sock"));
    queue.sync([&] { held.clear(); });  // the dropped reply goes nowhere
    EXPECT_THROW(RpcClient(dir / "test.sock", Logger("test", "RpcClient", {log})), RpcError);
}

TEST_F(RpcTest, StartRefusesToReplaceAFileThatIsNotASocket) {
    std::ofstream(dir / "test.sock") << "data";
    EXPECT_THROW(startServer({selfExecutable()}), std::system_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "test.sock"));
}
