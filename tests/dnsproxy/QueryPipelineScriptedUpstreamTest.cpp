// The pipeline against a scripted loopback upstream over plain UDP: what
// goes upstream, which datagrams count as the answer, what is answered
// locally, and which cached answers are served to whom.

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "ScriptedUpstream.h"
#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/PlainDNSUpstream.h"
#include "dnsproxy/QueryPipeline.h"
#include "platform/CaptureLogSink.h"
#include "platform/LogRateLimiter.h"
#include "support/DnsTestClient.h"

namespace ferrow::dnsproxy {
namespace {

using namespace std::chrono_literals;
using test::makeQuery;
using test::rcodeOf;
using test::ScriptedUpstream;
using Bytes = std::vector<uint8_t>;
using Datagram = ScriptedUpstream::Datagram;

// One counter takes all four kinds of event, so a count of zero proves that none of them was
// reported. It is atomic so that it can be raised on one thread and read on another.
struct CountingRecorder : QueryRecorder {
    std::atomic<int> calls{0};
    void recordBlocked(const std::string&, const std::vector<std::string>&) override { ++calls; }
    void recordAllowed(const std::string&, bool) override { ++calls; }
    void recordFailed(const std::string&) override { ++calls; }
    void recordAddresses(const std::string&, const std::vector<std::string>&, const std::vector<uint32_t>&) override {
        ++calls;
    }
};

// Header fields of the test's messages.
uint8_t opcodeOf(const Bytes& message) { return static_cast<uint8_t>((message[2] >> 3) & 0x0F); }
// The DO bit of a query from makeQuery, whose EDNS record comes last.
bool dnssecOkOf(const Bytes& query) { return query[11] != 0 && (query[query.size() - 4] & 0x80); }

// Both addresses come from ranges reserved for documentation. They differ so that a forged answer
// that gets through shows up in the result.
const std::array<uint8_t, 4> realAddress{192, 0, 2, 1};
const std::array<uint8_t, 4> forgedAddress{203, 0, 113, 66};

// Runs a real pipeline, resolver and UDP upstream, with only the far end scripted. The order of
// the members matters: script and scriptLock come before the upstream that calls them, the
// upstream before plain, which needs its port, and the pipeline comes after everything it refers
// to. Destruction runs the other way round, so the pipeline goes first and the script outlives the
// upstream.
struct ScriptedUpstreamFixture : ::testing::Test {
    // What the upstream sends for one query; by default the real answer.
    std::function<std::vector<Datagram>(const Bytes&)> script = [](const Bytes& query) {
        return std::vector<Datagram>{{ScriptedUpstream::answer(query, {realAddress})}};
    };
    // Held while a script runs, so setScript waits for a running script to end. A script must not
    // call setScript itself, as the mutex is not recursive.
    std::mutex scriptLock;
    ScriptedUpstream upstream{[this](const Bytes& query) {
        std::lock_guard lock(scriptLock);
        return script(query);
    }};
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::Logger log{"test", "PROXY", {sink}};
    platform::IoThreadPool pool{"test.scripted", 2};
    NWConnectionDNSResolver resolver{pool, log, shared::LoggingLevel::verbose, 2000ms};
    PlainDNSUpstream plain{resolver, {platform::SocketAddress("127.0.0.1", upstream.port())}};
    DNSResponseCache cache;
    CircuitBreaker breaker{log};
    CountingRecorder recorder;
    // The block check gives a default result for each name, which lets the tests' names through to
    // the upstream.
    QueryPipeline pipeline{[](const std::string&) { return shared::BlockCheckResult{}; }, cache, breaker, recorder,
                           log, [] {}};

    ScriptedUpstreamFixture() {
        // Both upstream slots that are filled point to plain, so whichever of them the pipeline
        // picks, the query ends at the script.
        pipeline.setResolvers({DNSProtocolType::system, nullptr, nullptr, &plain, &plain});
        shared::BlocklistConfig config;
        config.maxAllowedResponseTTL = 300;  // cached answers live
        pipeline.setBlocklistConfig(config);
    }

    void setScript(std::function<std::vector<Datagram>(const Bytes&)> next) {
        std::lock_guard lock(scriptLock);
        script = std::move(next);
    }

