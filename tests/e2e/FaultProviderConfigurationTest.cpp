// A provider configuration that cannot be used: the proxy runs on its
// built-in defaults (the system's servers), says so once, and answers.

#include <gtest/gtest.h>

#include "ProxyUnderTest.h"
#include "support/TestDnsServer.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;

// Each way of spoiling the configuration is one row of a table, and one loop runs a proxy of its
// own against every row. The resolv.conf written for that proxy names a local test server, so the
// expected address in an answer shows that queries went to the system's servers. The log is
// searched last, for the row's error and the fallback message.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(FaultProviderConfigurationTest, DamagedConfigurationFallsBackToTheSystemServers) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* error;
    };
    // The oversized file is well-formed JSON, so only its size can get it refused: 1,100,000
    // letters against 1,048,576 bytes in 1 MiB.
    const std::vector<Case> cases = {
        {"not JSON", [](const auto& p) { std::ofstream(p) << R"({"servers": ["127.0.0.1)"; },
         "Malformed provider configuration"},
        {"empty", [](const auto& p) { std::ofstream{p}; }, "Malformed provider configuration"},
        {"not an object", [](const auto& p) { std::ofstream(p) << R"(["127.0.0.1"])"; },
         "Malformed provider configuration"},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); },
         "Malformed provider configuration"},
        {"larger than 1 MiB",
         [](const auto& p) { std::ofstream(p) << R"({"providerName": ")" << std::string(1100000, 'x') << "\"}"; },
         "Malformed provider configuration"},
        {"missing", [](const auto&) {}, "Cannot read provider configuration"},
    };
    test::TestDnsServer upstream;
    upstream.addA("allowed.example", {192, 0, 2, 7}, 60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder each time keeps one case's file and log lines out of the next.
        test::TempDir dir;
        test::ProxyUnderTest proxy(dir);
        proxy.writeResolvConf("nameserver 127.0.0.1:" + std::to_string(upstream.port()) + "\n");
        c.make(dir / "provider.json");
        ASSERT_NO_THROW(proxy.start(dir / "provider.json"));

        auto answer = proxy.ask("allowed.example", 10s);
        ASSERT_TRUE(answer) << proxy.log();
        EXPECT_EQ(test::rcodeOf(*answer), 0);
        EXPECT_EQ(test::lastAddress(*answer), (std::vector<uint8_t>{192, 0, 2, 7}));
        auto blocked = proxy.ask("blocked.example", 10s);
        ASSERT_TRUE(blocked);
        EXPECT_EQ(test::lastAddress(*blocked), (std::vector<uint8_t>{0, 0, 0, 0})) << "filtering goes on";
        EXPECT_EQ(proxy.stop(), 0);
        // Read after the stop, so that an error repeated at any time in the run breaks the count
        // of one.
        const auto log = proxy.log();
        EXPECT_EQ(occurrences(log, c.error), 1u) << log;
        EXPECT_NE(log.find("using the defaults"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace ferrow
