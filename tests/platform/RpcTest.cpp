/*
 * Exercises an RPC server and client over a Unix socket in a temporary directory, with both ends
 * inside the test process, so the peer the server inspects is the test binary itself. Tests
 * optionally set a hook that edits the server options, then start the server; requests reach a
 * small handler that echoes, answers twice, stays silent, throws or holds the reply for later.
 * Ordinary calls go through the client class, while malformed, partial or unread traffic goes
 * through a raw socket. Server effects arrive asynchronously, so tests poll counters, logs and
 * connection state instead of expecting them at once. The later tests lower the limits on
 * connections, time, pending requests and descriptors, and check that other clients are still
 * served.
 */
#include "platform/RpcClient.h"
#include "platform/RpcError.h"
#include "platform/RpcFrame.h"
#include "platform/RpcServer.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "support/ScopedDescriptorLimit.h"

using namespace ferrow::platform;
using ferrow::test::TempDir;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Resolves the link to the running binary's real path. Client and server share this process, so
// allowing this path lets the test's own connections pass the executable check.
std::filesystem::path selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

// A raw socket for sending bytes the client class would never produce.
class RawConnection {
public:
    explicit RawConnection(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short of the array, and the zeroed address supplies the
        // terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        // Bounds each receive to 10 seconds, so a server that wrongly keeps the connection open
        // fails the test instead of hanging it.
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(fd_); }

    // Requires the whole buffer to be taken in one call. MSG_NOSIGNAL turns a write to a closed
    // peer into an error result instead of a SIGPIPE that would kill the test process.
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    // For peers that the server may close in mid-send, where a short or failed write is an
    // acceptable outcome.
    void trySend(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Ends only the sending direction: the server sees end of stream, while this side can still
    // observe how the server closes.
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // True when the server closed the connection without sending anything.
    bool closedWithoutData() {
        char byte;
        // Blocks until a byte, a close or the receive timeout. A reset counts as closed, since a
        // Unix socket closed with unread input reports ECONNRESET to its peer. A timeout gives
        // another errno and so returns false.
        ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
};

// Builds the four-byte length prefix, least significant byte first. For 100 the bytes are 64 00 00
// 00 in hex; for 258 they are 02 01 00 00. The size need not match what is sent after it, which is
// how the tests forge bad frames.
std::string header(uint32_t size) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return bytes;
}

class RpcTest : public ::testing::Test {
protected:
    // Set configure before calling this, because the hook is applied to the options just before
    // the server is built. The hook stays in place, so a second start in the same test uses it
    // again. An exception from start() passes through to the test.
    void startServer(std::vector<std::filesystem::path> allowed, std::optional<gid_t> group = std::nullopt) {
        RpcServer::Options options{dir.path() / "test.sock", RpcPeerCheck(group, std::move(allowed)), 0660, std::nullopt};
        if (configure) configure(options);
        server = std::make_unique<RpcServer>(
            std::move(options), queue,
            [this](const std::string& method, const json& args, RpcServer::Reply reply) { handle(method, args, reply); },
            Logger("test", "RpcServer", {log}));
        server->start();
    }

    // The test double behind the server. Replying, dropping the reply and throwing are separate
    // outcomes, and the tests check what the client sees for each.
    void handle(const std::string& method, const json& args, RpcServer::Reply reply) {
        if (method == "echo") {
            reply.send(args);
        } else if (method == "twice") {
            // Only the first of these may reach the client; the round-trip test expects n to be 1
            // and the next call to get its own answer.
            reply.send({{"n", 1}});
            reply.send({{"n", 2}});
        } else if (method == "silent") {
            // drops the reply without answering
        } else if (method == "later") {
            held.push_back(reply);
            // Raised after the reply is stored. Test threads watch this counter because they may
            // not look at held outside the queue.
            heldCount++;
        } else if (method == "throws") {
            throw std::runtime_error("handler failed");
        } else {
            reply.fail("unknown method " + method);
        }
    }

    // The 10 second limit is a guard against hanging, not an expected duration.
    json echo(RpcClient& client, int value) { return client.callSync("echo", {{"value", value}}, 10s); }

