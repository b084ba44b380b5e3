/*
 * Runs the DNS listener on real loopback sockets and checks what clients see over UDP and TCP. The
 * listener hands each message to a handler supplied by the test, which answers at once or keeps a
 * reply object for later. The first tests cover framing, answer order, idle timeouts and stopping;
 * the next group drives the TCP limits and reads tcpStatistics() to see why a connection was
 * paused, closed or refused. The last group uses a pool with one context per thread and checks
 * which thread handles a message. Handlers run on pool threads, so state they share with the test
 * sits behind a mutex or in an atomic.
 */
#include "platform/DnsListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/CaptureLogSink.h"
#include "support/DnsTestClient.h"
#include "support/ScopedDescriptorLimit.h"

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

struct DnsListenerTest : ::testing::Test {
    IoThreadPool pool{"test.listener", 2};
    std::mutex mutex;
    std::vector<DnsListener::Reply> held;
    std::vector<DnsListener::Transport> transports;

    // Port 0 lets the kernel pick a free port, so tests have to read the real one from
    // boundAddresses() after start().
    std::unique_ptr<DnsListener> listen(DnsListener::Handler handler, std::chrono::milliseconds idle = 5000ms) {
        auto listener = std::make_unique<DnsListener>(
            pool, std::vector<SocketAddress>{SocketAddress("127.0.0.1", 0)}, std::move(handler),
            DnsListener::Options{idle}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
        listener->start();
        return listener;
    }

    // Answers each message with itself reversed; "hold" messages wait for the test.
    DnsListener::Handler reverser() {
        return [this](std::vector<uint8_t> message, const DnsListener::Peer& peer, DnsListener::Reply reply) {
            std::lock_guard lock(mutex);
            transports.push_back(peer.transport);
            if (!message.empty() && message[0] == 'h') {
                // The wrapper ignores its argument and sends the original message unreversed, so a
                // test releases a held query with held[i]({}) and expects the same bytes back. The
                // message is captured by value because the handler has long returned by then.
                held.push_back([reply, message](std::vector<uint8_t>) { reply(message); });
                return;
            }
            if (!message.empty() && message[0] == 'n') return reply({});
            std::reverse(message.begin(), message.end());
            reply(std::move(message));
        };
    }
};

TEST_F(DnsListenerTest, UdpDatagramsGetTheirReply) {
    auto listener = listen(reverser());
    auto port = listener->boundAddresses().at(0).port();
    test::UdpClient client(port);
    EXPECT_EQ(client.exchange({1, 2, 3}), (std::vector<uint8_t>{3, 2, 1}));
    // The reverser passes an empty vector to the reply for a message starting with 'n', so the
    // client must run into its timeout.
    EXPECT_FALSE(client.exchange({'n'}, 300ms)) << "an empty answer sends nothing";
    EXPECT_EQ(transports.front(), DnsListener::Transport::udp);
}

TEST_F(DnsListenerTest, TcpAnswersInTheOrderTheyAreReady) {
    auto listener = listen(reverser());
    test::TcpClient client(listener->boundAddresses().at(0).port());
    client.send({'h', 1});
    client.send({'h', 2});
    client.send({'a', 'b'});
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'b', 'a'})) << "not held back by earlier queries";
    for (int i = 0; i < 100 && held.size() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(held.size(), 2u);
    // Releasing the second query before the first shows that answers leave in the order of the
    // replies, not in that of the queries.
    held[1]({});
    held[0]({});
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'h', 2}));
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'h', 1}));
    EXPECT_EQ(transports.back(), DnsListener::Transport::tcp);
}

TEST_F(DnsListenerTest, TcpFramesMaySpanSeveralSegments) {
    auto listener = listen(reverser());
    test::TcpClient client(listener->boundAddresses().at(0).port());
    // The two length bytes arrive in different writes: 0, then 3 with "xy". The last write
    // completes "xyz" and also carries the whole next frame, length 1 and 'q', so the listener
    // must keep both partial input and leftover input.
    client.sendRaw({0});
    std::this_thread::sleep_for(20ms);
    client.sendRaw({3, 'x', 'y'});
    std::this_thread::sleep_for(20ms);
    client.sendRaw({'z', 0, 1, 'q'});
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'z', 'y', 'x'}));
    EXPECT_EQ(client.receive(), (std::vector<uint8_t>{'q'}));
}

