// The proxy executable on a loopback port, queried with dig and raw sockets,
// forwarding to a loopback test upstream.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/CaptureLogSink.h"
#include "platform/Notify.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"
#include "shared/ChildProcess.h"
#include "TestBlocklist.h"
#include "shared/StatsDatabase.h"

extern char** environ;

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using test::makeQuery;

// What dig printed, parsed. The status stays empty when no header line came back, as after a
// timeout, so a comparison with "NOERROR" fails instead of passing on an empty answer.
struct DigAnswer {
    std::string status;
    std::vector<std::string> records;  // "TTL TYPE DATA"
    std::string raw;
};

// Gives each test its own folders, upstream and proxy process. Members are initialised in the
// order declared, so dir has to stay above support and run, which are built from it.
struct DnsProxyEndToEndTest : ::testing::Test {
    test::TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path run = dir / "run";
    test::TestDnsServer upstream;
    uint16_t port = 0;
    // -1 means that no child is running; TearDown then sends no signal.
    pid_t proxy = -1;

    // The files and the upstream's records have to be in place before startProxy(), which comes
    // last because the proxy is handed these paths and the upstream's port at launch.
    void SetUp() override {
        std::filesystem::create_directories(support);
        std::filesystem::create_directories(run);
        ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
        writeSharedConfig("zeroIP");
        writeUserBlocklist({});
        upstream.addA("allowed.example", {192, 0, 2, 1}, 3600);
        upstream.addA("other.example", {192, 0, 2, 2}, 3600);
        std::ofstream(dir / "provider.json") << R"({"providerName": "Test upstream", "servers": ["127.0.0.1:)"
                                             << upstream.port() << "\"]}";
        // The system path: an address where nothing answers.
        std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.254\n";
        startProxy();
    }

    void TearDown() override {
        if (proxy > 0) {
            ::kill(proxy, SIGTERM);
            // A status of 0 is part of every test here: a proxy that crashes or fails while
            // shutting down on SIGTERM fails the test even if its answers were right.
            EXPECT_EQ(test::waitForChild(proxy), 0);
        }
        if (HasFailure()) std::cerr << test::readText(dir / "proxy.log");
    }

    void writeSharedConfig(const std::string& response) {
        std::ofstream(support / "config.json")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
            << R"( "loggingLevel": 2, "blockedResponseTTL": 60, "blockResponseType": ")" << response << "\"}";
    }

    // Joins the names as JSON strings: {"a", "b"} becomes "a", "b" and an empty list leaves [].
    // Names are not escaped, so they must hold no quote or backslash.
    void writeUserBlocklist(const std::vector<std::string>& names) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "\"" : ", \"") + n + "\"";
        std::ofstream(support / "daemon-config.json.tmp")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "trustedNetworks": [],)"
            << R"( "parentalControlEnabled": false, "isParentalLocked": false, "userAllowlist": [], "userBlocklist": [)"
            << list << R"(], "bandwidthPollIntervalSeconds": 10, "appRules": [], "lastModified": 0})";
        // The stream above is a temporary, closed at the end of its statement, so the text is
        // complete before the rename. The rename replaces the old file in one step, and a running
        // proxy reads either the old list or the new one, not half of it.
        std::filesystem::rename(support / "daemon-config.json.tmp", support / "daemon-config.json");
    }

    // Starts the proxy on a random port and returns once its log holds the ready line. A child
    // that exits early leads to another port, up to five attempts. The FAIL at the end leaves only
    // this helper, with proxy at -1, so a caller that goes on has to check proxy itself.
    void startProxy(const std::vector<std::string>& extra = {}) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = test::randomHighPort();
            std::vector<std::string> args = {PROXY_PATH, "--support-dir", support.string(), "--run-dir", run.string(),
                                             "--listen", "127.0.0.1:" + std::to_string(port), "--config",
                                             dir.file("provider.json"), "--resolv-conf", dir.file("resolv.conf"),
                                             "--log-file", dir.file("proxy.log"), "--log-dir", dir.path().string()};
            args.insert(args.end(), extra.begin(), extra.end());
            proxy = test::spawnProgram(args);
            // Ready in well under a second on a quiet machine; a loaded disk can hold
            // the first stats.db write for seconds.
            const auto limit = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < limit) {
                if (test::readText(dir / "proxy.log").find("DNS Proxy ready") != std::string::npos) return;
                int status = 0;
                if (::waitpid(proxy, &status, WNOHANG) == proxy) break;  // port taken: try another
                std::this_thread::sleep_for(20ms);
            }
            ::kill(proxy, SIGKILL);
            test::waitForChild(proxy);
            proxy = -1;
        }
        FAIL() << "the proxy did not start";
    }

    // Resets proxy so that TearDown does not signal a process that has already been waited for.
    void stopProxy() {
        ::kill(proxy, SIGTERM);
        EXPECT_EQ(test::waitForChild(proxy), 0);
        proxy = -1;
    }

    // Callers pass just the last part of the event name. The proxy acts on the event some time
    // after this returns, so tests repeat a query until the change shows.
    void post(const char* event) {
        platform::Notify(run, platform::Logger("test", "notify", {std::make_shared<platform::CaptureLogSink>()}))
            .post(std::string("quenmark.tolvanemac.") + event);
    }

    // Runs dig once and parses its text. With a single try of 3 seconds, a lost answer is not
    // hidden by a retry, and one call sends one query, which the tests that count queries rely on.
    DigAnswer dig(const std::string& name, const std::string& type = "A", bool tcp = false) {
        std::string command = "dig @127.0.0.1 -p " + std::to_string(port) + " +tries=1 +time=3 +noall +comments +answer " +
                              (tcp ? "+tcp " : "") + name + " " + type + " 2>&1";
        DigAnswer result;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::array<char, 512> line{};
        while (pipe && std::fgets(line.data(), line.size(), pipe)) {
            std::string text(line.data());
            result.raw += text;
            if (auto at = text.find("status: "); at != std::string::npos) {
                // Skips the 8 characters of "status: " and reads up to the comma: "status:
                // NXDOMAIN, id: 7" gives NXDOMAIN.
                auto start = at + 8;
                result.status = text.substr(start, text.find(',', start) - start);
            }
            std::istringstream words(text);
            std::vector<std::string> tokens{std::istream_iterator<std::string>(words), {}};
            if (!text.starts_with(";") && tokens.size() >= 5 && tokens[2] == "IN") {
                result.records.push_back(tokens[1] + " " + tokens[3] + " " + tokens[4]);
            }
        }
        if (pipe) ::pclose(pipe);
        return result;
    }
};

