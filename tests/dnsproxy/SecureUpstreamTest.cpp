// DoH and DoT resolvers against loopback test servers with a throw-away CA.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "TestSecureDnsServers.h"
#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/DoHResolver.h"
#include "dnsproxy/DoTResolver.h"
#include "platform/CaptureLogSink.h"
#include "platform/IoThreadPool.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

using test::SecureServerMode;
using Answer = std::optional<std::vector<uint8_t>>;

// Gives each test its own certificate authority and writes its certificate to a file. A resolver
// that gets caFile trusts the test servers; one built without it is how the tests produce an
// untrusted authority.
struct SecureFixture : ::testing::Test {
    SecureFixture() {
        caFile = dir.file("ca.pem");
        // The temporary stream is closed at the end of the statement, so the whole certificate is
        // on disk before a resolver loads it.
        std::ofstream(caFile) << ca.certificatePem();
    }
    platform::Logger logger(const char* category) const {
        // Loggers made here share one sink, so a test can search it for lines from whichever
        // resolver it built.
        return platform::Logger("test", category, {capture});
    }
    // Turns the callback into a blocking call. The promise lives on this stack frame and is
    // captured by reference, which works because get() does not return before the callback has set
    // it. A resolver must therefore call back exactly once, on failure too: without a call this
    // would wait forever, and a second one would touch a promise that is gone.
    static Answer wait(UpstreamResolver& resolver, const std::vector<uint8_t>& query) {
        std::promise<Answer> promise;
        auto future = promise.get_future();
        resolver.resolve(query, [&promise](Answer answer) { promise.set_value(std::move(answer)); });
        return future.get();
    }

    test::TempDir dir;
    tools::TestCertificateAuthority ca;
    std::string caFile;
    std::shared_ptr<platform::CaptureLogSink> capture = std::make_shared<platform::CaptureLogSink>();
    // Declared last and so destroyed first, while the log sink and the other members still exist.
    platform::IoThreadPool pool{"test.io", 2};
};

using DoHResolverTest = SecureFixture;

TEST_F(DoHResolverTest, AnswersConcurrentQueriesThroughOneSession) {
    test::TestDohServer server(ca, {"localhost"}, {"127.0.0.1"});
    server.start();
    // The promises outlive the resolver, whose callbacks may still run as it
    // stops; the limits are wide because a loaded machine's 20 handshakes
    // are slow, and this checks sharing, not limits.
    std::vector<std::promise<Answer>> promises(20);
    std::vector<std::vector<uint8_t>> queries;
    DoHResolver resolver(server.url(), logger("DoHResolver"), TlsClientOptions{caFile},
                         DoHTimeouts{std::chrono::seconds(60), std::chrono::seconds(120)});
    // All twenty queries go out before the first answer is awaited, so they overlap.
    for (size_t i = 0; i < promises.size(); ++i) {
        // Both the name and the identifier differ per query, from 0x100 to 0x113. An answer handed
        // to the wrong callback therefore fails the match below, where identical queries would
        // hide the mix-up.
        queries.push_back(test::makeQuery("n" + std::to_string(i) + ".example", 1, uint16_t(0x100 + i)));
        resolver.resolve(queries.back(), [&promises, i](Answer answer) { promises[i].set_value(std::move(answer)); });
    }
    for (size_t i = 0; i < promises.size(); ++i) {
        auto answer = promises[i].get_future().get();
        ASSERT_TRUE(answer) << i;
        EXPECT_TRUE(DNSMessage::answersQuery(queries[i], *answer)) << i;
    }
    // The media type that DNS over HTTPS prescribes for its message bodies.
    EXPECT_EQ(server.lastContentType(), "application/dns-message");
}

TEST_F(DoHResolverTest, FailuresYieldNothingAndAnEmptyBodyIsNoAnswer) {
    auto query = test::makeQuery("a.example", 1);
    // Expecting nothing means the optional is empty and logLine must appear in the log. The case
    // with an empty body expects a present answer of zero bytes, so it has no log line to look
    // for.
    struct Case {
        const char* name;
        SecureServerMode mode;
        std::vector<std::string> certificateNames;
        bool withCA;
        bool expectNothing;
        const char* logLine;
    } cases[] = {
        {"status 500", SecureServerMode::status500, {}, true, true, "DoH server returned status 500"},
        {"certificate for another name", SecureServerMode::answer, {"other.example"}, true, true,
         "DoH resolution failed"},
        {"CA not trusted", SecureServerMode::answer, {}, false, true, "DoH resolution failed"},
        {"silent server", SecureServerMode::silent, {}, true, true, "DoH resolution failed"},
        {"empty 200 body", SecureServerMode::emptyBody, {}, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture->clear();
        // A case that names certificate hosts gets those names and no IP address, so other.example
        // matches neither localhost nor 127.0.0.1. The remaining cases get a certificate for both.
        bool namesOnly = !c.certificateNames.empty();
        test::TestDohServer server(ca, namesOnly ? c.certificateNames : std::vector<std::string>{"localhost"},
                                   namesOnly ? std::vector<std::string>{} : std::vector<std::string>{"127.0.0.1"});
        server.setMode(c.mode);
        server.start();
        // Without caFile the client knows nothing of the test's authority, so the handshake has to
        // fail even though the names are right. The silent server gets short limits because that
        // case always runs until one of them expires.
        DoHResolver resolver(server.url(), logger("DoHResolver"),
                             c.withCA ? TlsClientOptions{caFile} : TlsClientOptions{},
                             c.mode == SecureServerMode::silent
                                 ? DoHTimeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)}
                                 // Generous where the server answers: a loaded machine is slow to shake hands.
                                 : DoHTimeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(20000)});
        auto answer = wait(resolver, query);
        if (c.expectNothing) {
            EXPECT_FALSE(answer);
            EXPECT_TRUE(capture->contains(c.logLine)) << capture->messages().size();
        } else {
            ASSERT_TRUE(answer);
            // The resolver hands the body on as it came. It is left to the match against the query
            // to reject it, so callers must make that check and not just test for a value.
            EXPECT_TRUE(answer->empty());
            EXPECT_FALSE(DNSMessage::answersQuery(query, *answer));
        }
        server.stop();
    }
}