TEST_F(DnsListenerTest, IdleConnectionsCloseButNotWithQueriesInFlight) {
    auto listener = listen(reverser(), 200ms);
    test::TcpClient idle(listener->boundAddresses().at(0).port());
    EXPECT_TRUE(idle.closedByPeer(2s));

    test::TcpClient busy(listener->boundAddresses().at(0).port());
    busy.send({'h', 9});
    // 500 ms is more than twice the idle timeout, so only the unanswered query keeps this
    // connection open. Once it is answered the timeout applies again, and the connection closes
    // within the 2 s allowed below.
    EXPECT_FALSE(busy.closedByPeer(500ms));
    for (int i = 0; i < 100 && held.empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(held.size(), 1u);
    held[0]({});
    EXPECT_EQ(busy.receive(), (std::vector<uint8_t>{'h', 9}));
    EXPECT_TRUE(busy.closedByPeer(2s));
}

TEST_F(DnsListenerTest, StopClosesSocketsAndConnections) {
    auto listener = listen(reverser());
    // The port is copied before stop(), because boundAddresses() is empty afterwards.
    auto port = listener->boundAddresses().at(0).port();
    test::TcpClient client(port);
    listener->stop();
    EXPECT_TRUE(client.closedByPeer(2s));
    test::UdpClient udp(port);
    EXPECT_FALSE(udp.exchange({1, 2}, 200ms));
    EXPECT_TRUE(listener->boundAddresses().empty());
}

TEST_F(DnsListenerTest, BindFailureNamesTheAddress) {
    auto first = listen(reverser());
    auto taken = first->boundAddresses().at(0);
    // The address already carries the port the kernel gave the first listener, which is still
    // bound to it, so start() must throw instead of picking another port.
    DnsListener second(pool, {taken}, reverser(), {}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
    try {
        second.start();
        FAIL() << "bound twice";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(taken.toString()), std::string::npos) << error.what();
    }
}

// Waits for a condition with a deadline; true when it came about.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A TCP client with a small receive buffer that writes queries and reads
// answers only when told to.
class LazyTcpClient {
public:
    explicit LazyTcpClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The buffer size is set before connect() because the window scale is settled in the TCP
        // handshake. On Linux a size set this way also turns off the automatic growth of the
        // buffer, so unread answers soon back up into the server.
        int small = 8192;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect failed");
    }
    ~LazyTcpClient() { ::close(fd_); }

    // Queries numbered first .. first+count-1, in one write.
    void sendNumbered(uint16_t first, uint16_t count) {
        std::vector<uint8_t> bytes;
        for (uint16_t n = first; n < first + count; ++n) {
            bytes.insert(bytes.end(), {0, 2, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        }
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The number carried by the next answer, or nothing at the deadline or the end.
    std::optional<uint16_t> readNumbered(std::chrono::milliseconds timeout = 5s) {
        auto header = readExactly(2, timeout);
        if (!header) return std::nullopt;
        // The whole body is read, although only its first two bytes matter, so that the next call
        // starts at a length prefix. A 16384-byte answer has the prefix 0x40, 0x00.
        auto body = readExactly(size_t((*header)[0]) << 8 | (*header)[1], timeout);
        if (!body || body->size() < 2) return std::nullopt;
        return static_cast<uint16_t>((*body)[0] << 8 | (*body)[1]);
    }
    // Reads until the server ends the connection; false at the deadline.
    bool readsToTheEnd(std::chrono::milliseconds timeout) {
        // The deadline covers the whole drain: each wait gets only the time that is left, so a
        // server that keeps sending cannot extend it.
        auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<uint8_t> sink(65536);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            // A receive error, such as a reset, counts as the end just like an orderly close.
            if (::recv(fd_, sink.data(), sink.size(), 0) <= 0) return true;
        }
    }

private:
    // The timeout applies to each wait for data, not to the whole read. After a failure the bytes
    // read so far are lost and the stream is no longer at a frame boundary, so no further answers
    // can be read from this client.
    std::optional<std::vector<uint8_t>> readExactly(size_t size, std::chrono::milliseconds timeout) {
        std::vector<uint8_t> out(size);
        size_t have = 0;
        while (have < size) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
            auto n = ::recv(fd_, out.data() + have, size - have, 0);
            if (n <= 0) return std::nullopt;
            have += static_cast<size_t>(n);
        }
        return out;
    }

    int fd_ = -1;
};

// The handler counts each query it is given and either answers in place or keeps the reply. Large
// answers to tiny queries let a few kilobytes of input fill the server's output queue.
struct DnsListenerLimitsTest : ::testing::Test {
    IoThreadPool pool{"test.limits", 2};
    std::atomic<int> handled{0};
    std::mutex mutex;
    std::vector<DnsListener::Reply> held;

    // Answers each query with 16 KiB that start with the query's two bytes;
    // queries starting with 'h' are held until the test answers them.
    std::unique_ptr<DnsListener> listen(DnsListener::Options options) {
        auto listener = std::make_unique<DnsListener>(
            pool, std::vector<SocketAddress>{SocketAddress("127.0.0.1", 0)},
            DnsListener::InlineHandler([this](DnsListener::Exchange& exchange, std::vector<uint8_t>& answer) {
                ++handled;
                auto message = exchange.message();
                if (!message.empty() && message[0] == 'h') {
                    std::lock_guard lock(mutex);
                    // Returning false tells the listener that no answer is in the buffer; the
                    // reply taken here is then the only way to answer this query.
                    held.push_back(exchange.takeReply());
                    return false;
                }
                answer.assign(16384, 0xAB);
                // Copying the query's first two bytes lets a client tell which query an answer
                // belongs to. The min() covers a message shorter than that.
                std::copy_n(message.begin(), std::min<size_t>(2, message.size()), answer.begin());
                return true;
            }),
            options, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
        listener->start();
        return listener;
    }
    size_t heldCount() {
        std::lock_guard lock(mutex);
        return held.size();
    }
};

TEST_F(DnsListenerLimitsTest, ClientThatDoesNotReadStopsBeingReadAndLosesNothing) {
    DnsListener::Options options;
    auto listener = listen(options);
    LazyTcpClient client(listener->boundAddresses().at(0).port());
    const uint16_t queries = 1000;  // 16 MB of answers, far beyond what the socket buffers hold
    client.sendNumbered(0, queries);
    ASSERT_TRUE(eventually([&] { return listener->tcpStatistics().readPauses >= 1; }))
        << "handled " << handled.load() << " queries with their answers unread";

    auto statistics = listener->tcpStatistics();
    EXPECT_LT(handled.load(), queries);
    EXPECT_LE(statistics.peakQueuedAnswers, options.tcpMaxPendingQueries);
    // The byte cap may be passed by one frame: 16384 bytes of answer and the two length bytes,
    // 16386 in all.
    EXPECT_LE(statistics.peakQueuedBytes, options.tcpMaxQueuedBytes + 16386);
    EXPECT_LE(statistics.queuedBytes, options.tcpMaxQueuedBytes + 16386);

    // Reading resumes as the client reads; every answer arrives, in order.
    for (uint16_t n = 0; n < queries; ++n) ASSERT_EQ(client.readNumbered(), n);
    EXPECT_EQ(handled.load(), queries);
    // The last bytes can reach the client before the server has accounted for its finished write,
    // so the count is waited for.
    EXPECT_TRUE(eventually([&] { return listener->tcpStatistics().queuedAnswers == 0; }));
    EXPECT_EQ(listener->tcpStatistics().stalledClosed, 0u);
}

TEST_F(DnsListenerLimitsTest, ConnectionWhoseAnswersAreNotReadIsClosedAfterTheIdleTimeout) {
    DnsListener::Options options;
    options.tcpIdleTimeout = 300ms;
    auto listener = listen(options);
    LazyTcpClient client(listener->boundAddresses().at(0).port());
    // About 16 MB of answers become due and the client reads none of them, so writing comes to a
    // halt and the 300 ms timeout runs out on a connection that still has output queued.
    client.sendNumbered(0, 1000);
    ASSERT_TRUE(eventually([&] { return listener->tcpStatistics().stalledClosed == 1; }));
    EXPECT_TRUE(client.readsToTheEnd(5s));
    // The client can see the end before the aborted write's handler has run
    // and given back the frame it held.
    EXPECT_TRUE(eventually([&] {
        const auto statistics = listener->tcpStatistics();
        return statistics.connections == 0 && statistics.queuedBytes == 0;
    })) << listener->tcpStatistics().queuedBytes;
}

TEST_F(DnsListenerLimitsTest, TwoThousandIdleConnectionsKeepTheCapAndTheNewestClientIsServed) {
    test::ScopedDescriptorLimit limit;
    // Client and server live in one process, so both ends of a connection use up its descriptors:
    // 2000 client sockets plus the connections the listener keeps. A system that does not allow
    // 2600 skips the test.
    if (!limit.raiseTo(2600)) GTEST_SKIP() << "descriptor limit " << limit.hardLimit() << " is too low";
    DnsListener::Options options;  // the default cap
    auto listener = listen(options);
    const uint16_t port = listener->boundAddresses().at(0).port();
    const size_t total = 2000;
    const size_t cap = options.tcpMaxConnections;
    std::vector<std::unique_ptr<test::TcpClient>> clients;
    for (size_t i = 0; i < total; ++i) clients.push_back(std::make_unique<test::TcpClient>(port));
    // Each connection beyond the cap costs one older idle connection, hence total - cap closures.
    // The test relies on a default cap below 2000, as the subtraction is unsigned.
    ASSERT_TRUE(eventually([&] { return listener->tcpStatistics().closedForRoom == total - cap; }))
        << listener->tcpStatistics().closedForRoom;
    EXPECT_LE(listener->tcpStatistics().peakConnections, cap);
    EXPECT_EQ(listener->tcpStatistics().connections, cap);
    // The oldest went, the newest stay.
    for (size_t i = 0; i < total - cap; ++i) ASSERT_TRUE(clients[i]->closedByPeer(2s)) << i;
    for (size_t i = total - cap; i < total; ++i) ASSERT_FALSE(clients[i]->closedByPeer(0ms)) << i;

    test::TcpClient newcomer(port);
    newcomer.send({0, 7});
    auto answer = newcomer.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[1], 7);
    // clients[0] up to clients[total - cap - 1] went earlier, so this index is now the oldest
    // connection left and the next to make room.
    EXPECT_TRUE(clients[total - cap]->closedByPeer(2s)) << "the oldest remaining one made room";
    EXPECT_EQ(listener->tcpStatistics().refusedAtCapacity, 0u);
}

TEST_F(DnsListenerLimitsTest, BusyConnectionsAreNotClosedForANewcomer) {
    DnsListener::Options options;
    options.tcpMaxConnections = 2;
    auto listener = listen(options);
    const uint16_t port = listener->boundAddresses().at(0).port();
    test::TcpClient first(port), second(port);
    first.send({'h', 1});
    second.send({'h', 2});
    // Both queries must have reached the handler before the third client connects. Until then a
    // connection has nothing in flight and could be closed as idle to make room.
    ASSERT_TRUE(eventually([&] { return heldCount() == 2; }));
    test::TcpClient third(port);
    EXPECT_TRUE(third.closedByPeer(5s));
    EXPECT_EQ(listener->tcpStatistics().refusedAtCapacity, 1u);
    std::vector<DnsListener::Reply> replies;
    {
        std::lock_guard lock(mutex);
        // The replies are moved out so that they are called without the mutex, which the handler
        // also takes when it holds a query.
        replies.swap(held);
    }
    for (auto& reply : replies) reply({'h', 0});
    EXPECT_TRUE(first.receive());
    EXPECT_TRUE(second.receive());
}

TEST_F(DnsListenerLimitsTest, StoppingWhileAnswersAreBeingWrittenIsSafe) {
    // A write that completes after its connection was closed must find the
    // answer it was writing still there, and nothing else to drop.
    for (int round = 0; round < 40; ++round) {
        auto listener = listen(DnsListener::Options{});
        const uint16_t port = listener->boundAddresses().at(0).port();
        std::vector<std::unique_ptr<LazyTcpClient>> clients;
        // Each client asks for 64 answers of 16 KiB, 1 MiB in all, through a small receive buffer,
        // so writes are still under way when the listener stops.
        for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<LazyTcpClient>(port));
        std::atomic<bool> done{false};
        std::vector<std::thread> readers;
        for (auto& client : clients) {
            client->sendNumbered(0, 64);
            // The thread refers to the client's element in the vector, so the vector must not grow
            // any more and the thread must be joined before the round ends.
            readers.emplace_back([&client, &done] {
                while (!done && client->readNumbered(200ms)) {
                }
            });
        }
        // Eight handled queries show that answers are being produced, while most of the 256 may
        // still be outstanding. The counter is set back at the end of the round, or the next round
        // would pass this wait at once.
        ASSERT_TRUE(eventually([&] { return handled.load() >= 8; }));
        listener->stop();
        done = true;
        for (auto& reader : readers) reader.join();
        EXPECT_TRUE(eventually([&] { return listener->tcpStatistics().queuedAnswers == 0; })) << "round " << round;
        handled = 0;
    }
}

