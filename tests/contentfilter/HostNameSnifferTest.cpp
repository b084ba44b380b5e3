#include "platform/HostNameSniffer.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>

namespace ferrow::platform {
namespace {

using State = HostNameSniffer::State;

// The first flight of a real TLS client, with or without a server name.
std::vector<uint8_t> clientHello(const char* serverName) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    if (serverName) SSL_set_tlsext_host_name(ssl.get(), serverName);
    SSL_connect(ssl.get());
    std::vector<uint8_t> bytes(static_cast<size_t>(BIO_ctrl_pending(out)));
    BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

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
        {"GET / HTTP/1.1\r\nHost: example.o", {State::needMore, std::nullopt}},
        {"GET", {State::needMore, std::nullopt}},
        {"", {State::needMore, std::nullopt}},
        {"SSH-2.0-OpenSSH_9.2\r\n", {State::none, std::nullopt}},
        {std::string("\x00\x01\x02", 3), {State::none, std::nullopt}},
        {std::string("\x16\x03\x03\x00\x05\x02\x00\x00\x01\x00", 10), {State::none, std::nullopt}},  // not a hello
    };
    for (const auto& c : cases) EXPECT_EQ(HostNameSniffer::sniff(bytesOf(c.bytes)), c.expected) << c.bytes;
}

}  // namespace
}  // namespace ferrow::platform
