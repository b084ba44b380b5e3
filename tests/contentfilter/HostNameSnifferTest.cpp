#include "platform/HostNameSniffer.h"

#include <gtest/gtest.h>

#include <memory>

#include "ClientHellos.h"

namespace ferrow::platform {
namespace {

using State = HostNameSniffer::State;
using contentfilter::testing::clientHello;
using contentfilter::testing::paddedHello;

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HostNameSnifferTest, FindsTheServerNameOfARealClientHello) {
    auto hello = clientHello("blocked.example");
    ASSERT_GT(hello.size(), 100u);
    EXPECT_EQ(HostNameSniffer::sniff(hello), (HostNameSniffer::Result{State::found, "blocked.example"}));
    // Every shorter prefix asks for more bytes.
    for (size_t n = 0; n < hello.size(); ++n) {
        ASSERT_EQ(HostNameSniffer::sniff(std::span(hello.data(), n)).state, State::needMore) << n;
    }
    EXPECT_EQ(HostNameSniffer::sniff(clientHello(nullptr)).state, State::none);
    // Once its first record header is in, the hello is known to have begun and how long it is.
    for (size_t n : {size_t(5), size_t(100)}) {
        const auto partial = HostNameSniffer::sniff(std::span(hello.data(), n));
        EXPECT_TRUE(partial.begun) << n;
        EXPECT_EQ(partial.needed, hello.size()) << n;
    }
    EXPECT_FALSE(HostNameSniffer::sniff(std::span(hello.data(), 1)).begun);
}

TEST(HostNameSnifferTest, ReadsAHelloWhoseServerNameLiesPastTheFirstBytes) {
    const auto hello = paddedHello("blocked.example", 6000);
    ASSERT_GT(hello.size(), 6000u);
    const auto first = HostNameSniffer::sniff(std::span(hello.data(), 4096));
    EXPECT_EQ(first.state, State::needMore);
    EXPECT_EQ(first.needed, hello.size());
    EXPECT_EQ(HostNameSniffer::sniff(hello), (HostNameSniffer::Result{State::found, "blocked.example"}));
}

TEST(HostNameSnifferTest, JoinsAHelloSplitOverTwoRecords) {
    auto hello = clientHello("split.example");
    std::vector<uint8_t> body(hello.begin() + 5, hello.end());
    const size_t cut = 40;
    std::vector<uint8_t> twoRecords;
    auto record = [&](size_t from, size_t to) {
        const size_t len = to - from;
        twoRecords.insert(twoRecords.end(), {0x16, 0x03, 0x01, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
        twoRecords.insert(twoRecords.end(), body.begin() + static_cast<long>(from), body.begin() + static_cast<long>(to));
    };
    record(0, cut);
    record(cut, body.size());
    EXPECT_EQ(HostNameSniffer::sniff(twoRecords), (HostNameSniffer::Result{State::found, "split.example"}));
}

TEST(HostNameSnifferTest, HttpHostHeaderAndOtherProtocols) {
    struct Case {
        std::string bytes;
        HostNameSniffer::Result expected;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: example.org\r\n\r\n", {State::found, "example.org"}},
        {"POST /x HTTP/1.1\r\nUser-Agent: t\r\nhOsT:   Example.ORG:8080 \r\n", {State::found, "Example.ORG"}},
        {"GET / HTTP/1.1\r\nHost: [2001:db8::1]:80\r\n\r\n", {State::found, "2001:db8::1"}},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", {State::none, std::nullopt}},
        {"GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", {State::none, std::nullopt}},
        {"GET / HTTP/1.1\r\nHost: example.o", {State::needMore, std::nullopt, true}},
        {"GET", {State::needMore, std::nullopt}},
        {"", {State::needMore, std::nullopt}},
        // Empty lines before the request line, and lines ending in a bare LF.
        {"\r\n\r\nGET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n", {State::found, "blocked.example"}},
        {"\nGET / HTTP/1.1\nHost: blocked.example\n\n", {State::found, "blocked.example"}},
        {"\r\n", {State::needMore, std::nullopt}},
        {std::string(100, '\n') + "GET / HTTP/1.1\r\nHost: a.example\r\n\r\n", {State::none, std::nullopt}},
        {"SSH-2.0-OpenSSH_9.2\r\n", {State::none, std::nullopt}},
        {std::string("\x00\x01\x02", 3), {State::none, std::nullopt}},
        {std::string("\x16\x03\x03\x00\x05\x02\x00\x00\x01\x00", 10), {State::none, std::nullopt}},  // not a hello
    };
    for (const auto& c : cases) EXPECT_EQ(HostNameSniffer::sniff(bytesOf(c.bytes)), c.expected) << c.bytes;
}

// An absolute target (or CONNECT's authority) names the host a server
// follows; a Host header naming another host is a further name, so either
// may be checked. Until the Host header can come, the target's host is the
// name so far.
TEST(HostNameSnifferTest, AnAbsoluteTargetAndItsHostHeaderAreBothNames) {
    struct Case {
        std::string bytes;
        HostNameSniffer::Result expected;
    };
    const auto both = [](const char* host, const char* other) {
        return HostNameSniffer::Result{State::found, host, false, 0, {other}};
    };
    const Case cases[] = {
        {"GET http://blocked.example/ HTTP/1.1\r\nHost: allowed.example\r\n\r\n",
         both("blocked.example", "allowed.example")},
        {"GET http://allowed.example/ HTTP/1.1\r\nHost: blocked.example\r\n\r\n",
         both("allowed.example", "blocked.example")},
        {"CONNECT blocked.example:443 HTTP/1.1\r\nHost: allowed.example\r\n\r\n",
         both("blocked.example", "allowed.example")},
        {"CONNECT allowed.example:443 HTTP/1.1\r\nUser-Agent: t\r\nhost: blocked.example:443\r\n\r\n",
         both("allowed.example", "blocked.example")},
        // The same host (in any case, with or without a port) is one name.
        {"GET http://a.example:8080/x HTTP/1.1\r\nHost: A.Example:8080\r\n\r\n", {State::found, "a.example"}},
        {"GET HTTP://user@Blocked.Example:8080?q HTTP/1.1\r\n\r\n", {State::found, "Blocked.Example"}},
        // An implausible target leaves the Host header's name.
        {"GET http://a\\b/ HTTP/1.1\r\nHost: allowed.example\r\n\r\n", {State::found, "allowed.example"}},
        {"GET http:///x HTTP/1.1\r\nHost: allowed.example\r\n\r\n", {State::found, "allowed.example"}},
        // A path that merely contains a URL is not a target host.
        {"GET /http://blocked.example/ HTTP/1.1\r\nHost: allowed.example\r\n\r\n", {State::found, "allowed.example"}},
        // The head not yet whole: the target's host so far, the rest awaited.
        {"GET http://blocked.example/ HTTP/1.1\r\nAccept: */*\r\n", {State::needMore, "blocked.example", true}},
        {"GET http://blocked.example/ HTTP/1.1\r\nHo", {State::needMore, "blocked.example", true}},
        {"GET http://blocked.exa", {State::needMore, std::nullopt, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(HostNameSniffer::sniff(bytesOf(c.bytes)), c.expected) << c.bytes;
}

// Read as they arrive, in pieces of any size, the bytes give at each step
// what sniff() gives for all of them so far, and the same at the end.
TEST(HostNameSnifferTest, ReadingOnAsBytesArriveGivesWhatReadingThemAtOnceGives) {
    auto hello = clientHello("blocked.example");
    std::vector<uint8_t> twoRecords;
    {
        const std::vector<uint8_t> body(hello.begin() + 5, hello.end());
        for (auto [from, to] : {std::pair<size_t, size_t>(0, 3), std::pair<size_t, size_t>(3, body.size())}) {
            const size_t len = to - from;
            twoRecords.insert(twoRecords.end(),
                              {0x16, 0x03, 0x01, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
            twoRecords.insert(twoRecords.end(), body.begin() + static_cast<long>(from), body.begin() + static_cast<long>(to));
        }
    }
    const std::vector<std::vector<uint8_t>> inputs = {
        hello,
        clientHello(nullptr),
        paddedHello("blocked.example", 6000),
        twoRecords,
        bytesOf("\r\nGET http://blocked.example/ HTTP/1.1\r\nAccept: */*\r\nHost: allowed.example\r\n\r\n"),
        bytesOf("CONNECT allowed.example:443 HTTP/1.1\nUser-Agent: t\nhost: blocked.example:443\n\n"),
        bytesOf("GET / HTTP/1.1\r\nAccept: */*\r\n\r\n"),
        bytesOf(std::string(70, '\n') + "GET / HTTP/1.1\r\n"),
        bytesOf("SSH-2.0-OpenSSH_9.2\r\n"),
    };
    for (size_t input = 0; input < inputs.size(); ++input) {
        const auto& bytes = inputs[input];
        for (size_t step : {size_t(1), size_t(2), size_t(7), size_t(100), size_t(4096)}) {
            HostNameSniffer reader;
            HostNameSniffer::Result last;
            for (size_t n = 0; n < bytes.size();) {
                n = std::min(bytes.size(), n + step);
                const std::span prefix(bytes.data(), n);
                last = reader.read(prefix);
                const auto once = HostNameSniffer::sniff(prefix);
                // Once decided, a reader stays decided; until then it agrees prefix by prefix.
                if (once.state == State::needMore && last.state != State::needMore) continue;
                ASSERT_EQ(last, once) << "input " << input << ", step " << step << ", " << n << " bytes";
            }
            EXPECT_EQ(last, HostNameSniffer::sniff(bytes)) << "input " << input << ", step " << step;
        }
    }
}

// A hello held back short of the length its record declares costs nothing
// more however often it is looked at, and asks for exactly the bytes it
// lacks; the bytes a reader looks at grow with the bytes sent, not with the
// number of reads, also for an HTTP head sent a byte at a time.
TEST(HostNameSnifferTest, TheWorkOfReadingGrowsWithTheBytesNotTheLooks) {
    const auto hello = paddedHello("blocked.example", 31900);
    ASSERT_GT(hello.size(), 30000u);
    HostNameSniffer reader;
    const std::span partial(hello.data(), 30000);
    const auto first = reader.read(partial);
    EXPECT_EQ(first.state, State::needMore);
    EXPECT_TRUE(first.begun);
    EXPECT_EQ(reader.wanted(), hello.size());
    const auto examined = reader.bytesExamined();
    EXPECT_LT(examined, 64u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(reader.read(partial), first);
    EXPECT_EQ(reader.bytesExamined(), examined);
    EXPECT_EQ(reader.read(hello), (HostNameSniffer::Result{State::found, "blocked.example"}));
    EXPECT_LT(reader.bytesExamined(), examined + hello.size() + 64);
    EXPECT_EQ(reader.wanted(), 0u);

    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; head.size() < 30000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'x') + "\r\n";
    const auto bytes = bytesOf(head + "Host: blocked.example\r\n\r\n");
    HostNameSniffer byByte;
    HostNameSniffer::Result result;
    for (size_t n = 1; n <= bytes.size(); ++n) {
        result = byByte.read(std::span(bytes.data(), n));
        if (n < bytes.size() - 2) {
            ASSERT_EQ(result.state, State::needMore) << n;
        }
    }
    EXPECT_EQ(result, (HostNameSniffer::Result{State::found, "blocked.example"}));
    EXPECT_LT(byByte.bytesExamined(), 3 * bytes.size());
    EXPECT_EQ(byByte.wanted(), 0u);
}

}  // namespace
}  // namespace ferrow::platform
