/*
 * Drives the query pipeline with raw DNS messages and checks the replies, the recorded events and
 * the number of queries that reach two loopback servers. One server stands for the chosen upstream
 * and the other for the system resolver, and they hold different addresses for the same name, so a
 * reply shows which path it took. Blocked names are answered locally, other names come from the
 * cache or the upstream, and the system resolver takes over while the breaker is open. The last
 * test leaves the pipeline out and checks how resolv.conf becomes a server list.
 */
#include "dnsproxy/QueryPipeline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/PlainDNSUpstream.h"
#include "dnsproxy/ResolvConfUpstream.h"
#include "platform/CaptureLogSink.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;
using shared::BlockCheckResult;
using shared::BlockResponseType;
using shared::BlockResult;
using test::makeQuery;
using test::rcodeOf;
using test::TestDnsServer;
using Bytes = std::vector<uint8_t>;

// Keeps what the pipeline reports, for the assertions.
struct RecordingRecorder : QueryRecorder {
    // Guards both events and ttls, because reports may arrive on pool threads while the test
    // thread reads.
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    void recordBlocked(const std::string& d, const std::vector<std::string>& c) override {
        add("blocked " + d + (c.empty() ? "" : " " + c.front()));
    }
    void recordAllowed(const std::string& d, bool fromCache) override {
        add(std::string(fromCache ? "cached " : "allowed ") + d);
    }
    void recordFailed(const std::string& d) override { add("failed " + d); }
    void recordAddresses(const std::string& d, const std::vector<std::string>& a,
                         const std::vector<uint32_t>& t) override {
        // The list must not be empty, since front() is taken unconditionally. add() locks and
        // releases the mutex itself, so the second lock comes after it: std::mutex is not
        // recursive, and holding it across add() would deadlock.
        add("addresses " + d + " " + a.front());
        std::lock_guard lock(mutex);
        ttls.push_back(t);
    }
    std::vector<std::vector<uint32_t>> ttls;  // of each recordAddresses
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // Leaves an empty list behind, so a later take() sees just what was reported since this
        // one.
        return std::exchange(events, {});
    }
};