TEST_F(DnsListenerLimitsTest, OutOfDescriptorsTheAcceptLoopWaitsAndFreesAnIdleConnection) {
    DnsListener::Options options;
    auto listener = listen(options);
    const uint16_t port = listener->boundAddresses().at(0).port();
    test::UdpClient udp(port);
    // Under the sanitizers a virtual call's first check of a type opens a
    // pipe, which fails without descriptors: every path the server takes at
    // the limit runs once before.
    Logger("test", "warm-up", {std::make_shared<CaptureLogSink>()}).error("warm-up");
    ASSERT_TRUE(udp.exchange({0, 1}));
    {
        test::TcpClient warmUp(port);
        warmUp.send({0, 2});
        ASSERT_TRUE(warmUp.receive());
    }
    // The warm-up connection has to be gone, or the listener could close it to gain a descriptor
    // and the first accept would not fail.
    ASSERT_TRUE(eventually([&] { return listener->tcpStatistics().connections == 0; }));
    test::ScopedDescriptorLimit limit;

    // No descriptor for the server and no idle connection to give one up.
    limit.exhaust();
    // The one descriptor given back goes to the client's own socket. The kernel completes the
    // connection in the backlog, but accept() in the server finds no descriptor left.
    limit.release(1);
    auto waiting = std::make_unique<test::TcpClient>(port);  // queued in the backlog
    const bool failed = eventually([&] { return listener->tcpStatistics().acceptFailures >= 1; });
    const auto before = listener->tcpStatistics().acceptFailures;
    // An accept loop that retried without a pause would fail far more often than the ten times
    // allowed for this half second.
    std::this_thread::sleep_for(500ms);  // the window in which accept attempts are counted
    const auto attempts = listener->tcpStatistics().acceptFailures - before;
    // UDP needs no new descriptor for a query, so it must go on answering while accepting is
    // stuck. From here to restore() results are only collected; the checks follow once descriptors
    // are available again.
    auto udpAnswer = udp.exchange({0, 3});

    // A descriptor comes free: the waiting client is served.
    limit.release(1);
    waiting->send({0, 4});
    auto waitingAnswer = waiting->receive(5s);

    // Out of descriptors again with an idle connection: it is closed to make room.
    limit.takeAll();
    // The newcomer's socket takes this descriptor, so the server can accept it only by closing the
    // first client, which is idle now that it has its answer.
    limit.release(1);
    test::TcpClient newcomer(port);
    const bool idleClosed = waiting->closedByPeer(5s);
    newcomer.send({0, 5});
    auto newcomerAnswer = newcomer.receive(5s);
    limit.restore();

    ASSERT_TRUE(failed);
    EXPECT_LE(attempts, 10u) << "the accept loop spins";
    ASSERT_TRUE(udpAnswer) << "UDP still answers";
    EXPECT_EQ((*udpAnswer)[1], 3);
    ASSERT_TRUE(waitingAnswer);
    EXPECT_EQ((*waitingAnswer)[1], 4);
    EXPECT_TRUE(idleClosed);
    EXPECT_TRUE(eventually([&] { return listener->tcpStatistics().closedForRoom == 1; }));
    ASSERT_TRUE(newcomerAnswer);
    EXPECT_EQ((*newcomerAnswer)[1], 5);
}