TEST_F(DnsProxyEndToEndTest, BlockedNamesAreAnsweredLocallyOverUdpAndTcp) {
    struct Case {
        std::string type;
        std::vector<std::string> records;
    };
    // Types without a zero address to give, here MX and HTTPS, are expected to come back as
    // NOERROR with no record.
    std::vector<Case> cases = {
        {"A", {"60 A 0.0.0.0"}}, {"AAAA", {"60 AAAA ::"}}, {"MX", {}}, {"HTTPS", {}}};
    for (bool tcp : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.type + (tcp ? " tcp" : " udp"));
            auto answer = dig("blocked.example", c.type, tcp);
            EXPECT_EQ(answer.status, "NOERROR") << answer.raw;
            EXPECT_EQ(answer.records, c.records) << answer.raw;
        }
    }
    EXPECT_EQ(upstream.received(), 0u);

    // configChanged brings in a new block response.
    writeSharedConfig("nxdomain");
    post("configChanged");
    DigAnswer answer;
    // Until the new config is loaded the answer is still NOERROR, so the loop asks again, up to
    // 100 times with 20 ms between.
    for (int i = 0; i < 100 && answer.status != "NXDOMAIN"; ++i) {
        std::this_thread::sleep_for(20ms);
        answer = dig("tracker.example");
    }
    EXPECT_EQ(answer.status, "NXDOMAIN") << answer.raw;
    EXPECT_EQ(upstream.received(), 0u);
}

