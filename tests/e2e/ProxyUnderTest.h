#pragma once

// The proxy executable on a loopback port over temporary folders, with a
// provider configuration and a resolv.conf of the test's choosing, asked
// with real UDP queries.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/ChildProcess.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "TestBlocklist.h"

namespace ferrow::test {

class ProxyUnderTest {
public:
    using Bytes = std::vector<uint8_t>;

    explicit ProxyUnderTest(const TempDir& dir) : dir_(dir) {
        std::filesystem::create_directories(support());
        std::filesystem::create_directories(run());
        if (buildTestBlocklist(dir_, support()) != 0) throw std::runtime_error("v4tool failed");
        writeSharedConfig(0);
    }
    ~ProxyUnderTest() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitForChild(pid_);
        }
    }
    ProxyUnderTest(const ProxyUnderTest&) = delete;
    ProxyUnderTest& operator=(const ProxyUnderTest&) = delete;

    std::filesystem::path support() const { return dir_ / "support"; }
    std::filesystem::path run() const { return dir_ / "run"; }
    std::filesystem::path logFile() const { return dir_ / "proxy.log"; }
    uint16_t port() const { return port_; }

    // loggingLevel 0 (minimal) writes warnings and errors only.
    void writeSharedConfig(int loggingLevel) const {
        std::ofstream(support() / "config.json")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
            << R"( "loggingLevel": )" << loggingLevel << R"(, "blockedResponseTTL": 60, "blockResponseType": "zeroIP"})";
    }
    void writeResolvConf(const std::string& text) const { std::ofstream(dir_ / "resolv.conf") << text; }

    // Starts the proxy (with --config FILE when given) and waits until it
    // answers a blocked name, which needs no upstream.
    void start(const std::optional<std::filesystem::path>& config) {
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
            port_ = randomHighPort();
            std::vector<std::string> args = {PROXY_PATH, "--support-dir", support().string(), "--run-dir",
                                             run().string(), "--listen", "127.0.0.1:" + std::to_string(port_),
                                             "--resolv-conf", dir_.file("resolv.conf"), "--log-file",
                                             logFile().string(), "--log-dir", dir_.path().string(), "--threads", "2"};
            if (config) args.insert(args.end(), {"--config", config->string()});
            pid_ = spawnProgram(args);
            UdpClient client(port_);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < limit) {
                if (client.exchange(makeQuery("blocked.example", 1), std::chrono::milliseconds(100))) return;
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // port taken, or no start: try again
            }
            ::kill(pid_, SIGKILL);
            waitForChild(pid_);
            pid_ = -1;
        }
        throw std::runtime_error("the proxy did not start");
    }

    // SIGTERM; the exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        int status = waitForChild(pid_);
        pid_ = -1;
        return status;
    }

    std::string log() const { return readText(logFile()); }

    // Sends every query at once from one socket; the answers by query, in
    // order (nothing for those not answered within `limit`).
    std::vector<std::optional<Bytes>> askAll(const std::vector<Bytes>& queries, std::chrono::milliseconds limit) const {
        UdpClient client(port_);
        for (const auto& query : queries) client.send(query);
        std::vector<std::optional<Bytes>> answers(queries.size());
        size_t got = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got < queries.size()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            auto answer = client.receive(left);
            if (!answer || answer->size() < 2) break;
            for (size_t i = 0; i < queries.size(); ++i) {
                if (!answers[i] && (*answer)[0] == queries[i][0] && (*answer)[1] == queries[i][1]) {
                    answers[i] = std::move(*answer);
                    ++got;
                    break;
                }
            }
        }
        return answers;
    }

    std::optional<Bytes> ask(const std::string& name, std::chrono::milliseconds limit) const {
        return askAll({makeQuery(name, 1)}, limit).front();
    }

private:
    const TempDir& dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Queries for n distinct names "<prefix><i>.example", with distinct identifiers.
inline std::vector<std::vector<uint8_t>> distinctQueries(const std::string& prefix, size_t n) {
    std::vector<std::vector<uint8_t>> queries;
    for (size_t i = 0; i < n; ++i) {
        queries.push_back(makeQuery(prefix + std::to_string(i) + ".example", 1, static_cast<uint16_t>(0x1000 + i)));
    }
    return queries;
}

// The last four bytes of an answer: the address of its one A record.
inline std::vector<uint8_t> lastAddress(const std::vector<uint8_t>& answer) {
    if (answer.size() < 4) return {};
    return {answer.end() - 4, answer.end()};
}

}  // namespace ferrow::test
