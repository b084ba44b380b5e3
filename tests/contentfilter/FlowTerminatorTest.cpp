/*
 * Hands blocked flows to a FlowTerminator and checks the outcome from three sides: what the
 * FakeFlow recorded, the lines in the log sink and the number of active terminations. Flows that
 * complete at once let a test check straight after terminate(), with no waiting. Flows that hold
 * their open keep a slot occupied, which is how the limit and the time-out are reached.
 */
#include "contentfilter/FlowTerminator.h"

#include <gtest/gtest.h>

#include <thread>

#include "FakeFlow.h"
#include "LoggerFixture.h"

namespace ferrow::contentfilter {
namespace {

using testing::FakeFlow;
using Protocol = platform::Flow::Protocol;
using Mode = FakeFlow::Mode;

// The page is spelled out here rather than taken from the terminator, so a change to either text
// fails the byte comparison.
const std::string expectedPrefix =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Blocked</title><style>body{font-family:-apple-system,system-ui,sans-serif;display:flex;"
    "align-items:center;justify-content:center;min-height:100vh;margin:0;background:#f5f5f5;color:#333}"
    "div{text-align:center;padding:2rem}h1{font-size:1.5rem;margin:0 0 .5rem}p{margin:0;color:#666;"
    "font-size:.9rem}</style></head><body><div><h1>Blocked by Ferrow</h1><p>";
const std::string expectedSuffix = " was blocked by your DNS filter.</p></div></body></html>";

// Takes the name as it appears on the page, so callers pass it already escaped. The length covers
// the body alone: for ads.example it is 457 + 11 + 56 = 524.
std::string expectedResponse(const std::string& shownName) {
    std::string body = expectedPrefix + shownName + expectedSuffix;
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Only the open follows the given mode; writes stay immediate, so releasing a held open lets the
// whole answer run through.
std::shared_ptr<FakeFlow> tcpFlow(uint16_t port, Mode open = Mode::immediate) {
    auto flow = std::make_shared<FakeFlow>(Protocol::tcp, FakeFlow::ipv4("203.0.113.7", port));
    flow->openMode = open;
    return flow;
}

// Polls every 5 ms for a state that another thread changes. The condition is tested before the
// clock, so it is looked at once even with a zero timeout.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(FlowTerminatorTest, BlockPageIsByteExactWithEscapedNameAndItsLength) {
    EXPECT_EQ(expectedPrefix.size(), 457u);
    EXPECT_EQ(expectedSuffix.size(), 56u);
    struct Case {
        std::optional<std::string> host;
        std::string shown;
    };
    // The umlaut takes two bytes in UTF-8, so bücher.example is 14 characters but 15 bytes and its
    // body 457 + 15 + 56 = 528 bytes. Without a host the page shows a fixed phrase.
    const Case cases[] = {
        {"a&b<c>\"d'e.example", "a&amp;b&lt;c&gt;&quot;d&#39;e.example"},
        {"&amp;.example", "&amp;amp;.example"},  // escaped once, not twice
        {"bücher.example", "bücher.example"},    // Content-Length counts bytes
        {std::nullopt, "this site"},
    };
    for (const auto& c : cases) {
        auto bytes = FlowTerminator::blockPageResponse(c.host);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expectedResponse(c.shown)) << c.shown;
    }
    auto page = FlowTerminator::blockPageResponse("a&b<c>\"d'e.example");
    std::string text(page.begin(), page.end());
    // Measures the body from the response itself, independently of expectedResponse(): all that
    // follows the blank line, whose separator is the 4 bytes subtracted below.
    size_t split = text.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    EXPECT_NE(text.find("Content-Length: " + std::to_string(text.size() - split - 4) + "\r\n"), std::string::npos);
}

TEST(FlowTerminatorTest, AnswersByRemotePort) {
    testing::LoggerFixture f;
    FlowTerminator terminator(*f.log);
    struct Case {
        std::string name;
        std::shared_ptr<FakeFlow> flow;
        std::optional<std::string> host;
        std::string written;
        std::vector<std::string> closes;
        std::string logLine;
    };
    const std::string alert(FlowTerminator::tlsAccessDeniedAlert.begin(), FlowTerminator::tlsAccessDeniedAlert.end());
    // Ports 80 and 443 over TCP get an answer and a close without error; the others get no bytes
    // and a refused close. A missing endpoint is logged as port 0. The sink is shared by the whole
    // table, so each case needs a log line of its own, or an earlier case could satisfy its check.
    std::vector<Case> cases = {
        {"http", tcpFlow(80), "ads.example", expectedResponse("ads.example"), {"read:none", "write:none"},
         "[TERMINATE] HTTP 403 sent for ads.example"},
        {"http without name", tcpFlow(80), std::nullopt, expectedResponse("this site"), {"read:none", "write:none"},
         "[TERMINATE] HTTP 403 sent for unknown"},
        {"tls", tcpFlow(443), "ads.example", alert, {"read:none", "write:none"},
         "[TERMINATE] TLS fatal alert sent (access_denied)"},
        {"ssh", tcpFlow(22), "ads.example", "", {"read:refused", "write:refused"},
         "[TERMINATE] TCP flow closed with refused (port 22)"},
        {"no endpoint", std::make_shared<FakeFlow>(Protocol::tcp, std::nullopt), std::nullopt, "",
         {"read:refused", "write:refused"}, "[TERMINATE] TCP flow closed with refused (port 0)"},
        {"quic", std::make_shared<FakeFlow>(Protocol::udp, FakeFlow::ipv4("203.0.113.7", 443)), std::nullopt, "",
         {"read:refused", "write:refused"}, "[TERMINATE] UDP:443 closed (QUIC \u2192 TCP fallback)"},
    };
    for (auto& c : cases) {
        terminator.terminate(c.flow, c.host);
        EXPECT_EQ(c.flow->writtenText(), c.written) << c.name;
        EXPECT_EQ(c.flow->closes(), c.closes) << c.name;
        EXPECT_TRUE(f.sink->contains(c.logLine)) << c.name;
        EXPECT_EQ(terminator.activeCount(), 0) << c.name;
    }
}

TEST(FlowTerminatorTest, FlowBeyondTheLimitIsClosedAtOnce) {
    testing::LoggerFixture f;
    FlowTerminator terminator(*f.log);
    std::vector<std::shared_ptr<FakeFlow>> pending;
    // Each held open keeps its termination unfinished, which fills all 50 slots.
    for (int i = 0; i < 50; ++i) {
        pending.push_back(tcpFlow(80, Mode::hold));
        terminator.terminate(pending.back(), "busy.example");
    }
    EXPECT_EQ(terminator.activeCount(), 50);

    // This flow would open at once if asked, so zero opens shows that it was turned away before
    // any attempt to answer.
    auto extra = tcpFlow(80);
    terminator.terminate(extra, "extra.example");
    EXPECT_EQ(extra->opens(), 0);
    EXPECT_EQ(extra->closes(), (std::vector<std::string>{"read:refused", "write:refused"}));
    EXPECT_TRUE(f.sink->contains("[TERMINATE] Concurrency limit (50), closing flow at once"));
    EXPECT_EQ(terminator.activeCount(), 50);

    // A finished termination frees its slot for the next blocked flow.
    pending.front()->complete();
    // Releasing the open runs the write and the closes inside complete(), so the slot is free by
    // the time it returns.
    EXPECT_EQ(terminator.activeCount(), 49);
    auto next = tcpFlow(80);
    terminator.terminate(next, "next.example");
    EXPECT_EQ(next->writtenText(), expectedResponse("next.example"));
    EXPECT_EQ(terminator.activeCount(), 49);
    // The first flow has nothing held any more, so completing it again changes nothing; the other
    // 49 bring the count to zero.
    for (auto& flow : pending) flow->complete();
    EXPECT_EQ(terminator.activeCount(), 0);
}

TEST(FlowTerminatorTest, TimeOutAbortsTheFlowAndFreesItsSlotExactlyOnce) {
    testing::LoggerFixture f;
    // A short limit keeps the test quick, but the second flow below must be opened and completed
    // within the same 300 ms, or its own time-out would add a second log line.
    FlowTerminator terminator(*f.log, std::chrono::milliseconds(300));
    auto stuck = tcpFlow(80, Mode::hold);
    terminator.terminate(stuck, "stuck.example");
    EXPECT_EQ(terminator.activeCount(), 1);
    ASSERT_TRUE(stuck->waitForCloses(2, std::chrono::seconds(5)));
    EXPECT_EQ(stuck->closes(), (std::vector<std::string>{"read:refused", "write:refused"}));
    // Polled because the closes can be seen before the slot is given back.
    EXPECT_TRUE(waitFor([&] { return terminator.activeCount() == 0; }));

    // Another termination holds a slot when the stuck open completes late:
    // the late completion must neither answer nor release a second time.
    auto other = tcpFlow(80, Mode::hold);
    terminator.terminate(other, "other.example");
    EXPECT_EQ(terminator.activeCount(), 1);
    stuck->complete();
    // The other flow's slot makes a second release visible: the count would drop from 1 to 0 here.
    EXPECT_EQ(terminator.activeCount(), 1);
    EXPECT_EQ(stuck->writtenText(), "");
    EXPECT_EQ(stuck->closes().size(), 2u);
    other->complete();
    EXPECT_EQ(terminator.activeCount(), 0);
    f.log->flush();
    int timeouts = 0;
    // Both flows use port 80, so a time-out logged for either is counted, and a repeated one would
    // give 2.
    for (const auto& m : f.sink->messages()) timeouts += m.find("Timeout reclaiming slot for TCP port 80") != std::string::npos;
    EXPECT_EQ(timeouts, 1);
}

TEST(FlowTerminatorTest, FailedOpenReleasesTheSlotAndAbortsTheFlow) {
    testing::LoggerFixture f;
    FlowTerminator terminator(*f.log);
    auto flow = tcpFlow(80, Mode::fail);
    terminator.terminate(flow, "x.example");
    EXPECT_EQ(terminator.activeCount(), 0);
    EXPECT_EQ(flow->writtenText(), "");
    // The flow is closed as refused, not with the open's own ioFailed error, which FakeFlow would
    // have recorded as "read:error" and "write:error".
    EXPECT_EQ(flow->closes(), (std::vector<std::string>{"read:refused", "write:refused"}));
}

}  // namespace
}  // namespace ferrow::contentfilter