// The upstream hands out a TTL of 3600, yet clients see 0, so they come back to the proxy for each
// lookup. The upstream's count staying at 1 shows that the cache ignores letter case and serves
// UDP and TCP alike.
TEST_F(DnsProxyEndToEndTest, AllowedNamesComeFromUpstreamThenFromTheCache) {
    auto first = dig("allowed.example");
    EXPECT_EQ(first.status, "NOERROR") << first.raw;
    EXPECT_EQ(first.records, (std::vector<std::string>{"0 A 192.0.2.1"})) << "clients get TTL 0";
    EXPECT_EQ(upstream.receivedFor("allowed.example"), 1u);

    auto again = dig("Allowed.Example");
    EXPECT_EQ(again.records, (std::vector<std::string>{"0 A 192.0.2.1"}));
    auto overTcp = dig("allowed.example", "A", true);
    EXPECT_EQ(overTcp.records, (std::vector<std::string>{"0 A 192.0.2.1"}));
    EXPECT_EQ(upstream.receivedFor("allowed.example"), 1u) << "served from the cache";

    // A name not asked before, so this takes the path to the upstream over TCP, where the earlier
    // TCP query was a cache hit.
    auto fresh = dig("other.example", "A", true);
    EXPECT_EQ(fresh.records, (std::vector<std::string>{"0 A 192.0.2.2"}));
    auto missing = dig("missing.example");
    EXPECT_EQ(missing.status, "NXDOMAIN");
}

TEST_F(DnsProxyEndToEndTest, MalformedAndResponseDatagrams) {
    test::UdpClient client(port);
    // Five bytes are less than the 12-byte DNS header. The reply still carries the ID 0xABCD;
    // flags 0x8181 are the response bit, the query's recursion-desired bit, recursion available
    // and code 1, format error. The four counts are zero.
    auto formErr = client.exchange({0xAB, 0xCD, 0x01, 0x00, 0x00});
    ASSERT_TRUE(formErr);
    EXPECT_EQ(*formErr, (std::vector<uint8_t>{0xAB, 0xCD, 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}));

    auto response = makeQuery("allowed.example", 1);
    // Sets the top bit of the flags, which marks the message as a response. Answering such
    // messages could make two servers reply to each other without end.
    response[2] |= 0x80;
    EXPECT_FALSE(client.exchange(response, 500ms)) << "a response gets nothing";
    EXPECT_EQ(upstream.received(), 0u);
    EXPECT_TRUE(client.exchange(makeQuery("blocked.example", 1))) << "still serving";
}