TEST(SocketAddressTest, ParsesAddressAndPortForms) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // A text without a port gets the default 53, and IPv6 addresses come out in their short form.
    // Port 0, ports above 65535, a signed port, brackets around IPv4, a missing colon after the
    // bracket and host names are all rejected.
    std::vector<Case> cases = {{"127.0.0.1:53", "127.0.0.1:53"},
                               {"[::1]:5353", "[::1]:5353"},
                               {"[0:0::1]:1", "[::1]:1"},
                               {"10.1.2.3", "10.1.2.3:53"},
                               {"::1", "[::1]:53"},
                               {"127.0.0.1:0", std::nullopt},
                               {"127.0.0.1:65536", std::nullopt},
                               {"127.0.0.1:+5", std::nullopt},
                               {"[127.0.0.1]:53", std::nullopt},
                               {"localhost:53", std::nullopt},
                               {"[::1]53", std::nullopt},
                               {"", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = SocketAddress::parse(c.text, 53);
        EXPECT_EQ(parsed ? std::optional(parsed->toString()) : std::nullopt, c.expected);
    }
    EXPECT_TRUE(SocketAddress("127.8.9.1", 1).isLoopback());
    EXPECT_TRUE(SocketAddress("::1", 1).isLoopback());
    EXPECT_FALSE(SocketAddress("10.0.0.1", 1).isLoopback());
}

}  // namespace
}  // namespace ferrow::platform