// Member order matters here. The servers come before the upstream objects that need their ports,
// and the pipeline comes last, so it is destroyed before the cache, breaker, recorder and
// upstreams it was given.
struct QueryPipelineTest : ::testing::Test {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::Logger log{"test", "PROXY", {sink}};
    platform::IoThreadPool pool{"test.pipeline", 2};
    test::TempDir dir;
    TestDnsServer upstream;
    TestDnsServer systemServer;
    // Short, so that silent upstreams fail fast; suites with slow upstreams raise it.
    static inline std::chrono::milliseconds resolverTimeout = 300ms;
    NWConnectionDNSResolver resolver{pool, log, shared::LoggingLevel::verbose, resolverTimeout};
    // Reads the port of a server that is already constructed, so upstream has to stay declared
    // above this member.
    PlainDNSUpstream primary{resolver, {platform::SocketAddress("127.0.0.1", upstream.port())}};
    ResolvConfUpstream system{resolver, dir / "resolv.conf", {platform::SocketAddress("127.0.0.1", upstream.port())},
                              log, systemServer.port()};
    // The cache's time runs this far ahead of the system clock.
    std::atomic<int64_t> cacheAheadSeconds{0};
    // The injected clock lets a test age entries without sleeping. The offset is atomic because
    // lookups may run on another thread than the one that sets it.
    DNSResponseCache cache{DNSResponseCache::defaultMaxEntries,
                           [this] { return std::chrono::system_clock::now() + std::chrono::seconds(cacheAheadSeconds.load()); }};
    CircuitBreaker breaker{log};
    RecordingRecorder recorder;
    std::atomic<int> blockedPosts{0};
    std::set<std::string> blocklist = {"blocked.example", "ads.example"};
    std::unique_ptr<QueryPipeline> pipeline;

    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the first query.
        std::ofstream(dir / "resolv.conf") << "# test\nnameserver 127.0.0.1\n";
        upstream.addA("allowed.example", {192, 0, 2, 10}, 3600);
        // A TTL of 60 lies below the cap of 300 and passes unchanged, whereas the 3600 of
        // allowed.example is cut.
        upstream.addA("short.example", {192, 0, 2, 11}, 60);
        systemServer.addA("allowed.example", {198, 51, 100, 1}, 60);
        // Forty A records take at least 16 bytes apiece, 640 bytes in all, which is more than the
        // 512 a plain UDP client accepts. The last octet differs so that the records are distinct.
        for (uint8_t i = 0; i < 40; ++i) upstream.addA("big.example", {192, 0, 2, i}, 60);
        makePipeline(QueryPipeline::defaultMaxInFlight);
    }

    // Builds a new pipeline around the existing cache, breaker and recorder, whose contents carry
    // over. The block response goes back to zeroIP with TTL 0, so a test that wants another one
    // sets it after this call.
    void makePipeline(size_t maxInFlight) {
        pipeline = std::make_unique<QueryPipeline>(
            [this](const std::string& domain) {
                BlockCheckResult result;
                // Compares in lower case, so that a query for Blocked.Example finds the entry
                // blocked.example.
                if (blocklist.contains(test::TestDnsServer::lower(domain))) {
                    result.outcome = BlockResult::blockedByList;
                    result.categories = {"adsTrackersPro"};
                }
                return result;
            },
            cache, breaker, recorder, log, [this] { ++blockedPosts; }, maxInFlight);
        // With this setup primary answers normally, and system is the bypass used while the
        // breaker is open.
        pipeline->setResolvers({DNSProtocolType::system, nullptr, nullptr, &primary, &system});
        setBlockResponse(BlockResponseType::zeroIP, 0);
    }

    void setBlockResponse(BlockResponseType type, uint32_t ttl) {
        shared::BlocklistConfig config;
        config.blockResponseType = type;
        config.blockedResponseTTL = ttl;
        // The cap applies to allowed answers: an upstream TTL of 3600 is kept as 300.
        config.maxAllowedResponseTTL = 300;
        pipeline->setBlocklistConfig(config);
    }

    // Sends a query without waiting, so that a test can have several under way. The promise and
    // the counter are shared with the callback because it may run after this function has
    // returned. The counter reports a second reply as a test failure before set_value would throw.
    std::future<Bytes> start(const Bytes& query, QueryPipeline::Transport transport = QueryPipeline::Transport::udp) {
        auto promise = std::make_shared<std::promise<Bytes>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        pipeline->handleQuery(query, transport, "127.0.0.1:5555", [promise, calls](Bytes answer) {
            EXPECT_EQ(calls->fetch_add(1), 0) << "one reply per query";
            promise->set_value(std::move(answer));
        });
        return promise->get_future();
    }

    // Sends a query and waits for its reply. A packet that deserves no answer still completes,
    // with empty bytes, so tests can tell silence from a lost callback. Ten seconds is far beyond
    // the resolver's time-out.
    Bytes ask(const Bytes& query, QueryPipeline::Transport transport = QueryPipeline::Transport::udp) {
        auto future = start(query, transport);
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }
};

