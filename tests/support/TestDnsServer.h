/*
 * Runs an io_context on one background thread, where a receive handler passes datagrams to a
 * parser that looks the name up in the zone and sends the reply at once or from a timer. The test
 * thread steers it meanwhile: zone and per-name counts are shared under a mutex; mode, delay and
 * the total are atomics. start() and stop() change socket, context and port without that lock, so
 * one thread should make those calls. Zone, settings and counts survive a restart.
 */
#pragma once

// A small authoritative DNS server on loopback for tests: answers a fixed
// zone over UDP and counts what it receives. It can also drop every query
// (silent), answer late (setDelay) or lie: another identifier, another
// question, or a few bytes that are no DNS message at all (garbage).

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ferrow::test {

class TestDnsServer {
public:
    enum class Mode { answer, silent, wrongId, wrongQuestion, garbage };

    struct Record {
        uint16_t type;                 // 1 (A) or 28 (AAAA)
        std::vector<uint8_t> address;  // 4 or 16 bytes
        uint32_t ttl;
    };

    // Port 0 picks a free port; give the old port to start again where it was.
    explicit TestDnsServer(uint16_t port = 0, std::string address = "127.0.0.1") : address_(std::move(address)) {
        start(port);
    }
    ~TestDnsServer() { stop(); }
    TestDnsServer(const TestDnsServer&) = delete;
    TestDnsServer& operator=(const TestDnsServer&) = delete;

    void addA(const std::string& name, std::array<uint8_t, 4> address, uint32_t ttl) {
        std::lock_guard lock(mutex_);
        zone_[lower(name)].push_back(Record{1, {address.begin(), address.end()}, ttl});
    }
    void addAAAA(const std::string& name, std::array<uint8_t, 16> address, uint32_t ttl) {
        std::lock_guard lock(mutex_);
        zone_[lower(name)].push_back(Record{28, {address.begin(), address.end()}, ttl});
    }
    // Forgets every record of the name.
    void removeName(const std::string& name) {
        std::lock_guard lock(mutex_);
        zone_.erase(lower(name));
    }
    void setMode(Mode mode) { mode_ = mode; }
    void setDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }

    uint16_t port() const { return port_; }
    size_t received() const { return received_.load(); }
    size_t receivedFor(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(lower(name));
        return it == counts_.end() ? 0 : it->second;
    }

    void start(uint16_t port) {
        stop();
        context_ = std::make_unique<boost::asio::io_context>();
        socket_ = std::make_unique<boost::asio::ip::udp::socket>(*context_);
        boost::asio::ip::udp::endpoint at(boost::asio::ip::make_address(address_), port);
        socket_->open(at.protocol());
        // Child processes (the proxy under test) must not keep the port bound.
        ::fcntl(socket_->native_handle(), F_SETFD, FD_CLOEXEC);
        socket_->bind(at);
        port_ = socket_->local_endpoint().port();
        // Queued before the thread starts, since run() returns at once when the context has no
        // work.
        receive();
        thread_ = std::thread([this] { context_->run(); });
    }

    void stop() {
        if (!context_) return;
        context_->stop();
        if (thread_.joinable()) thread_.join();
        // The socket refers to its context and has to go first; destroying the context then drops
        // delayed replies whose timers have not fired.
        socket_.reset();
        context_.reset();
    }

    static std::string lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

private:
    // One receive is outstanding at a time because buffer_ and sender_ are reused; handle() gets
    // copies, which a delayed reply still needs after the next datagram overwrites them. An abort
    // ends the chain, while other errors just lead to the next receive.
    void receive() {
        socket_->async_receive_from(boost::asio::buffer(buffer_), sender_,
                                    [this](boost::system::error_code ec, size_t size) {
                                        if (ec == boost::asio::error::operation_aborted) return;
                                        if (!ec) handle(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + size),
                                                        sender_);
                                        receive();
                                    });
    }

    void handle(std::vector<uint8_t> query, boost::asio::ip::udp::endpoint from) {
        // Datagrams too short to parse count here too, but not in the per-name counts.
        ++received_;
        if (query.size() < 12) return;
        // Question name: plain labels from offset 12.
        size_t pos = 12;
        std::string name;
        // For a.test the length bytes are at 12 and 14 and the closing zero at 19, so the type is
        // read from 20 and 21 and the question ends at 24.
        while (pos < query.size() && query[pos] != 0 && query[pos] < 64) {
            if (!name.empty()) name += '.';
            name.append(query.begin() + pos + 1, query.begin() + std::min(query.size(), pos + 1 + query[pos]));
            pos += query[pos] + 1;
        }
        // Room for the zero byte, two bytes of type and two of class; a label that overran the
        // query left pos past the end and is dropped here too.
        if (pos + 5 > query.size()) return;
        uint16_t type = static_cast<uint16_t>((query[pos + 1] << 8) | query[pos + 2]);
        size_t questionEnd = pos + 5;
        std::vector<Record> records;
        bool known = false;
        {
            // Matching records are copied out so the lock is free while the reply is built.
            // Counting comes before the mode check, so queries dropped in silent mode count as
            // well.
            std::lock_guard lock(mutex_);
            ++counts_[lower(name)];
            auto it = zone_.find(lower(name));
            if (it != zone_.end()) {
                known = true;
                for (const auto& r : it->second)
                    if (r.type == type) records.push_back(r);
            }
        }
        auto mode = mode_.load();
        if (mode == Mode::silent) return;
        // Starting from the query's bytes echoes its identifier and the letter case of its
        // question; whatever followed the question is cut off.
        std::vector<uint8_t> answer(query.begin(), query.begin() + questionEnd);
        answer[2] = static_cast<uint8_t>(0x84 | (query[2] & 0x01));  // QR, AA, RD as asked
        // Code 3 is NXDOMAIN. A name with records but none of the asked type, such as AAAA for an
        // A-only name, gets code 0 and no answers.
        answer[3] = known ? 0x00 : 0x03;
        answer[4] = 0;
        answer[5] = 1;
        answer[6] = static_cast<uint8_t>(records.size() >> 8);
        answer[7] = static_cast<uint8_t>(records.size());
        answer[8] = answer[9] = answer[10] = answer[11] = 0;
        for (const auto& r : records) {
            // 0xC00C points back to the name at offset 12. Numbers are big-endian: a ttl of 300
            // becomes 00 00 01 2C.
            uint8_t head[] = {0xC0, 0x0C, 0, static_cast<uint8_t>(r.type), 0, 1,
                              static_cast<uint8_t>(r.ttl >> 24), static_cast<uint8_t>(r.ttl >> 16),
                              static_cast<uint8_t>(r.ttl >> 8), static_cast<uint8_t>(r.ttl), 0,
                              static_cast<uint8_t>(r.address.size())};
            answer.insert(answer.end(), std::begin(head), std::end(head));
            answer.insert(answer.end(), r.address.begin(), r.address.end());
        }
        if (mode == Mode::wrongId) answer[0] ^= 0xFF;
        if (mode == Mode::wrongQuestion && questionEnd > 13) answer[13] ^= 0x01;
        if (mode == Mode::garbage) answer.assign({query[0], query[1], 0x81, 0x80, 0x00});
        auto data = std::make_shared<std::vector<uint8_t>>(std::move(answer));
        auto send = [this, data, from] {
            socket_->async_send_to(boost::asio::buffer(*data), from, [data](boost::system::error_code, size_t) {});
        };
        if (auto delay = delayMs_.load(); delay > 0) {
            // The handler holds the timer, which would otherwise be destroyed here and its wait
            // cancelled. Waiting this way leaves the thread free for other queries.
            auto timer = std::make_shared<boost::asio::steady_timer>(*context_, std::chrono::milliseconds(delay));
            timer->async_wait([timer, send](boost::system::error_code ec) {
                if (!ec) send();
            });
        } else {
            send();
        }
    }

    std::string address_;
    std::unique_ptr<boost::asio::io_context> context_;
    std::unique_ptr<boost::asio::ip::udp::socket> socket_;
    std::thread thread_;
    std::array<uint8_t, 65536> buffer_{};
    boost::asio::ip::udp::endpoint sender_;
    uint16_t port_ = 0;
    std::atomic<Mode> mode_{Mode::answer};
    std::atomic<long long> delayMs_{0};
    std::atomic<size_t> received_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Record>> zone_;
    std::map<std::string, size_t> counts_;
};

}  // namespace ferrow::test