    TempDir dir;
    std::function<void(RpcServer::Options&)> configure;
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    SerialQueue queue{"test.rpc"};
    std::vector<RpcServer::Reply> held;  // touched on the queue only
    std::atomic<int> heldCount{0};
    // Declared last so that it is destroyed first, while the queue, the held replies and the
    // counter used by its handler still exist. The directory is declared first and therefore
    // outlives them.
    std::unique_ptr<RpcServer> server;
};

}  // namespace

TEST_F(RpcTest, RoundTripAndOneReplyPerRequest) {
    startServer({selfExecutable()});
    struct stat info {};
    ASSERT_EQ(::stat((dir / "test.sock").c_str(), &info), 0);
    // Masks off the file type bits, leaving the permissions to compare with the mode given in the
    // options.
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(client, 7), (json{{"value", 7}}));
    EXPECT_EQ(client.callSync("twice", json::object(), 10s), (json{{"n", 1}}));
    try {
        // The handler returns without using its reply, and the caller must get an error promptly
        // instead of waiting out its 10 seconds.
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
        // A promise cannot be copied, so sharing it keeps the callback copyable and the promise
        // alive until the result arrives.
        auto promise = std::make_shared<std::promise<RpcClient::Result>>();
        results.push_back(promise->get_future());
        client.call("echo", {{"value", i}}, [promise](RpcClient::Result r) { promise->set_value(std::move(r)); });
    }
    // Results are checked by request, not by arrival: future 17 must carry value 17, so a reply
    // matched to the wrong id shows up here.
    for (int i = 0; i < 50; ++i) {
        auto result = results[i].get();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ((*result.reply)["value"], i);
    }
    // the "twice" handler's second reply was not delivered as an extra frame
    EXPECT_EQ(echo(client, 99), (json{{"value", 99}}));
}

TEST_F(RpcTest, BadFramesCloseOnlyTheirConnection) {
    configure = [](RpcServer::Options& options) { options.logInterval = 0ms; };  // every failure is logged
    startServer({selfExecutable()});
    // A well-behaved connection kept open across all the bad ones, to show that a failure closes
    // only the connection that caused it.
    RpcClient steady(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(steady, 1), (json{{"value", 1}}));

    struct Case {
        const char* name;
        std::string bytes;
        bool closeWrite;
        const char* logged;
    };
    // The fixed seed makes the noise the same on each run.
    std::mt19937 random(42);
    std::string noise(512, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    noise[0] = 'x';  // a length far beyond the cap
    // Byte 3 is the most significant of the prefix, so 0x78 there makes the announced length at
    // least 0x78000000, about 1.9 GiB, whatever the random bytes between hold.
    noise[3] = 'x';
    // The explicit length cuts the 18-byte literal to 16 bytes, matching the header. The frame is
    // therefore complete and fails in the JSON step, not as a truncated one.
    std::string smallNoise = header(16) + std::string("\x01\xff{not json at all", 16);
    // Each announced length decides which check is reached. "[1,2]" is 5 bytes of valid JSON but
    // not an object, and {"id":1} is 8 bytes with no method. The truncated cases also end the
    // stream, since otherwise the server could still expect the rest. The two-byte header needs an
    // explicit length because it contains a zero byte.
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
        // Several cases expect the same message, so a line left from an earlier case could satisfy
        // a later one.
        log->clear();
        RawConnection raw(dir / "test.sock");
        raw.send(c.bytes);
        if (c.closeWrite) raw.shutdownWrite();
        EXPECT_TRUE(raw.closedWithoutData()) << c.name;
        // Read as soon as the close is seen, so this relies on the server logging the failure
        // before it closes the connection.
        EXPECT_TRUE(log->contains(LogLevel::error, c.logged)) << c.name;
        EXPECT_EQ(echo(steady, 2), (json{{"value", 2}})) << c.name;
    }
    // a frame of exactly the cap is accepted
    RpcClient big(dir / "test.sock", Logger("test", "RpcClient", {log}));
    // Rebuilds the request as the client is expected to encode it, to learn its size in bytes. The
    // id matters only through its number of digits.
    auto requestSize = [](const json& args) {
        json request;
        request["id"] = 2;  // the client's second call on this connection
        request["method"] = "echo";
        request["args"] = args;
        return request.dump().size();
    };
    std::string filler;
    size_t overhead = requestSize({{"value", filler}});
    // The empty request takes 44 bytes, {"args":{"value":""},"id":2,"method":"echo"}, so with a 4
    // MiB cap the filler is 4194304 - 44 = 4194260 characters. The letter a needs no JSON escape
    // and adds exactly one byte each time.
    filler.assign(RpcFrame::maxPayloadSize - overhead, 'a');
    json args = {{"value", filler}};
    ASSERT_EQ(requestSize(args), RpcFrame::maxPayloadSize);
    EXPECT_EQ(echo(big, 0), (json{{"value", 0}}));
    EXPECT_EQ(big.callSync("echo", args, 30s)["value"].get<std::string>().size(), filler.size());
    // one byte more fails on the client before anything is sent
    args["value"] = filler + "a";
    EXPECT_THROW(big.callSync("echo", args, 10s), RpcError);
    // Shows that the oversized call left the connection usable.
    EXPECT_EQ(echo(big, 3), (json{{"value", 3}}));
}