TEST_F(QueryPipelineTest, BlockedNamesAreAnsweredLocallyByTheConfiguredResponse) {
    struct Case {
        BlockResponseType type;
        uint16_t qtype;
        uint16_t rcode;
        uint16_t answers;
    };
    // Types 1 and 28 (A and AAAA) get one all-zero address under zeroIP. Types 15 and 65 (MX and
    // HTTPS) have no address to zero, so they get rcode 0 with no records. The other two responses
    // show as rcode 3 (NXDOMAIN) and rcode 5 (REFUSED).
    std::vector<Case> cases = {{BlockResponseType::zeroIP, 1, 0, 1},   {BlockResponseType::zeroIP, 28, 0, 1},
                               {BlockResponseType::zeroIP, 15, 0, 0},  {BlockResponseType::zeroIP, 65, 0, 0},
                               {BlockResponseType::nxdomain, 1, 3, 0}, {BlockResponseType::refused, 28, 5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qtype);
        setBlockResponse(c.type, 77);
        auto answer = ask(makeQuery("Blocked.Example", c.qtype, 0x0A0B));
        // The identifier 0x0A0B travels high byte first, so byte 0 of the reply must be 0x0A.
        EXPECT_EQ(answer[0], 0x0A);
        EXPECT_EQ(rcodeOf(answer), c.rcode);
        // Offset 6 of the DNS header holds the answer count.
        EXPECT_EQ(test::countAt(answer, 6), c.answers);
        if (c.answers) {
            EXPECT_EQ(DNSMessage::extractAnswers(answer).ttls.at(0), 77u);
        }
    }
    EXPECT_EQ(upstream.received(), 0u);
    EXPECT_EQ(recorder.take().front(), "blocked blocked.example adsTrackersPro") << "recorded lower-cased";
    // Six blocked queries in quick succession lead to a single post.
    EXPECT_EQ(blockedPosts.load(), 1) << "domainBlocked at most once a second";
}

TEST_F(QueryPipelineTest, AllowedNamesGoUpstreamOnceThenComeFromTheCache) {
    auto first = ask(makeQuery("allowed.example", 1, 0x0101));
    EXPECT_EQ(rcodeOf(first), 0);
    auto walk = DNSMessage::extractAnswers(first);
    EXPECT_EQ(walk.addresses, (std::vector<std::string>{"192.0.2.10"}));
    EXPECT_EQ(walk.ttls, (std::vector<uint32_t>{0})) << "clients get TTL 0";
    EXPECT_EQ(upstream.received(), 1u);

    // Another spelling and another identifier must still hit the same entry, so the upstream count
    // stays at 1. The reply then has to carry this query's identifier, 0x0202, and not the stored
    // 0x0101.
    auto second = ask(makeQuery("ALLOWED.example", 1, 0x0202));
    EXPECT_EQ(upstream.received(), 1u);
    EXPECT_EQ(second[0], 0x02);
    EXPECT_EQ(second[1], 0x02);
    EXPECT_TRUE(DNSMessage::answersQuery(makeQuery("ALLOWED.example", 1, 0x0202), second));
    // The header takes 12 bytes and byte 12 is the length of the first label, so byte 13 is the
    // name's first letter.
    EXPECT_EQ(second[13], 'A') << "the asker's own spelling";
    EXPECT_EQ(DNSMessage::extractAnswers(second).ttls, (std::vector<uint32_t>{0}));

    // The cache keeps the capped TTL: 300 s, not the upstream's 3600 s.
    auto stored = cache.get("allowed.example", 1, 1);
    ASSERT_TRUE(stored);
    EXPECT_EQ(DNSMessage::extractAnswers(*stored).ttls, (std::vector<uint32_t>{300}));

    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"allowed allowed.example", "addresses allowed.example 192.0.2.10",
                                                         "cached allowed.example",
                                                         "addresses allowed.example 192.0.2.10"}));
    // The last argument is the query class. Class 3 instead of 1 misses the cached entry, although
    // name and type are the same, and goes upstream.
    ask(makeQuery("allowed.example", 1, 0x0303, std::nullopt, 3));
    EXPECT_EQ(upstream.received(), 2u) << "another class is another question";
}

