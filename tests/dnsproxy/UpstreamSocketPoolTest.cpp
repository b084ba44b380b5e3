// The upstream UDP sockets reused across queries: outstanding queries of one
// socket never share an identifier and never take each other's answers, and
// sockets are replaced so that the source port changes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "DnsMessageBuilder.h"
#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "platform/CaptureLogSink.h"
#include "support/DnsTestClient.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Scheduling = platform::IoThreadPool::Scheduling;

// A loopback server that keeps the queries it receives until `batch` of them
// are there (or nothing more comes for a while), then lets the test reply.
class HoldingServer {
public:
    struct Query {
        Bytes bytes;
        sockaddr_in from{};
        uint16_t port() const { return ntohs(from.sin_port); }
        uint16_t id() const { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }
    };
    // The datagrams to send for a batch, each to the source of the query it names.
    using Reply = std::function<std::vector<std::pair<size_t, Bytes>>(const std::vector<Query>& batch)>;

    HoldingServer(size_t batch, Reply reply) : batch_(batch), reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) throw std::runtime_error("bind");
        socklen_t length = sizeof at;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HoldingServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    platform::SocketAddress address() const { return platform::SocketAddress("127.0.0.1", port_); }
    std::vector<Query> all() {
        std::lock_guard lock(mutex_);
        return all_;
    }

private:
    void serve() {
        std::vector<Query> pending;
        Bytes buffer(65536);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            const bool ready = ::poll(&p, 1, 50) > 0;
            if (ready) {
                Query query;
                socklen_t length = sizeof query.from;
                auto n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&query.from),
                                    &length);
                if (n <= 0) continue;
                query.bytes.assign(buffer.begin(), buffer.begin() + n);
                pending.push_back(query);
                std::lock_guard lock(mutex_);
                all_.push_back(query);
            }
            if (pending.empty() || (ready && pending.size() < batch_)) continue;
            for (const auto& [index, bytes] : reply_(pending)) {
                const auto& to = pending[index].from;
                ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            pending.clear();
        }
    }

    size_t batch_;
    Reply reply_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Query> all_;
    std::thread thread_;
};

Bytes answerFor(const Bytes& query, uint8_t last) {
    return test::DnsMessageBuilder::responseTo(query).answer(test::pointerTo12, 1, 60, {10, 0, 0, last}).bytes;
}

std::string nameOf(const Bytes& message) { return DNSMessage::decodeName(message, DNSMessage::headerSize); }

// The answer to one query under another identifier.
Bytes answerUnder(const Bytes& query, uint16_t id) {
    auto bytes = answerFor(query, 200);
    bytes[0] = static_cast<uint8_t>(id >> 8);
    bytes[1] = static_cast<uint8_t>(id);
    return bytes;
}

struct UpstreamSocketPoolTest : ::testing::TestWithParam<Scheduling> {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::IoThreadPool pool{"test.pool", 2, GetParam()};

    // Resolves every query at once and waits for all the answers, by query.
    std::vector<std::optional<Bytes>> resolveAll(NWConnectionDNSResolver& resolver, const std::vector<Bytes>& queries,
                                                 const platform::SocketAddress& server) {
        std::vector<std::promise<std::optional<Bytes>>> promises(queries.size());
        auto list = NWConnectionDNSResolver::prepare({server});
        for (size_t i = 0; i < queries.size(); ++i) {
            resolver.resolve(queries[i], list, [&promises, i](std::optional<Bytes> answer) {
                promises[i].set_value(std::move(answer));
            });
        }
        std::vector<std::optional<Bytes>> answers;
        for (auto& promise : promises) {
            auto future = promise.get_future();
            EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
            answers.push_back(future.get());
        }
        return answers;
    }
};

INSTANTIATE_TEST_SUITE_P(Schedulings, UpstreamSocketPoolTest, ::testing::Values(Scheduling::shared, Scheduling::perThread),
                         [](const auto& info) { return info.param == Scheduling::shared ? "Shared" : "PerThread"; });

// Forty queries in flight at once, their identifiers drawn from a source that
// repeats itself: no two outstanding on one port share an identifier, and each
// query gets its own answer although the server first sends every answer under
// the identifier of another query from that port, then the right ones in reverse.
TEST_P(UpstreamSocketPoolTest, OutstandingQueriesOfASocketNeverTakeEachOthersAnswers) {
    constexpr size_t count = 40;
    HoldingServer server(count, [](const std::vector<HoldingServer::Query>& batch) {
        std::vector<std::pair<size_t, Bytes>> out;
        for (size_t i = 0; i < batch.size(); ++i) {
            for (size_t j = 0; j < batch.size(); ++j) {
                if (j == i || batch[j].port() != batch[i].port()) continue;
                // j's answer under i's identifier: the question gives it away.
                out.emplace_back(i, answerUnder(batch[j].bytes, batch[i].id()));
                break;
            }
        }
        for (size_t i = batch.size(); i-- > 0;) {
            const std::string name = nameOf(batch[i].bytes);
            out.emplace_back(i, answerFor(batch[i].bytes, static_cast<uint8_t>(std::stoi(name.substr(1)))));
        }
        return out;
    });
    // 7, 7, 7, 8, 8, 8, ...: the same identifier comes three times in a row.
    auto draws = std::make_shared<std::atomic<uint32_t>>(0);
    NWConnectionDNSResolver resolver(pool, platform::Logger("test", "NWConnDNS", {sink}),
                                     shared::LoggingLevel::verbose, 5000ms,
                                     [draws] { return static_cast<uint16_t>(7 + draws->fetch_add(1) / 3); });
    std::vector<Bytes> queries;
    for (size_t i = 0; i < count; ++i) queries.push_back(test::makeQuery("q" + std::to_string(i) + ".example", 1, 0x4000 + i));
    auto answers = resolveAll(resolver, queries, server.address());
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(answers[i]);
        EXPECT_EQ(test::countAt(*answers[i], 0), 0x4000 + i) << "the client's identifier";
        EXPECT_EQ(nameOf(*answers[i]), "q" + std::to_string(i) + ".example");
        EXPECT_EQ(answers[i]->back(), i) << "another query's answer";
    }
    std::set<std::pair<uint16_t, uint16_t>> portAndId;
    for (const auto& query : server.all()) {
        EXPECT_TRUE(portAndId.insert({query.port(), query.id()}).second) << "identifier " << query.id() << " twice on port "
                                                                         << query.port();
    }
    EXPECT_EQ(server.all().size(), count);
    EXPECT_TRUE(sink->contains("does not match the query"));
}