namespace ferrow::platform {
namespace {

// On a pool with a context per thread: answers given at once, later on the
// receiving thread and later from elsewhere all reach the client that asked.
TEST(DnsListenerPerThreadTest, AnswersNowAndLaterReachTheirClients) {
    // With a context per thread the port is served by two sockets, and a reply may be called on
    // the receiving thread or on a foreign one. The three message kinds take these paths: 'i'
    // answers in place, 'o' through a posted task and 'e' from the test's thread.
    IoThreadPool pool{"test.listener", 2, IoThreadPool::Scheduling::perThread};
    std::mutex mutex;
    std::vector<std::pair<std::vector<uint8_t>, DnsListener::Reply>> elsewhere;
    std::atomic<int> ownThread{0};
    DnsListener listener(
        pool, {SocketAddress("127.0.0.1", 0)},
        DnsListener::InlineHandler([&](DnsListener::Exchange& exchange, std::vector<uint8_t>& answer) {
            auto message = exchange.message();
            std::vector<uint8_t> echo(message.begin(), message.end());
            if (echo[0] == 'i') {  // now
                answer = echo;
                return true;
            }
            auto reply = exchange.takeReply();
            if (echo[0] == 'o') {  // later, on this thread
                if (pool.currentIndex() < pool.contextCount()) ++ownThread;
                // post() never runs the task inside the call, so this reply comes after the
                // handler has returned false. Reply and message are copied into the task, since
                // the exchange belongs to the handler's call.
                boost::asio::post(pool.context(), [reply, echo] { reply(echo); });
            } else {  // later, from the test's thread
                std::lock_guard lock(mutex);
                elsewhere.emplace_back(echo, reply);
            }
            return false;
        }),
        DnsListener::Options{}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
    listener.start();
    const auto port = listener.boundAddresses().at(0).port();

    // Several clients, so that both sockets of the port receive.
    constexpr int clients = 8, perClient = 30;
    std::vector<std::unique_ptr<test::UdpClient>> sockets;
    for (int c = 0; c < clients; ++c) sockets.push_back(std::make_unique<test::UdpClient>(port));
    const char kinds[] = {'i', 'o', 'e'};
    for (int n = 0; n < perClient; ++n) {
        for (int c = 0; c < clients; ++c) {
            // Kind, client and sequence number make each of the 240 datagrams unique, so a lost,
            // doubled or misdirected answer shows up. Each kind is sent 8 * 30 / 3 = 80 times.
            sockets[c]->send({static_cast<uint8_t>(kinds[n % 3]), static_cast<uint8_t>(c), static_cast<uint8_t>(n)});
        }
    }
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard lock(mutex);
            if (elsewhere.size() == clients * perClient / 3) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(mutex);
        // The 'e' replies are called only after all 80 have been collected, long after their
        // handlers returned.
        ASSERT_EQ(elsewhere.size(), size_t(clients * perClient / 3));
        for (auto& [message, reply] : elsewhere) reply(message);
    }
    for (int c = 0; c < clients; ++c) {
        std::set<std::string> got;  // strings: GCC 12 misreads byte-vector comparisons at -O3
        for (int n = 0; n < perClient; ++n) {
            auto answer = sockets[c]->receive(3s);
            ASSERT_TRUE(answer) << "client " << c << " got " << got.size();
            EXPECT_EQ((*answer)[1], c) << "another client's answer";
            // Answers of the three kinds may arrive in any order, so they go into a set; 30
            // different entries mean that none was lost or repeated.
            got.insert(std::string(answer->begin(), answer->end()));
        }
        EXPECT_EQ(got.size(), size_t(perClient));
    }
    EXPECT_EQ(ownThread.load(), clients * perClient / 3);
    listener.stop();
}

// A reply called while the handler is still at work on the next message (as
// when a query is refused at once, or another one's answer completes inside
// it): both answers go out, each as given.
TEST(DnsListenerPerThreadTest, ReplyCalledInsideTheHandlerKeepsBothAnswers) {
    // A single thread handles the messages one after the other, so held needs no lock; the test's
    // own thread does not touch it while the listener runs.
    IoThreadPool pool{"test.listener", 1, IoThreadPool::Scheduling::perThread};
    DnsListener::Reply held;
    DnsListener listener(
        pool, {SocketAddress("127.0.0.1", 0)},
        DnsListener::InlineHandler([&](DnsListener::Exchange& exchange, std::vector<uint8_t>& answer) {
            auto message = exchange.message();
            if (message[0] == 'p') {  // held until the next message
                held = exchange.takeReply();
                return false;
            }
            if (held) {
                // The earlier reply is completed while this call still owes an answer of its own.
                // If both shared one buffer or one destination slot, "pans" or the echo below
                // would overwrite the other.
                held({'p', 'a', 'n', 's'});
                held = nullptr;
            }
            answer.assign(message.begin(), message.end());
            answer.push_back('!');
            return true;
        }),
        DnsListener::Options{}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
    listener.start();
    test::UdpClient client(listener.boundAddresses().at(0).port());
    std::multiset<std::string> got;
    for (uint8_t round = 0; round < 20; ++round) {
        client.send({'p', round});
        client.send({'q', round});
        // Both answers are awaited before the next round, so a 'p' always finds held empty. Their
        // order is left open.
        for (int i = 0; i < 2; ++i) {
            auto answer = client.receive(3s);
            ASSERT_TRUE(answer) << int(round);
            got.insert(std::string(answer->begin(), answer->end()));
        }
    }
    EXPECT_EQ(got.count("pans"), 20u);
    // The braces build a string of exactly three characters, so round 0 keeps its zero byte and
    // still matches.
    for (uint8_t round = 0; round < 20; ++round) EXPECT_EQ(got.count(std::string{'q', char(round), '!'}), 1u) << int(round);
    listener.stop();
}

// Connections are dealt out to the threads; each answers its own queries.
TEST(DnsListenerPerThreadTest, TcpConnectionsAnswerOnEveryThread) {
    IoThreadPool pool{"test.listener", 2, IoThreadPool::Scheduling::perThread};
    std::mutex mutex;
    std::set<size_t> threads;
    DnsListener listener(
        pool, {SocketAddress("127.0.0.1", 0)},
        DnsListener::Handler([&](std::vector<uint8_t> message, const DnsListener::Peer&, DnsListener::Reply reply) {
            {
                std::lock_guard lock(mutex);
                threads.insert(pool.currentIndex());
            }
            std::reverse(message.begin(), message.end());
            reply(std::move(message));
        }),
        DnsListener::Options{}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
    listener.start();
    // Four connections are opened one after another, and together they must have reached both
    // threads. The last byte differs for each, so an answer meant for another connection would be
    // noticed.
    for (int c = 0; c < 4; ++c) {
        test::TcpClient client(listener.boundAddresses().at(0).port());
        client.send({1, 2, static_cast<uint8_t>(c)});
        EXPECT_EQ(client.receive(), (std::vector<uint8_t>{static_cast<uint8_t>(c), 2, 1}));
    }
    EXPECT_EQ(threads, (std::set<size_t>{0, 1}));
    listener.stop();
}

// A datagram goes to the thread of the socket numbered after the CPU it was
// sent on, whatever its sender's port: one client moved from an even CPU to
// an odd one reaches both threads, and a CPU's datagrams stay with one.
TEST(DnsListenerPerThreadTest, DatagramsAreSpreadByTheCpuTheyWereSentOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpus[2] = {-1, -1};  // an even and an odd one
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        // Keeps the lowest even and the lowest odd CPU this process may run on; a mask of 0, 2 and
        // 3 gives 0 and 3.
        if (CPU_ISSET(cpu, &allowed) && cpus[cpu % 2] < 0) cpus[cpu % 2] = cpu;
    }
    if (cpus[0] < 0 || cpus[1] < 0) GTEST_SKIP() << "needs an even and an odd CPU";

    IoThreadPool pool{"test.listener", 2, IoThreadPool::Scheduling::perThread};
    std::mutex mutex;
    std::map<int, std::set<size_t>> threadsBySender;
    DnsListener listener(
        pool, {SocketAddress("127.0.0.1", 0)},
        DnsListener::InlineHandler([&](DnsListener::Exchange& exchange, std::vector<uint8_t>& answer) {
            auto message = exchange.message();
            {
                std::lock_guard lock(mutex);
                threadsBySender[message[0]].insert(pool.currentIndex());
            }
            answer.assign(message.begin(), message.end());
            return true;
        }),
        DnsListener::Options{}, Logger("test", "listener", {std::make_shared<CaptureLogSink>()}));
    listener.start();
    test::UdpClient client(listener.boundAddresses().at(0).port());

    for (int round = 0; round < 2; ++round) {
        for (int cpu : cpus) {
            // The affinity is set on a thread of its own, as sched_setaffinity with 0 changes only
            // the calling thread. The test's thread keeps its full mask, and the same client
            // socket, and so the same source port, is used from both CPUs.
            std::thread sender([&] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
                for (int n = 0; n < 10; ++n) {
                    client.send({static_cast<uint8_t>(cpu), static_cast<uint8_t>(n)});
                    // Waiting for each answer keeps one datagram in flight at a time. The second
                    // round returns to each CPU after the other one was used, so a choice that
                    // merely alternated or stuck to the first thread would fail.
                    ASSERT_TRUE(client.receive(10s)) << "CPU " << cpu << ", datagram " << n;
                }
            });
            sender.join();
        }
    }
    listener.stop();
    std::lock_guard lock(mutex);
    for (int cpu : cpus) {
        // With two sockets the thread is the CPU number modulo 2: CPU 0 must have reached thread 0
        // only, and CPU 3 thread 1 only.
        EXPECT_EQ(threadsBySender[cpu], std::set<size_t>{size_t(cpu % 2)}) << "sent on CPU " << cpu;
    }
}

}  // namespace
}  // namespace ferrow::platform