// The DNS-to-IP map learns a cached answer's addresses for the time its
// entry has left, so that a hit adds nothing to what the answer recorded.
TEST_F(QueryPipelineTest, ACachedAnswerRecordsItsAddressesForTheTimeItHasLeft) {
    ask(makeQuery("short.example", 1, 0x0404));
    // The entry lives 60 s and the cache's clock now runs 45 s ahead, which leaves 15 s.
    cacheAheadSeconds = 45;
    ask(makeQuery("short.example", 1, 0x0505));
    EXPECT_EQ(upstream.received(), 1u);
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.ttls.size(), 2u);
    // The recorder gets the real TTL of 60, although the client's copy of the answer says 0.
    EXPECT_EQ(recorder.ttls[0], std::vector<uint32_t>{60});
    ASSERT_EQ(recorder.ttls[1].size(), 1u);
    // 14 is accepted as well as 15, since the clock may pass a second boundary between the two
    // queries.
    EXPECT_GE(recorder.ttls[1][0], 14u);
    EXPECT_LE(recorder.ttls[1][0], 15u);
}

TEST_F(QueryPipelineTest, MalformedAndResponsePackets) {
    // Five bytes are too few for the 12-byte header but do contain the identifier, so an error
    // reply can be addressed. In it, 0x81 is the response bit plus the query's recursion-desired
    // bit, and the next 0x81 is recursion-available plus rcode 1 (format error).
    auto formErr = ask(Bytes{0xAA, 0xBB, 0x01, 0x00, 0x00});
    EXPECT_EQ(formErr, (Bytes{0xAA, 0xBB, 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}));
    // One byte does not even hold the 16-bit identifier, so there is nothing a reply could be
    // matched by.
    EXPECT_TRUE(ask(Bytes{0x01}).empty());
    auto response = makeQuery("allowed.example", 1);
    // Sets the top bit of the flags, which marks a message as a response. Answering those could
    // make two servers reply to each other endlessly.
    response[2] |= 0x80;
    EXPECT_TRUE(ask(response).empty()) << "a response is never answered";
    // A single label of length 3 that contains a dot. Written as text it would look the same as
    // the two labels a and b, so it is refused with rcode 1 instead of being looked up.
    auto dotted = Bytes{0x12, 0x34, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'a', '.', 'b', 0, 0, 1, 0, 1};
    EXPECT_EQ(rcodeOf(ask(dotted)), 1);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(upstream.received(), 0u);
    // All four packets are counted, including the two that got no answer, although none was
    // recorded.
    EXPECT_EQ(pipeline->queryCount(), 4u);
}

TEST_F(QueryPipelineTest, LargeAnswersAreTruncatedForUdpClients) {
    auto udp = ask(makeQuery("big.example", 1));
    // Bit 0x02 of byte 2 is the truncation flag, which tells the client to ask again over TCP. The
    // records are dropped altogether, not cut to fit.
    EXPECT_TRUE(udp[2] & 0x02);
    EXPECT_EQ(test::countAt(udp, 6), 0);
    EXPECT_LE(udp.size(), 512u);

    // The fourth argument announces a 4096-byte EDNS buffer, so the same answer now fits. It also
    // shows that truncation for the earlier client does not affect what later ones receive.
    auto edns = ask(makeQuery("big.example", 1, 7, 4096));
    EXPECT_FALSE(edns[2] & 0x02);
    EXPECT_EQ(DNSMessage::extractAnswers(edns).addresses.size(), 40u);

    // This query announces no buffer size; the 512-byte limit does not apply to TCP.
    auto tcp = ask(makeQuery("big.example", 1), QueryPipeline::Transport::tcp);
    EXPECT_FALSE(tcp[2] & 0x02);
    EXPECT_EQ(DNSMessage::extractAnswers(tcp).addresses.size(), 40u);
}

TEST_F(QueryPipelineTest, AnswersThatDoNotMatchTheQueryAreFailures) {
    // The server replies, but to another question. Such a reply must end as rcode 2 (server
    // failure), stay out of the cache and be recorded as failed, or a stray packet could poison
    // later lookups.
    upstream.setMode(TestDnsServer::Mode::wrongQuestion);
    EXPECT_EQ(rcodeOf(ask(makeQuery("allowed.example", 1))), 2);
    EXPECT_FALSE(cache.get("allowed.example", 1, 1));
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"failed allowed.example"}));
}

