/*
 * Checks how provider settings are read from JSON, from values in memory through fromJson and from
 * files through load. One bad value does not fail the whole configuration: the tests expect it to
 * be dropped or replaced by its default. A file that cannot be used at all is expected to throw
 * ProviderConfigurationError instead. The fixture's logger writes to a capturing sink, so a
 * refusal can be checked by its log line as well as by the resulting value.
 */
#include "dnsproxy/ProviderConfiguration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/CaptureLogSink.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

using nlohmann::json;

struct ProviderConfigurationTest : ::testing::Test {
    std::shared_ptr<platform::CaptureLogSink> sink = std::make_shared<platform::CaptureLogSink>();
    platform::Logger log{"test", "PROXY", {sink}};
};

TEST_F(ProviderConfigurationTest, PortsAsNumberOrDecimalStringWithinRange) {
    struct Case {
        json value;
        uint16_t port;
        bool refused;
    };
    // The accepted values include both ends of the range, 1 and 65535, and the refused ones their
    // neighbours 0 and 65536. A refused value leaves the default 853. The long run of nines does
    // not fit in 64 bits, so overflow must be refused rather than wrapped.
    std::vector<Case> cases = {{8853, 8853, false},  {"8853", 8853, false}, {1, 1, false},       {65535, 65535, false},
                               {0, 853, true},       {65536, 853, true},    {-1, 853, true},     {"-1", 853, true},
                               {"12a", 853, true},   {"", 853, true},       {1.5, 853, true},    {true, 853, true},
                               {"99999999999999999999", 853, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        // Without this, a warning from an earlier case would still be found in a later one.
        sink->clear();
        auto config = ProviderConfiguration::fromJson({{"dotHostname", "dns.example"}, {"dotPort", c.value}}, log);
        EXPECT_EQ(config.dotPort, c.port);
        EXPECT_EQ(sink->contains(platform::LogLevel::warning, "Refusing dotPort"), c.refused);
    }
    EXPECT_EQ(ProviderConfiguration::fromJson(json::object(), log).dotPort, 853);
}

TEST_F(ProviderConfigurationTest, KeysAndDefaults) {
    auto defaults = ProviderConfiguration::fromJson(json::object(), log);
    EXPECT_EQ(defaults.providerName, "Local Blocklist");
    EXPECT_EQ(defaults.protocol, DNSProtocolType::system);
    EXPECT_TRUE(defaults.servers.empty());

    // Two of the four servers survive, in their given order: "nope" and the number 7 are dropped
    // without losing the others. "::1" names no port and gets 53.
    auto config = ProviderConfiguration::fromJson(
        {{"providerName", "Test"}, {"protocol", "legacy"}, {"servers", {"127.0.0.1:5300", "::1", "nope", 7}}}, log);
    EXPECT_EQ(config.providerName, "Test");
    EXPECT_EQ(config.protocol, DNSProtocolType::legacy);
    ASSERT_EQ(config.servers.size(), 2u);
    EXPECT_EQ(config.servers[0].toString(), "127.0.0.1:5300");
    EXPECT_EQ(config.servers[1].toString(), "[::1]:53");
    EXPECT_TRUE(sink->contains("Refusing server \"nope\""));
    EXPECT_EQ(config.keyList(), "protocol, providerName, servers");

    EXPECT_EQ(ProviderConfiguration::fromJson({{"protocol", "carrier-pigeon"}}, log).protocol, DNSProtocolType::system);
    EXPECT_EQ(ProviderConfiguration::fromJson({{"providerName", 3}}, log).providerName, "Local Blocklist");
}

TEST_F(ProviderConfigurationTest, QueryTimeoutInSecondsWithinRange) {
    struct Case {
        json value;
        std::optional<std::chrono::milliseconds> timeout;
    };
    // Seconds become milliseconds, fractions included: 0.25 gives 250. 60 is accepted and 61 is
    // not, and the string "5" is refused although a port may be a string.
    for (const auto& c : std::vector<Case>{{1, std::chrono::milliseconds(1000)},
                                           {0.25, std::chrono::milliseconds(250)},
                                           {60, std::chrono::milliseconds(60000)},
                                           {0.05, std::nullopt},
                                           {61, std::nullopt},
                                           {"5", std::nullopt},
                                           {-1, std::nullopt}}) {
        SCOPED_TRACE(c.value.dump());
        sink->clear();
        auto config = ProviderConfiguration::fromJson({{"queryTimeout", c.value}}, log);
        EXPECT_EQ(config.queryTimeout, c.timeout);
        EXPECT_EQ(sink->contains(platform::LogLevel::warning, "Refusing queryTimeout"), !c.timeout);
    }
    EXPECT_FALSE(ProviderConfiguration::fromJson(json::object(), log).queryTimeout);
}

TEST_F(ProviderConfigurationTest, UnusableFilesAreErrors) {
    test::TempDir dir;
    std::ofstream(dir / "array.json") << "[1, 2]";
    std::ofstream(dir / "broken.json") << "{\"protocol\": ";
    std::ofstream(dir / "good.json") << R"({"protocol": "dot", "dotHostname": "dns.example", "dotPort": "8853"})";
    // This path exists but is no regular file, and is expected to count as malformed; unreadable
    // is expected for the missing file.
    std::filesystem::create_directory(dir / "directory.json");
    // The filler alone is maxFileSize bytes, so the JSON around it takes the file over the limit.
    // The text is otherwise well formed, which leaves its size as the reason to refuse it.
    std::ofstream(dir / "large.json") << R"({"providerName": ")"
                                      << std::string(ProviderConfiguration::maxFileSize, 'x') << "\"}";
    struct Case {
        std::string file;
        ProviderConfigurationError::Case error;
    };
    for (const auto& c : std::vector<Case>{{"missing.json", ProviderConfigurationError::Case::unreadable},
                                           {"array.json", ProviderConfigurationError::Case::malformed},
                                           {"broken.json", ProviderConfigurationError::Case::malformed},
                                           {"directory.json", ProviderConfigurationError::Case::malformed},
                                           {"large.json", ProviderConfigurationError::Case::malformed}}) {
        SCOPED_TRACE(c.file);
        try {
            ProviderConfiguration::load(dir / c.file, log);
            // Reached only when load did not throw; FAIL returns from the test, so the later cases
            // do not run.
            FAIL() << "loaded";
        } catch (const ProviderConfigurationError& error) {
            EXPECT_EQ(error.errorCase(), c.error);
            EXPECT_NE(std::string(error.what()).find(c.file), std::string::npos);
        }
    }
    auto good = ProviderConfiguration::load(dir / "good.json", log);
    EXPECT_EQ(good.protocol, DNSProtocolType::dot);
    EXPECT_EQ(good.dotPort, 8853);
}

}  // namespace
}  // namespace ferrow::dnsproxy