TEST_F(DnsProxyEndToEndTest, UserListChangeBlocksOnTheNextQuery) {
    // Puts the name in the cache first. The block below then proves that a list change also
    // overrides an answer that is already cached.
    EXPECT_EQ(dig("allowed.example").records, (std::vector<std::string>{"0 A 192.0.2.1"}));
    writeUserBlocklist({"allowed.example"});
    post("userListsChanged");
    DigAnswer answer;
    for (int i = 0; i < 100; ++i) {
        answer = dig("allowed.example");
        if (answer.records == std::vector<std::string>{"60 A 0.0.0.0"}) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(answer.records, (std::vector<std::string>{"60 A 0.0.0.0"})) << answer.raw;
    EXPECT_NE(test::readText(dir / "proxy.log").find("User lists reloaded - DNS cache cleared"), std::string::npos);
}

TEST_F(DnsProxyEndToEndTest, FailingUpstreamOpensTheBreakerAndBlockingGoesOn) {
    // The proxy's configuration names this port, so the upstream has to come back on the same one.
    auto upstreamPort = upstream.port();
    upstream.stop();
    // Each round asks a different name, so no answer kept for an earlier one can stand in for a
    // fresh failure. The five failures in a row are what the log line below reports.
    for (int i = 0; i < 5; ++i) {
        auto answer = dig("down" + std::to_string(i) + ".example");
        EXPECT_EQ(answer.status, "SERVFAIL") << answer.raw;
    }
    EXPECT_NE(test::readText(dir / "proxy.log").find("OPEN - 5 consecutive failures"), std::string::npos);

    // While open, allowed names skip the failing upstream.
    EXPECT_EQ(dig("allowed.example").status, "SERVFAIL");
    EXPECT_EQ(dig("blocked.example").records, (std::vector<std::string>{"60 A 0.0.0.0"}));
    EXPECT_NE(test::readText(dir / "proxy.log").find("Circuit breaker OPEN - sending allowed.example to the system resolver"),
              std::string::npos);

    // Once it is back, a probe (every 5 s) finds it, and it answers the clients again.
    upstream.start(upstreamPort);
    const auto limit = std::chrono::steady_clock::now() + 30s;
    DigAnswer answer;
    while (std::chrono::steady_clock::now() < limit) {
        answer = dig("allowed.example");
        if (answer.status == "NOERROR") break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(answer.records, (std::vector<std::string>{"0 A 192.0.2.1"})) << answer.raw;
    // The loop ends at the first NOERROR, so one query for this name is expected: the one asked
    // while the breaker was open did not reach the upstream.
    EXPECT_EQ(upstream.receivedFor("allowed.example"), 1u);
}

TEST_F(DnsProxyEndToEndTest, SeveralThreadsAnswerEveryQueryWithItsOwnAnswer) {
    stopProxy();
    // startProxy() looks for the ready line in this log. Left in place, the first run's line would
    // make it return before the new process listens.
    std::filesystem::remove(dir / "proxy.log");
    startProxy({"--threads", "4"});
    ASSERT_GT(proxy, 0);

    // Blocked, forwarded-then-cached and unknown names from many sockets at once,
    // several queries outstanding per socket.
    struct Name {
        std::string name;
        uint16_t rcode;
        std::vector<uint8_t> address;  // empty: no answer record
    };
    const std::vector<Name> names = {{"blocked.example", 0, {0, 0, 0, 0}},
                                     {"allowed.example", 0, {192, 0, 2, 1}},
                                     {"tracker.example", 0, {0, 0, 0, 0}},
                                     {"other.example", 0, {192, 0, 2, 2}},
                                     {"missing.example", 3, {}}};
    // Fills the cache, so that the load below needs nothing from the upstream. These three queries
    // are the "+ 3" in the total at the end.
    for (const auto& name : {"allowed.example", "other.example", "missing.example"}) {
        ASSERT_FALSE(dig(name).status.empty()) << name;
    }
    const size_t upstreamBefore = upstream.received();
    // 8 clients x 25 rounds x 5 queries make 1000. The window equals the number of names, so each
    // round asks each name once, two of them blocked; changing either number alone breaks the
    // blocked count below.
    constexpr int clients = 8, rounds = 25, window = 5;
    std::vector<std::string> failures;
    std::mutex failuresLock;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // Threads collect their failures under the lock, and the main thread compares the list
            // after joining them. "return fail(...)" ends that client at its first error.
            auto fail = [&](const std::string& what) {
                std::lock_guard lock(failuresLock);
                failures.push_back("client " + std::to_string(c) + ": " + what);
            };
            test::UdpClient client(port);
            for (int r = 0; r < rounds; ++r) {
                std::map<uint16_t, const Name*> outstanding;
                for (int w = 0; w < window; ++w) {
                    // IDs do not repeat: a client uses 25 x 5 = 125 of its block of 1000, and the
                    // highest, 7 x 1000 + 24 x 5 + 4 = 7124, fits in 16 bits. An answer sent to
                    // the wrong client therefore shows up as an unexpected ID.
                    auto id = static_cast<uint16_t>(c * 1000 + r * window + w);
                    const Name& name = names[static_cast<size_t>(c + r + w) % names.size()];
                    outstanding[id] = &name;
                    client.send(makeQuery(name.name, 1, id));
                }
                // Answers may arrive in any order and are matched by ID. Each ID is erased once
                // answered, so a duplicate answer read while others are outstanding fails too.
                while (!outstanding.empty()) {
                    auto answer = client.receive(5s);
                    if (!answer) return fail("no answer for " + outstanding.begin()->second->name);
                    uint16_t id = test::countAt(*answer, 0);
                    auto it = outstanding.find(id);
                    if (it == outstanding.end()) return fail("unexpected id " + std::to_string(id));
                    // Refers to the element of names, not to the map entry, so it stays valid
                    // after the erase.
                    const Name& name = *it->second;
                    outstanding.erase(it);
                    auto expected = makeQuery(name.name, 1, id);
                    size_t question = expected.size() - 12;
                    bool sameQuestion = answer->size() >= 12 + question &&
                                        std::equal(expected.begin() + 12, expected.end(), answer->begin() + 12);
                    uint16_t answers = test::countAt(*answer, 6);
                    // Byte 6 of the header holds the answer count. The address is read from the
                    // last four bytes, which works as long as nothing follows the single A record.
                    bool rightData = name.address.empty()
                                         ? answers == 0
                                         : answers == 1 && std::equal(name.address.begin(), name.address.end(),
                                                                      answer->end() - 4);
                    if (!sameQuestion || test::rcodeOf(*answer) != name.rcode || !rightData) {
                        return fail("wrong answer for " + name.name);
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(upstream.received(), upstreamBefore) << "the allowed names come from the cache";

    // Every query is counted once, whichever thread answered it.
    stopProxy();
    shared::StatsDatabase db(support, platform::Logger("test", "stats", {std::make_shared<platform::CaptureLogSink>()}));
    int64_t total = 0, blocked = 0;
    // Sums the hourly buckets, so a run that crosses the hour still gives the full total. The
    // proxy has exited by now, and nothing is adding to the counts.
    for (const auto& hour : db.getHourlyStats(48)) {
        total += hour.stats.totalQueries;
        blocked += hour.stats.blockedQueries;
    }
    EXPECT_EQ(total, clients * rounds * window + 3);
    // Two blocked names per round: 8 x 25 x 2 = 400 of the 1003 queries.
    EXPECT_EQ(blocked, clients * rounds * 2);
}

TEST(DnsProxyExecutableTest, RefusesBadArguments) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    std::vector<Case> cases = {
        {{"--run-dir", dir.file("run")}, 2},
        {{"--support-dir", dir.file("s"), "--run-dir", dir.file("r"), "--listen", "127.0.0.1:70000"}, 2},
        {{"--support-dir", dir.file("s"), "--run-dir", dir.file("r"), "--listen", "localhost:53"}, 2},
        {{"--support-dir", dir.file("s"), "--run-dir", dir.file("r"), "--bogus", "1"}, 2},
        {{"--support-dir", dir.file("s"), "--run-dir", dir.file("r"), "--listen", "192.0.2.1:5353"}, 1},
    };
    // Taken by value because the arguments are extended below; the table itself stays as written.
    for (auto c : cases) {
        c.args.insert(c.args.begin(), PROXY_PATH);
        c.args.insert(c.args.end(), {"--log-dir", dir.file("logs")});  // never /var/log
        // The child inherits stderr, so its complaints go to /dev/null. The duplicate keeps the
        // test's own stderr, which is put back once the child has ended.
        int fd = ::dup(2);
        std::freopen("/dev/null", "w", stderr);
        int code = test::waitForChild(test::spawnProgram(c.args));
        ::dup2(fd, 2);
        ::close(fd);
        EXPECT_EQ(code, c.code) << c.args.back();
    }
}

}  // namespace
}  // namespace ferrow