    // Turns the pipeline's callback into a blocking call. The promise is shared with the callback,
    // so it lives as long as the callback does. The callback must run just once, since a second
    // set_value would throw.
    Bytes ask(const Bytes& query) {
        auto promise = std::make_shared<std::promise<Bytes>>();
        auto future = promise->get_future();
        pipeline.handleQuery(query, QueryPipeline::Transport::udp, "127.0.0.1:5555",
                             [promise](Bytes answer) { promise->set_value(std::move(answer)); });
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    static std::vector<std::string> addresses(const Bytes& answer) { return DNSMessage::extractAnswers(answer).addresses; }
};

using UpstreamQueryIdTest = ScriptedUpstreamFixture;

TEST_F(UpstreamQueryIdTest, EachUpstreamQueryCarriesARandomIdentifierAndTheClientGetsItsOwn) {
    const uint16_t clientId = 0x4242;
    for (int i = 0; i < 16; ++i) {
        // A new name each time keeps the cache from answering, so each of the 16 queries has to go
        // upstream.
        auto answer = ask(makeQuery("host" + std::to_string(i) + ".example", 1, clientId));
        ASSERT_EQ(rcodeOf(answer), 0) << i;
        EXPECT_EQ(ScriptedUpstream::idOf(answer), clientId) << i;
        EXPECT_EQ(addresses(answer), std::vector<std::string>{"192.0.2.1"}) << i;
    }
    std::set<uint16_t> seen;
    int clientIdsSeen = 0;
    for (const auto& query : upstream.queries()) {
        seen.insert(ScriptedUpstream::idOf(query));
        if (ScriptedUpstream::idOf(query) == clientId) ++clientIdsSeen;
    }
    // Exactly one datagram per question, so a repeated identifier below cannot come from a query
    // that was sent again.
    ASSERT_EQ(upstream.received(), 16u);
    // Random 16-bit values: at most one chance match of the client's and one repeat.
    EXPECT_LE(clientIdsSeen, 1);
    // Sixteen values make 120 pairs, so a repeat has a chance of about 120 in 65536, or 0.2 %. One
    // is allowed to keep the test stable, while a fixed identifier would leave a set of size 1.
    EXPECT_GE(seen.size(), 15u);
}

// Each case sends a forged datagram ahead of the real answer. The forged one must reach neither
// the client nor the cache.
TEST_F(UpstreamQueryIdTest, ForgedDatagramsBeforeTheAnswerAreIgnored) {
    struct Case {
        const char* label;
        std::function<Datagram(const Bytes& query)> forge;
    };
    // Starts from an answer that matches the query in everything but the address. The cases for
    // identifier, name, type and class each spoil one thing, so one missing check is enough to let
    // that case through. The case from another port sends it unchanged, leaving the sender as the
    // only sign.
    auto forged = [](const Bytes& query) { return ScriptedUpstream::answer(query, {forgedAddress}); };
    const uint16_t clientId = 0x5A5A;
    std::vector<Case> cases = {
        {"the client's identifier",
         [&](const Bytes& q) {
             // Would be taken if the client's identifier went upstream.
             uint16_t id = ScriptedUpstream::idOf(q) == clientId ? clientId ^ 1 : clientId;
             // If the random upstream identifier happens to equal the client's, the low bit is
             // flipped, 0x5A5A becoming 0x5A5B. Otherwise the forged datagram would carry the
             // right identifier and be a valid answer.
             return Datagram{ScriptedUpstream::withId(forged(q), id)};
         }},
        {"another identifier",
         [&](const Bytes& q) { return Datagram{ScriptedUpstream::withId(forged(q), ScriptedUpstream::idOf(q) ^ 0x0101)}; }},
        {"another name",
         [&](const Bytes& q) {
             auto bytes = forged(q);
             // Byte 12 holds the length of the first label and byte 13 its first letter, so
             // "victim0" becomes "wictim0" with the length still right. Bit 0x01 is not the bit
             // that tells upper from lower case, so a comparison that ignores case still sees
             // another name.
             bytes[13] ^= 0x01;
             return Datagram{bytes};
         }},
        {"another type",
         [&](const Bytes& q) {
             auto bytes = forged(q);
             // The question ends with two bytes of type and two of class, so the third byte from
             // its end is the low byte of the type. It turns from 1 (A) into 28 (AAAA).
             bytes[DNSMessage::questionEnd(bytes).value() - 3] = 28;
             return Datagram{bytes};
         }},
        {"another class",
         [&](const Bytes& q) {
             auto bytes = forged(q);
             // The last byte of the question is the low byte of the class, turned from 1 (IN) into
             // 3 (CH).
             bytes[DNSMessage::questionEnd(bytes).value() - 1] = 3;
             return Datagram{bytes};
         }},
        {"too short", [&](const Bytes& q) { return Datagram{Bytes(q.begin(), q.begin() + 5)}; }},
        {"from another port", [&](const Bytes& q) { return Datagram{forged(q), true}; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        setScript([&c](const Bytes& query) {
            // The forged datagram goes first, so a resolver that took whatever arrives first would
            // return the forged address.
            return std::vector<Datagram>{c.forge(query), {ScriptedUpstream::answer(query, {realAddress})}};
        });
        // With one name for all cases, the answer cached by the first would serve the others and
        // their forged datagrams would never be sent.
        std::string name = "victim" + std::to_string(n++) + ".Example";
        auto answer = ask(makeQuery(name, 1, clientId));
        ASSERT_EQ(rcodeOf(answer), 0);
        EXPECT_EQ(ScriptedUpstream::idOf(answer), clientId);
        EXPECT_EQ(addresses(answer), std::vector<std::string>{"192.0.2.1"});
        // The cache is checked apart from the answer, because a forged entry there would be served
        // to later clients.
        auto cached = cache.get(name, 1, 1);
        ASSERT_TRUE(cached);
        EXPECT_EQ(addresses(*cached), std::vector<std::string>{"192.0.2.1"});
    }
    EXPECT_EQ(breaker.consecutiveFailures(), 0);
}

TEST_F(UpstreamQueryIdTest, AnswersRepeatTheQuestionAsAsked) {
    // An upstream that lower-cases the question it echoes.
    setScript([](const Bytes& query) {
        auto bytes = ScriptedUpstream::answer(query, {realAddress});
        auto end = DNSMessage::questionEnd(bytes).value();
        // Stops four bytes short of the end to leave type and class alone. The length bytes within
        // the name are passed over untouched: a label has at most 63 bytes, and 'A' is 65.
        for (size_t i = 12; i < end - 4; ++i) {
            if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<uint8_t>(bytes[i] + 32);
        }
        return std::vector<Datagram>{{bytes}};
    });
    for (int i = 0; i < 2; ++i) {  // fresh, then from the cache
        SCOPED_TRACE(i);
        auto query = makeQuery("MiXeD.ExAmPlE", 1, uint16_t(0x0100 + i));
        auto answer = ask(query);
        ASSERT_EQ(rcodeOf(answer), 0);
        auto end = DNSMessage::questionEnd(query).value();
        // Compares raw bytes, so a difference in case alone fails. Both rounds must give back the
        // client's spelling, although the upstream sent a lower-cased one.
        EXPECT_EQ(Bytes(answer.begin() + 12, answer.begin() + static_cast<std::ptrdiff_t>(end)),
                  Bytes(query.begin() + 12, query.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    // A single upstream query for two rounds shows that the second answer came from the cache.
    EXPECT_EQ(upstream.received(), 1u);
}

using QueryPipelineNameProblemTest = ScriptedUpstreamFixture;

TEST_F(QueryPipelineNameProblemTest, AnAliasThatCannotBeDecodedIsLoggedOncePerInterval) {
    // The upstream answers with an alias whose target points ahead of itself.
    setScript([](const Bytes& query) {
        auto builder = test::DnsMessageBuilder::responseTo(query);
        // The top two bits of 0xC0 mark a compression pointer and the other 14 bits give its
        // target, here 0x00FF or 255. Type 5 is an alias (CNAME); the address record after it is
        // intact.
        builder.answer(test::pointerTo12, 5, 60, {0xC0, 0xFF});
        builder.answer(test::pointerTo12, 1, 60, {realAddress.begin(), realAddress.end()});
        return std::vector<Datagram>{{builder.bytes}};
    });
    std::chrono::steady_clock::time_point now{};
    auto limiter = std::make_shared<platform::LogRateLimiter>(platform::LogRateLimiter::defaultInterval, 64,
                                                              [&now] { return now; });
    // A second pipeline is needed because the fixture's own logs without this limiter. It shares
    // the fixture's cache, breaker and recorder, so each question below uses a new name to get
    // past the cache.
    QueryPipeline limited{[](const std::string&) { return shared::BlockCheckResult{}; }, cache, breaker, recorder,
                          log.withRateLimiter(limiter), [] {}};
    // Resolvers belong to each pipeline, so those set in the fixture's constructor do not carry
    // over.
    limited.setResolvers({DNSProtocolType::system, nullptr, nullptr, &plain, &plain});
    auto askLimited = [&](const std::string& name) {
        auto promise = std::make_shared<std::promise<Bytes>>();
        auto future = promise->get_future();
        limited.handleQuery(makeQuery(name, 1), QueryPipeline::Transport::udp, "127.0.0.1:5555",
                            [promise](Bytes answer) { promise->set_value(std::move(answer)); });
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    };
    // The alias data starts after the question, the owner pointer and the fixed fields.
    auto lineFor = [](const std::string& name) {
        // The 12 bytes are 2 for the owner pointer and 10 for type, class, TTL and data length.
        // For "first.example" the question ends at 12 + 15 + 4 = 31, which puts the alias data at
        // 43.
        const size_t at = DNSMessage::questionEnd(makeQuery(name, 1)).value() + 12;
        return "Forward compression pointer at offset " + std::to_string(at) + " -> 255";
    };
    // Counts over everything logged since the test began, so the expected number grows from 1 to
    // 2.
    auto warnings = [&] {
        size_t count = 0;
        for (const auto& record : sink->records()) {
            if (record.category == "DNS-VALIDATION" && record.message.find("compression pointer") != std::string::npos) {
                EXPECT_EQ(record.level, platform::LogLevel::warning) << record.message;
                ++count;
            }
        }
        return count;
    };

    // The client still gets the answer and its address.
    EXPECT_EQ(addresses(askLimited("first.example")), std::vector<std::string>{"192.0.2.1"});
    EXPECT_TRUE(sink->contains(platform::LogLevel::warning, lineFor("first.example")));
    EXPECT_EQ(addresses(askLimited("second.example")), std::vector<std::string>{"192.0.2.1"});
    // The line for "second.example" would name offset 44 where the first named 43. It is held back
    // all the same, so the limit does not depend on the exact text.
    EXPECT_EQ(warnings(), 1u) << "held back within the interval";
    now += platform::LogRateLimiter::defaultInterval;
    askLimited("third.example");
    // The one repeat is the line held back for "second.example". It is reported with the next line
    // let through, which carries the offset of the third name.
    EXPECT_TRUE(sink->contains(platform::LogLevel::warning, lineFor("third.example") + " (repeated 1 times)"));
    EXPECT_EQ(warnings(), 2u);
}

using QueryPipelineCacheVariantTest = ScriptedUpstreamFixture;

TEST_F(QueryPipelineCacheVariantTest, AnswersAreServedOnlyToQueriesWithTheSameDnssecBits) {
    // The upstream answers by the bits it was asked with.
    setScript([](const Bytes& query) {
        // The last byte of the address tells which bits reached the upstream: 1 for neither, 10
        // for CD, 21 for DO (1 + 20) and 30 for both (10 + 20).
        std::array<uint8_t, 4> address = realAddress;
        if (query[3] & 0x10) address[3] = 10;  // CD: checking disabled
        if (dnssecOkOf(query)) address[3] = static_cast<uint8_t>(address[3] + 20);
        return std::vector<Datagram>{{ScriptedUpstream::answer(query, {address})}};
    });
    auto withCD = [](Bytes query) {
        query[3] |= 0x10;
        return query;
    };
    auto withDO = [](Bytes query) {
        // An OPT record without data ends in two bytes of flags and two of data length, so the
        // fourth byte from the end is the high byte of the flags and 0x80 in it is DO. This works
        // only on queries made with a payload size, such as 1232 below. Without an OPT record the
        // same byte would belong to the question's type.
        query[query.size() - 4] |= 0x80;  // the OPT record's flags
        return query;
    };
    // The steps share one cache and build on each other, so their order matters. upstreamQueries
    // is the running total: it rises with each new mix of bits and stays at 4 once an answer can
    // come from the cache.
    struct Step {
        const char* label;
        Bytes query;
        const char* address;
        size_t upstreamQueries;
    } steps[] = {
        {"CD set: fetched", withCD(makeQuery("signed.example", 1)), "192.0.2.10", 1},
        {"CD clear: not the CD answer", makeQuery("signed.example", 1), "192.0.2.1", 2},
        {"DO set: not the plain answer", withDO(makeQuery("signed.example", 1, 7, 1232)), "192.0.2.21", 3},
        {"CD and DO set", withCD(withDO(makeQuery("signed.example", 1, 8, 1232))), "192.0.2.30", 4},
        {"EDNS without DO: the plain answer", makeQuery("signed.example", 1, 9, 1232), "192.0.2.1", 4},
        {"CD set again: cached", withCD(makeQuery("signed.example", 1, 10)), "192.0.2.10", 4},
        {"DO set again: cached", withDO(makeQuery("signed.example", 1, 11, 1232)), "192.0.2.21", 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        auto answer = ask(step.query);
        EXPECT_EQ(addresses(answer), std::vector<std::string>{step.address});
        EXPECT_EQ(upstream.received(), step.upstreamQueries);
    }
}

using QueryPipelineMalformedTest = ScriptedUpstreamFixture;

TEST_F(QueryPipelineMalformedTest, OtherQuestionCountsAndOpcodesAreAnsweredLocally) {
    struct Case {
        std::string label;
        Bytes query;
        // 1 (format error) for a wrong question count, 4 (not implemented) for an opcode other
        // than 0.
        uint8_t rcode;
    };
    auto withCount = [](Bytes query, uint8_t count) {
        // Sets only the low byte of the two-byte question count in bytes 4 and 5.
        query[5] = count;
        return query;
    };
    auto plain = makeQuery("asked.example", 1, 0x7777);
    auto twoQuestions = withCount(plain, 2);
    auto second = makeQuery("second.example", 1);
    // Appends the second question without its 12-byte header, so this message really holds the two
    // questions it announces, unlike the case that announces two and holds one.
    twoQuestions.insert(twoQuestions.end(), second.begin() + 12, second.end());
    std::vector<Case> cases = {
        {"no question, name present", withCount(plain, 0), 1},
        {"no question, header only", withCount(Bytes(plain.begin(), plain.begin() + 12), 0), 1},
        {"two questions", twoQuestions, 1},
        {"two announced, one present", withCount(plain, 2), 1},
        {"65535 announced", withCount(plain, 0xFF), 1},
    };
    // Together with the low byte this makes 0xFFFF, or 65535. It must run before the opcode cases
    // are added, while this case is still the last one.
    cases.back().query[4] = 0xFF;  // high byte of the count
    const char* names[16] = {"QUERY", "IQUERY", "STATUS", "3",  "NOTIFY", "UPDATE", "DSO", "7",
                             "8",     "9",      "10",     "11", "12",     "13",     "14",  "15"};
    for (uint8_t opcode = 1; opcode <= 15; ++opcode) {
        auto query = plain;
        // 0x87 keeps the response bit and the three low flags and clears the four opcode bits
        // between them. Opcode 4 then goes in as 0x20 and opcode 15 as 0x78.
        query[2] = static_cast<uint8_t>((query[2] & 0x87) | (opcode << 3));
        cases.push_back({std::string("opcode ") + names[opcode], query, 4});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto answer = ask(c.query);
        // Stops the test on an answer shorter than a header, since the checks below read header
        // bytes by index.
        ASSERT_GE(answer.size(), 12u);
        EXPECT_EQ(rcodeOf(answer), c.rcode);
        // Holds for each case because all of them are copies of plain and keep its identifier,
        // even the one cut down to the header.
        EXPECT_EQ(ScriptedUpstream::idOf(answer), 0x7777);
        EXPECT_TRUE(answer[2] & 0x80) << "a response";
        EXPECT_EQ(opcodeOf(answer), opcodeOf(c.query)) << "the opcode as asked";
        EXPECT_EQ(test::countAt(answer, 6), 0) << "no answer records";
    }
    EXPECT_EQ(upstream.received(), 0u) << "nothing forwarded";
    EXPECT_EQ(recorder.calls.load(), 0) << "nothing recorded";
    // The pipeline still counts these queries, 5 with odd question counts and 15 with other
    // opcodes, although the recorder hears of none.
    EXPECT_EQ(pipeline.queryCount(), cases.size());
}

}  // namespace
}  // namespace ferrow::dnsproxy