// One query after another: each socket carries at most maxQueriesPerSocket of
// them before a new one (with its own source port) takes over.
TEST_P(UpstreamSocketPoolTest, SocketsAreReplacedAfterTheirShareOfQueries) {
    HoldingServer server(1, [](const std::vector<HoldingServer::Query>& batch) {
        return std::vector<std::pair<size_t, Bytes>>{{0, answerFor(batch[0].bytes, 1)}};
    });
    NWConnectionDNSResolver resolver(pool, platform::Logger("test", "NWConnDNS", {sink}));
    // More than each of the sockets could carry (two per server on each of the two contexts).
    const size_t count = 6 * NWConnectionDNSResolver::maxQueriesPerSocket + 10;
    for (size_t i = 0; i < count; ++i) {
        auto answers = resolveAll(resolver, {test::makeQuery("n" + std::to_string(i) + ".example", 1, 99)}, server.address());
        ASSERT_TRUE(answers[0]) << i;
        ASSERT_EQ(test::countAt(*answers[0], 0), 99);
    }
    std::map<uint16_t, size_t> perPort;
    std::set<uint16_t> ids;
    for (const auto& query : server.all()) {
        ++perPort[query.port()];
        ids.insert(query.id());
    }
    EXPECT_GE(perPort.size(), count / NWConnectionDNSResolver::maxQueriesPerSocket);
    for (const auto& [port, queries] : perPort) EXPECT_LE(queries, NWConnectionDNSResolver::maxQueriesPerSocket) << port;
    // Random 16-bit identifiers repeat about five times among this many; a
    // fixed or narrow source repeats far more.
    EXPECT_GE(ids.size(), count * 9 / 10) << "random identifiers";
}

// Queries in flight together through a silent server and a refusing one:
// each fails over on its own deadline or the refusal and completes once.
TEST_P(UpstreamSocketPoolTest, QueriesSharingASocketFailOverEachOnce) {
    test::TestDnsServer silent, answering;
    silent.setMode(test::TestDnsServer::Mode::silent);
    uint16_t closedPort;
    {
        test::TestDnsServer gone;
        closedPort = gone.port();
    }
    const platform::SocketAddress closed("127.0.0.1", closedPort);
    const platform::SocketAddress silentAt("127.0.0.1", silent.port()), answeringAt("127.0.0.1", answering.port());
    NWConnectionDNSResolver resolver(pool, platform::Logger("test", "NWConnDNS", {sink}),
                                     shared::LoggingLevel::verbose, 300ms);
    struct Case {
        const char* label;
        std::vector<platform::SocketAddress> servers;
        bool answered;
    };
    const std::vector<Case> cases = {{"silent, refusing, answering", {silentAt, closed, answeringAt}, true},
                                     {"refusing, silent", {closed, silentAt}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sink->clear();
        constexpr size_t count = 12;
        auto calls = std::make_shared<std::array<std::atomic<int>, count>>();
        std::vector<std::promise<std::optional<Bytes>>> promises(count);
        auto list = NWConnectionDNSResolver::prepare(c.servers);
        for (size_t i = 0; i < count; ++i) {
            resolver.resolve(test::makeQuery("m" + std::to_string(i) + ".example", 1, 0x100 + i), list,
                             [&promises, calls, i](std::optional<Bytes> answer) {
                                 if ((*calls)[i]++ == 0) promises[i].set_value(std::move(answer));
                             });
        }
        for (size_t i = 0; i < count; ++i) {
            auto future = promises[i].get_future();
            ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
            auto answer = future.get();
            EXPECT_EQ(answer.has_value(), c.answered) << i;
            if (answer) {
                EXPECT_EQ(test::countAt(*answer, 0), 0x100 + i);
            }
        }
        std::this_thread::sleep_for(400ms);  // past every deadline: nothing completes twice
        for (size_t i = 0; i < count; ++i) EXPECT_EQ((*calls)[i].load(), 1) << i;
        EXPECT_TRUE(sink->contains("Timeout after 0s for server " + silentAt.toString()));
        EXPECT_TRUE(sink->contains("failed") && sink->contains(closed.toString()));
        if (!c.answered) {
            EXPECT_TRUE(sink->contains("All 2 servers failed"));
        }
    }
}

}  // namespace
}  // namespace ferrow::dnsproxy