// Upstream answers take 250 ms here; a generous time-out keeps a loaded
// machine from turning them into failures.
struct QueryPipelineSlowUpstreamTest : QueryPipelineTest {
    // Runs before the first fixture of the suite is built, which is what lets the resolver member
    // pick up the longer time-out. The value is static, so the tear-down restores it for suites
    // that follow in the same process.
    static void SetUpTestSuite() { resolverTimeout = 5000ms; }
    static void TearDownTestSuite() { resolverTimeout = 300ms; }
};

TEST_F(QueryPipelineSlowUpstreamTest, QueriesBeyondTheInFlightBoundGetServerFailure) {
    makePipeline(2);
    upstream.setDelay(250ms);
    // These two occupy both places for the 250 ms the upstream takes, so the third query finds
    // none free.
    auto a = start(makeQuery("allowed.example", 1, 1));
    auto b = start(makeQuery("short.example", 1, 2));
    auto c = ask(makeQuery("allowed.example", 28, 3));
    EXPECT_EQ(rcodeOf(c), 2);
    EXPECT_EQ(rcodeOf(a.get()), 0);
    EXPECT_EQ(rcodeOf(b.get()), 0);
    EXPECT_EQ(pipeline->inFlight(), 0u);
    EXPECT_EQ(breaker.consecutiveFailures(), 0) << "local overload is no upstream failure";
    // The name has no AAAA record, and an empty answer still has rcode 0. What matters is that the
    // finished queries gave their places back.
    EXPECT_EQ(rcodeOf(ask(makeQuery("allowed.example", 28, 4))), 0) << "free again";
    // Two held queries and the last one make three; the refused query never reached the server.
    EXPECT_EQ(upstream.received(), 3u);
}

TEST_F(QueryPipelineTest, OpenBreakerKeepsFilteringAndSkipsTheFailingUpstream) {
    upstream.stop();
    // Five failures in a row open the breaker. The names differ so that each query is a fresh
    // lookup.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rcodeOf(ask(makeQuery("fail" + std::to_string(i) + ".example", 1))), 2);
    }
    ASSERT_TRUE(breaker.isCircuitBreakerOpen());
    // The upstream works again on its old port, so the zero count below means the pipeline avoids
    // it and not that it is unreachable.
    upstream.start(upstream.port());

    auto blocked = ask(makeQuery("ads.example", 1));
    EXPECT_EQ(DNSMessage::extractAnswers(blocked).addresses, (std::vector<std::string>{"0.0.0.0"}));
    auto viaSystem = ask(makeQuery("allowed.example", 1));
    EXPECT_EQ(DNSMessage::extractAnswers(viaSystem).addresses, (std::vector<std::string>{"198.51.100.1"}));
    EXPECT_EQ(upstream.received(), 0u);
    // A count of one also shows that neither the five failures nor the blocked name were passed on
    // to the system resolver.
    EXPECT_EQ(systemServer.received(), 1u);
    EXPECT_TRUE(breaker.isCircuitBreakerOpen()) << "system answers do not close the breaker";
    EXPECT_TRUE(sink->contains("Circuit breaker OPEN - sending allowed.example to the system resolver"));
}