TEST_F(RpcTest, PeerWithAnExecutableNotAllowedIsDisconnectedWithoutReply) {
    // The test binary is not /bin/sh, so its own connection must be refused.
    startServer({"/bin/sh"});
    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    try {
        client.callSync("echo", {{"value", 1}}, 10s);
        ADD_FAILURE() << "refused peer got a reply";
    } catch (const RpcError& error) {
        // The kind separates a dropped connection from an error reply, which would mean the server
        // had answered the refused peer.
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
    // The expected outcome depends on the user running the tests: root skips the group check and
    // then passes on its executable.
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
        // Waits up to about 5 seconds for the request to reach the handler. Leaving the block
        // earlier could close the client before there is a reply to hold.
        for (int i = 0; i < 1000 && heldCount.load() == 0; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_EQ(heldCount.load(), 1);
    }
    // The server must have noticed the hang-up first, so that the reply below is for a connection
    // it has already dropped.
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
    // Leaves a call unanswered, so that stop() has a waiting caller whose callback must still run,
    // with an error.
    client.call("later", json::object(), [pending](RpcClient::Result r) { pending->set_value(std::move(r)); });
    for (int i = 0; i < 1000 && heldCount.load() == 0; ++i) std::this_thread::sleep_for(5ms);
    server->stop();
    auto result = future.get();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "connection closed");
    EXPECT_FALSE(std::filesystem::exists(dir / "test.sock"));
    queue.sync([&] { held.clear(); });  // the dropped reply goes nowhere
    // The constructor itself connects, so with the socket file gone it throws before any call is
    // made.
    EXPECT_THROW(RpcClient(dir / "test.sock", Logger("test", "RpcClient", {log})), RpcError);
}

TEST_F(RpcTest, TheObserverSeesEachAcceptedConnectionComeAndEnd) {
    using Kind = RpcServer::ConnectionEvent::Kind;
    std::mutex eventsLock;
    std::vector<RpcServer::ConnectionEvent> events;
    configure = [&](RpcServer::Options& options) {
        // Events arrive outside the test thread, so the list is locked. The callback refers to
        // locals of this test, which go away before the fixture's server does; the server is
        // therefore stopped before the test ends.
        options.observer = [&](const RpcServer::ConnectionEvent& event) {
            std::lock_guard lock(eventsLock);
            events.push_back(event);
        };
    };
    // Returns a copy taken under the lock, so comparisons work on a stable snapshot.
    auto kinds = [&] {
        std::lock_guard lock(eventsLock);
        std::vector<Kind> seen;
        for (const auto& event : events) seen.push_back(event.kind);
        return seen;
    };
    // Polls for up to about 10 seconds and returns the count it finds, so the caller's comparison
    // catches surplus events as well as missing ones.
    auto waitForEvents = [&](size_t count) {
        for (int i = 0; i < 2000 && kinds().size() < count; ++i) std::this_thread::sleep_for(5ms);
        return kinds().size();
    };
    startServer({selfExecutable()});

    // The peer hangs up.
    {
        RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
        EXPECT_EQ(echo(client, 1), (json{{"value", 1}}));
    }
    ASSERT_EQ(waitForEvents(3), 3u);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::incoming, Kind::accepted, Kind::closedByPeer}));
    {
        std::lock_guard lock(eventsLock);
        for (const auto& event : events) {
            EXPECT_EQ(event.peer.pid, ::getpid());
            EXPECT_EQ(event.peer.uid, ::geteuid());
            EXPECT_EQ(event.executable, selfExecutable());
        }
    }

    // The server closes it: a frame that is not JSON.
    {
        RawConnection raw(dir / "test.sock");
        raw.send(header(3) + "{{{");
        EXPECT_TRUE(raw.closedWithoutData());
    }
    // Three events from the first connection plus three from this one; index 5 is the second
    // connection's ending.
    ASSERT_EQ(waitForEvents(6), 6u);
    EXPECT_EQ(kinds()[5], Kind::closedByServer);

    // A refused peer gives no event, only its rate-limited refusal line.
    server.reset();
    {
        std::lock_guard lock(eventsLock);
        events.clear();
    }
    // The hook is still set, so this server reports to the same list; an empty list at the end
    // means that refusal happens before even the incoming event.
    startServer({"/bin/sh"});
    EXPECT_TRUE(RawConnection(dir / "test.sock").closedWithoutData());
    EXPECT_TRUE(log->contains(LogLevel::error, "Refused Rpc connection from pid " + std::to_string(::getpid())));
    server->stop();
    EXPECT_TRUE(kinds().empty());
}