TEST_F(DoHResolverTest, RefusesNonHttpsURLs) {
    // The constructor throws, so a wrong address shows up when the resolver is set up and not at
    // the first query. Plain http is refused like a malformed URL, because queries would travel
    // unencrypted.
    EXPECT_THROW(DoHResolver("http://127.0.0.1/dns-query", logger("DoHResolver")), std::invalid_argument);
    EXPECT_THROW(DoHResolver("not a url", logger("DoHResolver")), std::invalid_argument);
}

using DoTResolverTest = SecureFixture;

TEST_F(DoTResolverTest, AnswersForNamesAndAddressLiterals) {
    test::TestDotServer server(ca, {"localhost"}, {"127.0.0.1"});
    server.start();
    for (std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        DoTResolver resolver(host, server.port(), pool, logger("DoTResolver"), TlsClientOptions{caFile});
        auto query = test::makeQuery("a.example", 1, 0x4242);
        auto answer = wait(resolver, query);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(DNSMessage::answersQuery(query, *answer));
    }
}

TEST_F(DoTResolverTest, FailuresYieldNothing) {
    auto query = test::makeQuery("a.example", 1);
    struct Case {
        const char* name;
        std::string host;
        std::vector<std::string> dnsNames, ips;
        SecureServerMode mode;
        bool withCA;
    } cases[] = {
        {"certificate for another name", "localhost", {"other.example"}, {}, SecureServerMode::answer, true},
        {"address not in the certificate", "127.0.0.1", {"localhost"}, {}, SecureServerMode::answer, true},
        {"CA not trusted", "localhost", {"localhost"}, {}, SecureServerMode::answer, false},
        {"silent server", "localhost", {"localhost"}, {}, SecureServerMode::silent, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDotServer server(ca, c.dnsNames, c.ips);
        server.setMode(c.mode);
        server.start();
        // The limits of 2 s and 1 s are what ends the silent case, as the server there never
        // replies.
        DoTResolver resolver(c.host, server.port(), pool, logger("DoTResolver"),
                             c.withCA ? TlsClientOptions{caFile} : TlsClientOptions{},
                             DoTTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
        // Whatever the cause, the caller sees the same empty result.
        EXPECT_FALSE(wait(resolver, query));
        server.stop();
    }
}

TEST_F(DoTResolverTest, SendsRandomIdentifiersAndTakesOnlyTheAnswerToTheQuery) {
    test::TestDotServer server(ca, {"localhost"}, {});
    server.start();
    DoTResolver resolver("localhost", server.port(), pool, logger("DoTResolver"), TlsClientOptions{caFile});
    // The client uses one identifier throughout, so any variety seen by the server comes from the
    // resolver.
    const uint16_t clientId = 0x4242;
    for (int i = 0; i < 4; ++i) {
        auto query = test::makeQuery("a" + std::to_string(i) + ".example", 1, clientId);
        auto answer = wait(resolver, query);
        ASSERT_TRUE(answer) << i;
        // The resolver has to put the client's identifier back, as the server answered with the
        // one it was sent.
        EXPECT_TRUE(DNSMessage::answersQuery(query, *answer)) << "the client's identifier again";
    }
    auto ids = server.queryIds();
    ASSERT_EQ(ids.size(), 4u);
    // A random identifier equals 0x4242 once in 65536 draws, so one match among four is tolerated.
    // Two would happen by chance about once in 700 million runs, while a resolver that passes the
    // identifier through would give four.
    EXPECT_LE(std::count(ids.begin(), ids.end(), clientId), 1) << "random 16-bit identifiers upstream";

    // The server now answers with an identifier that was not sent, and the resolver must drop that
    // answer and report a failure instead of passing it on.
    server.setMode(SecureServerMode::wrongId);
    EXPECT_FALSE(wait(resolver, test::makeQuery("b.example", 1, clientId)));
    EXPECT_TRUE(capture->contains("DoT answer does not match the query"));
    server.stop();
}

TEST_F(DoTResolverTest, RefusedConnectionLogsAndYieldsNothing) {
    uint16_t port;
    {
        // The server is created just to learn a port number and is gone at the end of this block.
        // Nothing listens there any more, so the connection is refused at once.
        test::TestDotServer server(ca, {"localhost"}, {});
        port = server.port();
    }
    DoTResolver resolver("127.0.0.1", port, pool, logger("DoTResolver"), TlsClientOptions{caFile});
    // A refused connection still has to call back, or wait() would never return.
    EXPECT_FALSE(wait(resolver, test::makeQuery("a.example", 1)));
    EXPECT_TRUE(capture->contains("DoT connection failed"));
}

}  // namespace
}  // namespace ferrow::dnsproxy
