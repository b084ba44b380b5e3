/*
 * Binds two UDP sockets and serves the first from a background thread, while the second exists
 * just to send from a different port. The thread stores a received query under the mutex, then
 * runs the script and sends what it returns. Tests read the stored queries from their own thread.
 */
#pragma once

// A DNS server on loopback whose replies a test scripts: for every query it
// receives, the script returns the datagrams to send back, in order, from
// the server's own port or from another one. It keeps every query.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DnsMessageBuilder.h"

namespace ferrow::test {

class ScriptedUpstream {
public:
    using Bytes = std::vector<uint8_t>;
    struct Datagram {
        Bytes bytes;
        // Set this to imitate a reply from a port the client never wrote to, which a careful
        // client has to ignore.
        bool fromOtherPort = false;
    };
    using Script = std::function<std::vector<Datagram>(const Bytes& query)>;

    explicit ScriptedUpstream(Script script, const std::string& address = "127.0.0.1")
        : script_(std::move(script)) {
        socket_ = bound(address);
        other_ = bound(address);
        sockaddr_in at{};
        socklen_t length = sizeof at;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        // Started last, because serve() uses the sockets set up above.
        thread_ = std::thread([this] { serve(); });
    }
    // The thread is joined before the sockets are closed, since it may still be using them. The
    // wait is about one 20 ms poll, plus any script still running.
    ~ScriptedUpstream() {
        stop_ = true;
        thread_.join();
        ::close(socket_);
        ::close(other_);
    }
    ScriptedUpstream(const ScriptedUpstream&) = delete;
    ScriptedUpstream& operator=(const ScriptedUpstream&) = delete;

    uint16_t port() const { return port_; }
    std::vector<Bytes> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }
    size_t received() const {
        std::lock_guard lock(mutex_);
        return queries_.size();
    }

    // Needs at least two bytes: 0x12 and 0x34 give 0x1234.
    static uint16_t idOf(const Bytes& message) { return static_cast<uint16_t>((message[0] << 8) | message[1]); }

    // A complete answer: the query's identifier and question, one A record
    // per address.
    static Bytes answer(const Bytes& query, const std::vector<std::array<uint8_t, 4>>& addresses) {
        auto builder = DnsMessageBuilder::responseTo(query);
        // The record's name is a compression pointer to offset 12, where the question's name
        // starts right after the header. Type is 1 and TTL 60.
        for (const auto& a : addresses) builder.answer(pointerTo12, 1, 60, {a.begin(), a.end()});
        return builder.bytes;
    }
    // Works on its own copy, so the caller can send the true answer as well as the altered one.
    static Bytes withId(Bytes message, uint16_t id) {
        message[0] = static_cast<uint8_t>(id >> 8);
        message[1] = static_cast<uint8_t>(id);
        return message;
    }

private:
    // The port stays 0, so the system picks a free one. The address must be IPv4.
    static int bound(const std::string& address) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            throw std::runtime_error("cannot bind a UDP socket on " + address);
        }
        return fd;
    }

    void serve() {
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            pollfd p{socket_, POLLIN, 0};
            // The short time-out lets the loop notice stop_ when no query comes.
            if (::poll(&p, 1, 20) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            auto n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            Bytes query(buffer.begin(), buffer.begin() + n);
            {
                std::lock_guard lock(mutex_);
                // Stored before the script runs, so a test that has a reply in hand also finds its
                // query. The lock ends first, which lets a script call queries() or received().
                queries_.push_back(query);
            }
            // An empty list sends nothing, which makes the server silent for that query.
            for (const auto& datagram : script_(query)) {
                ::sendto(datagram.fromOtherPort ? other_ : socket_, datagram.bytes.data(), datagram.bytes.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    }

    // Runs on the server's thread, so data it shares with the test needs its own locking.
    Script script_;
    int socket_ = -1;
    int other_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Bytes> queries_;
    std::thread thread_;
};

}  // namespace ferrow::test