TEST_F(RpcTest, StartRefusesToReplaceAFileThatIsNotASocket) {
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // the server tries the path.
    std::ofstream(dir / "test.sock") << "data";
    EXPECT_THROW(startServer({selfExecutable()}), std::system_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "test.sock"));
}

namespace {

// Waits for a condition with a deadline; true when it came about.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so it runs at least once and a late success still
    // counts. It may run many times, which matters for conditions with side effects.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Encodes a well-formed request with an id chosen by the caller, for raw connections that send
// several at once.
std::string requestFrame(int id, const std::string& method, const json& args) {
    return RpcFrame::encode({{"id", id}, {"method", method}, {"args", args}});
}

class RpcServerLimitsTest : public RpcTest {
protected:
    // Swaps the list out on the queue, where the handler fills it, so the caller can answer from
    // its own thread. heldCount is not lowered and keeps counting all the requests held so far.
    std::vector<RpcServer::Reply> takeHeld() {
        std::vector<RpcServer::Reply> replies;
        queue.sync([&] { replies.swap(held); });
        return replies;
    }
};

}  // namespace

TEST_F(RpcServerLimitsTest, PartialFramesHoldOnlyTheBytesThatArrived) {
    // Above the 300 peers plus one client used here, so that no connection is closed to make room.
    configure = [](RpcServer::Options& options) { options.maxConnections = 400; };
    startServer({selfExecutable()});
    const size_t peers = 300;
    std::vector<std::unique_ptr<RawConnection>> partial;
    for (size_t i = 0; i < peers; ++i) {
        partial.push_back(std::make_unique<RawConnection>(dir / "test.sock"));
        partial.back()->send(header(RpcFrame::maxPayloadSize) + "{");
    }
    // Each announced 4 MiB and sent one byte: the first read of a payload
    // takes a 4 KiB buffer, nothing near the announced length.
    ASSERT_TRUE(eventually([&] { return server->statistics().bufferedBytes >= peers * 4096; }))
        << server->statistics().bufferedBytes;
    EXPECT_EQ(server->statistics().connections, peers);
    // At most 300 * 8192 bytes, about 2.3 MiB, where reserving the announced lengths would take
    // 1200 MiB.
    EXPECT_LE(server->statistics().bufferedBytes, peers * 8192);

    RpcClient steady(dir / "test.sock", Logger("test", "RpcClient", {log}));
    EXPECT_EQ(echo(steady, 1), (json{{"value", 1}}));

    partial.clear();
    // The one left is the steady client; the partial peers' buffers must have gone with their
    // connections.
    EXPECT_TRUE(eventually([&] { return server->statistics().connections == 1; }));
    EXPECT_EQ(server->statistics().bufferedBytes, 0u);
}