TEST_F(QueryPipelineTest, OpenBreakerProbesTheUpstreamAndClosesOnceItAnswers) {
    pipeline->enableDeadline(pool, 300ms);
    breaker.setProbeInterval(100ms);
    // A silent server still receives and counts queries, unlike the stopped one in the previous
    // test, so probes become visible.
    upstream.setMode(TestDnsServer::Mode::silent);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rcodeOf(ask(makeQuery("fail" + std::to_string(i) + ".example", 1))), 2);
    }
    ASSERT_TRUE(breaker.isCircuitBreakerOpen());
    // Taken after the opening, so that the later difference leaves out the client queries that
    // failed before it.
    const size_t atOpening = upstream.received();

    // Clients keep getting the system's answers; the upstream sees probes of the root's servers only.
    const auto until = std::chrono::steady_clock::now() + 1s;
    int asked = 0;
    while (std::chrono::steady_clock::now() < until) {
        auto viaSystem = ask(makeQuery("allowed.example", 1, uint16_t(asked++)));
        EXPECT_EQ(DNSMessage::extractAnswers(viaSystem).addresses, (std::vector<std::string>{"198.51.100.1"}));
        // Without this the second round would be a cache hit and would no longer show where
        // queries go.
        cache.clear();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(upstream.receivedFor("allowed.example"), 0u);
    EXPECT_GE(upstream.receivedFor(""), 1u) << "probed";
    EXPECT_EQ(upstream.received() - atOpening, upstream.receivedFor(""));
    // Probes of 300 ms that never overlap fit about four times into the second. One every 100 ms
    // regardless of the last would make about ten.
    EXPECT_LE(upstream.receivedFor(""), 6u) << "one probe at a time, each one a deadline long";
    EXPECT_EQ(systemServer.receivedFor(""), 0u) << "the bypass is not probed";

    upstream.setMode(TestDnsServer::Mode::answer);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // Waits for the state to change instead of sleeping a fixed time; the limit ends the loop if
    // the breaker never closes.
    while (breaker.isCircuitBreakerOpen() && std::chrono::steady_clock::now() < limit) {
        ask(makeQuery("short.example", 1));  // probes ride on client traffic
        cache.clear();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(breaker.isCircuitBreakerOpen());
    EXPECT_TRUE(sink->contains(platform::LogLevel::warning, "CLOSED - the upstream answered a probe"));
    auto again = ask(makeQuery("allowed.example", 1));
    // This is the first server's address, so client queries are back on the chosen upstream.
    EXPECT_EQ(DNSMessage::extractAnswers(again).addresses, (std::vector<std::string>{"192.0.2.10"}));
}

TEST(ResolvConfUpstreamTest, SkipsOwnAddressesAndMalformedLines) {
    test::TempDir dir;
    // Covers the proxy's own address, a repeated server, both comment styles, a name that is no
    // address, an address with a port and an unrelated keyword.
    std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.1\nnameserver 10.0.0.53\n; comment\n"
                                          "nameserver 10.0.0.53\nnameserver ::1\nnameserver bogus\n"
                                          "nameserver 1.2.3.4:53\nsearch example\nnameserver 192.0.2.1 # x\n";
    platform::IoThreadPool pool{"test.rc", 1};
    platform::Logger log("test", "rc", {std::make_shared<platform::CaptureLogSink>()});
    NWConnectionDNSResolver resolver(pool, log);
    ResolvConfUpstream own(resolver, dir / "resolv.conf", {platform::SocketAddress("127.0.0.1", 53)}, log);
    std::vector<std::string> texts;
    for (const auto& s : own.servers()) texts.push_back(s.toString());
    EXPECT_EQ(texts, (std::vector<std::string>{"10.0.0.53:53", "[::1]:53", "192.0.2.1:53"}));

    ResolvConfUpstream wildcard(resolver, dir / "resolv.conf",
                                {platform::SocketAddress("0.0.0.0", 53), platform::SocketAddress("::", 53)}, log);
    texts.clear();
    for (const auto& s : wildcard.servers()) texts.push_back(s.toString());
    EXPECT_EQ(texts, (std::vector<std::string>{"10.0.0.53:53", "192.0.2.1:53"}));

    ResolvConfUpstream otherPort(resolver, dir / "resolv.conf", {platform::SocketAddress("127.0.0.1", 5353)}, log);
    EXPECT_EQ(otherPort.servers().size(), 4u) << "a listener on another port is not the server on 53";
    // A file that cannot be found gives an empty list and no exception.
    ResolvConfUpstream missing(resolver, dir / "none", {}, log);
    EXPECT_TRUE(missing.servers().empty());
}

}  // namespace
}  // namespace ferrow::dnsproxy