TEST_F(RpcServerLimitsTest, PartialFramesAndIdleConnectionsTimeOut) {
    configure = [](RpcServer::Options& options) {
        // Shorter than the idle limit, so a peer that has begun a frame is cut off by the frame
        // limit and gets its log line.
        options.frameTimeout = 200ms;
        options.idleTimeout = 400ms;
        options.logInterval = 0ms;
    };
    startServer({selfExecutable()});
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The idle case has sent nothing, so it is closed by the idle limit and its null message skips
    // the log check.
    const Case cases[] = {
        {"idle", "", nullptr},
        {"half a header", std::string("\x10\x00", 2), "frame header not received in time"},
        {"header only", header(100), "frame not received in time"},
        {"part of the payload", header(100) + "{\"id\":1,", "frame not received in time"},
    };
    for (const auto& c : cases) {
        log->clear();
        RawConnection raw(dir / "test.sock");
        if (!c.bytes.empty()) raw.send(c.bytes);
        EXPECT_TRUE(raw.closedWithoutData()) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log->contains(LogLevel::error, c.logged)) << c.name;
        }
    }
    // One per case, the unlogged idle close included.
    EXPECT_EQ(server->statistics().timedOut, 4u);
    EXPECT_TRUE(eventually([&] { return server->statistics().connections == 0; }));
}

TEST_F(RpcServerLimitsTest, RepliesThatAreNotReadTimeOut) {
    configure = [](RpcServer::Options& options) { options.frameTimeout = 300ms; };
    startServer({selfExecutable()});
    RawConnection raw(dir / "test.sock");
    // 2 MiB of replies, far more than the socket buffers take, never read.
    const json big = {{"value", std::string(256 * 1024, 'a')}};
    std::string requests;
    // Eight echoes of 256 KiB each make the 2 MiB; nothing here ever receives, so the replies pile
    // up on the server's side.
    for (int id = 1; id <= 8; ++id) requests += requestFrame(id, "echo", big);
    raw.trySend(requests);  // the server may close before it has read them all
    EXPECT_TRUE(eventually([&] { return log->contains(LogLevel::error, "replies not read in time"); }));
    EXPECT_TRUE(eventually([&] { return server->statistics().connections == 0; }));
    // Counted once for the connection, not once for each unread reply.
    EXPECT_EQ(server->statistics().timedOut, 1u);
}

TEST_F(RpcServerLimitsTest, PendingRequestsPauseReadingAndEachGetsItsReply) {
    configure = [](RpcServer::Options& options) { options.maxPendingRequests = 4; };
    startServer({selfExecutable()});
    const int calls = 20;
    std::mutex resultsMutex;
    std::vector<RpcClient::Result> results;  // outlives the client and its callbacks
    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));
    for (int i = 0; i < calls; ++i) {
        client.call("later", {{"n", i}}, [&](RpcClient::Result result) {
            std::lock_guard lock(resultsMutex);
            results.push_back(std::move(result));
        });
    }
    ASSERT_TRUE(eventually([&] { return server->statistics().readPauses >= 1; }));
    // An empty job on the serial queue returns only after the handlers queued before it have run,
    // so the count below is settled.
    queue.sync([] {});
    EXPECT_EQ(heldCount.load(), 4) << "requests were read past the limit";

    // Reading resumes as replies go out, until every request is answered once.
    int answered = 0;
    // Each poll also answers whatever is held, which lets the server read further requests. With
    // at most 4 pending, the 20 calls need at least five rounds.
    ASSERT_TRUE(eventually([&] {
        for (auto& reply : takeHeld()) reply.send({{"answer", answered++}});
        std::lock_guard lock(resultsMutex);
        return results.size() == static_cast<size_t>(calls);
    }));
    EXPECT_EQ(answered, calls);
    for (const auto& result : results) EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(echo(client, 5), (json{{"value", 5}}));
}

TEST_F(RpcServerLimitsTest, AtTheConnectionCapTheLongestIdleMakesRoomElseTheNewcomerIsRefused) {
    configure = [](RpcServer::Options& options) { options.maxConnections = 3; };
    startServer({selfExecutable()});
    auto connect = [&] { return std::make_unique<RpcClient>(dir / "test.sock", Logger("test", "RpcClient", {log})); };
    auto first = connect();
    // The echo proves that the server has taken this connection, and fixes the order of last use:
    // first, then second, then third.
    EXPECT_EQ(echo(*first, 1), (json{{"value", 1}}));
    auto second = connect();
    EXPECT_EQ(echo(*second, 2), (json{{"value", 2}}));
    auto third = connect();
    EXPECT_EQ(echo(*third, 3), (json{{"value", 3}}));

    auto fourth = connect();
    EXPECT_EQ(echo(*fourth, 4), (json{{"value", 4}}));
    EXPECT_TRUE(eventually([&] { return !first->isConnected(); })) << "the longest idle one makes room";
    EXPECT_TRUE(second->isConnected());
    EXPECT_EQ(server->statistics().closedForRoom, 1u);

    // With every connection waiting for a reply, the newcomer is refused.
    for (auto* client : {second.get(), third.get(), fourth.get()}) {
        client->call("later", json::object(), [](RpcClient::Result) {});
    }
    // All three must be pending before the fifth connects; an idle one among them would be closed
    // to make room instead.
    ASSERT_TRUE(eventually([&] { return heldCount.load() == 3; }));
    auto fifth = connect();
    // The refusal appears on the first call, since connecting to a listening Unix socket can
    // succeed before the server accepts.
    EXPECT_THROW(echo(*fifth, 5), RpcError);
    EXPECT_EQ(server->statistics().refusedAtCapacity, 1u);
    EXPECT_LE(server->statistics().connections, 3u);
    for (auto& reply : takeHeld()) reply.send({{"late", true}});
    EXPECT_EQ(echo(*second, 6), (json{{"value", 6}}));
}

TEST_F(RpcServerLimitsTest, RefusedPeerReconnectingWritesABoundedNumberOfLines) {
    startServer({"/bin/sh"});
    for (int i = 0; i < 1000; ++i) {
        RawConnection raw(dir / "test.sock");
        // Waiting for the close makes sure that each attempt was refused before the next begins.
        ASSERT_TRUE(raw.closedWithoutData()) << i;
    }
    size_t lines = 0;
    // Adds 1 for a message containing the text and 0 otherwise.
    for (const auto& message : log->messages()) lines += message.find("Refused Rpc connection") != std::string::npos;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 2u) << "one line per 30 seconds";
    // Of 1000 refusals at most 2 are written, so at least 998 must be counted as held back.
    EXPECT_GE(server->statistics().logLinesHeldBack, 998u);
}

TEST_F(RpcServerLimitsTest, OutOfDescriptorsAcceptingWaitsInsteadOfSpinning) {
    startServer({selfExecutable()});
    // Under the sanitizers a virtual call's first check of a type opens a
    // pipe, which fails without descriptors: the paths the server takes at
    // the limit run once before.
    Logger("test", "warm-up", {std::make_shared<CaptureLogSink>()}).error("warm-up");
    {
        RpcClient warmUp(dir / "test.sock", Logger("test", "RpcClient", {log}));
        EXPECT_EQ(echo(warmUp, 0), (json{{"value", 0}}));
    }
    // The server closes its end of the warm-up connection on its own thread;
    // a descriptor it freed after exhaust() would let the next accept succeed.
    ASSERT_TRUE(eventually([&] { return server->statistics().connections == 0; }));
    ferrow::test::ScopedDescriptorLimit limit;
    limit.exhaust();
    // Frees a single descriptor for the client's socket, leaving none for the server to accept
    // with.
    limit.release(1);
    RpcClient client(dir / "test.sock", Logger("test", "RpcClient", {log}));  // waits in the backlog
    // Results from here on are stored and asserted only after restore(), so a failed check cannot
    // end the test while descriptors are still exhausted.
    const bool failed = eventually([&] { return server->statistics().acceptFailures >= 1; });
    const auto before = server->statistics().acceptFailures;
    std::this_thread::sleep_for(500ms);  // the window in which accept attempts are counted
    // Only the failures within the 500 ms window count. The limit of 10 allows about one attempt
    // per 50 ms, while a loop without a wait would make far more.
    const auto attempts = server->statistics().acceptFailures - before;
    limit.release(2);
    std::optional<json> reply;
    try {
        // Waits until the server accepts the queued connection. A failure leaves the optional
        // empty and is reported after the descriptors are restored.
        reply = echo(client, 9);
    } catch (const RpcError&) {
    }
    limit.restore();

    EXPECT_TRUE(failed);
    EXPECT_LE(attempts, 10u) << "the accept loop spins";
    ASSERT_TRUE(reply) << "the waiting client is served once descriptors come free";
    EXPECT_EQ(*reply, (json{{"value", 9}}));
}
