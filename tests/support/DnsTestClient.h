/*
 * Turns a name and a record type into a DNS query and carries it to a server, either as one
 * datagram or as a stream frame with its length in front. A test builds the message with
 * makeQuery(), hands it to a client and reads the reply's fields with rcodeOf() and countAt().
 * Both clients connect in their constructor and close their socket when they go. A failed connect
 * throws, while a wait or read that fails gives an empty optional; send errors are dropped, so
 * they show up as a missing reply.
 */
#pragma once

// Builds DNS queries and exchanges them with a server over UDP or TCP on
// loopback, with a deadline on every wait.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ferrow::test {

// The flags are 0x0100, which sets recursion desired alone. The additional count is 1 when an EDNS
// size is given, because the OPT record then follows the question.
inline std::vector<uint8_t> makeQuery(const std::string& name, uint16_t type, uint16_t id = 0x1234,
                                      std::optional<uint16_t> ednsSize = std::nullopt, uint16_t qclass = 1) {
    std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0,
                              0, static_cast<uint8_t>(ednsSize ? 1 : 0)};
    size_t start = 0;
    // Each label goes out behind its length: "example.com" becomes 7 example 3 com, then the
    // closing zero. The second pass finds no dot, so dot is 11 and start becomes 12, which ends
    // the loop. An empty name skips the loop and leaves just the zero, the root name.
    while (start <= name.size() && !name.empty()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        q.push_back(static_cast<uint8_t>(dot - start));
        q.insert(q.end(), name.begin() + static_cast<std::ptrdiff_t>(start), name.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    q.push_back(0);
    q.push_back(static_cast<uint8_t>(type >> 8));
    q.push_back(static_cast<uint8_t>(type));
    q.push_back(static_cast<uint8_t>(qclass >> 8));
    q.push_back(static_cast<uint8_t>(qclass));
    if (ednsSize) {
        // An OPT record has the root name, type 41, and the sender's UDP payload size in place of
        // the class: 1232 goes out as 4, 208. The last two zeros are an empty data length.
        uint8_t opt[] = {0, 0, 41, static_cast<uint8_t>(*ednsSize >> 8), static_cast<uint8_t>(*ednsSize), 0, 0, 0, 0, 0, 0};
        q.insert(q.end(), std::begin(opt), std::end(opt));
    }
    return q;
}

// A message too short to hold the flags gives 0xFFFF, which no four-bit code can equal.
inline uint16_t rcodeOf(const std::vector<uint8_t>& m) { return m.size() >= 4 ? m[3] & 0x0F : 0xFFFF; }
// Reads two bytes, high byte first. The header's counts are at 4 (questions), 6 (answers), 8
// (authority) and 10 (additional); the caller must know that at + 1 lies inside the message.
inline uint16_t countAt(const std::vector<uint8_t>& m, size_t at) {
    return static_cast<uint16_t>((m[at] << 8) | m[at + 1]);
}

// Connecting the datagram socket fixes the peer, so send() needs no address and datagrams from
// other senders are not delivered.
class UdpClient {
public:
    explicit UdpClient(uint16_t port, const std::string& address = "127.0.0.1") {
        bool v6 = address.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        int rc;
        if (v6) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(port);
            ::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        if (rc != 0) throw std::runtime_error("connect failed");
    }
    ~UdpClient() { ::close(fd_); }
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void send(const std::vector<uint8_t>& message) { (void)::send(fd_, message.data(), message.size(), 0); }

    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        // Larger than a UDP payload can be, so a reply is not cut short.
        std::vector<uint8_t> buffer(65536);
        auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // Returns the next datagram without comparing ids, so keep one query outstanding per client.
    std::optional<std::vector<uint8_t>> exchange(const std::vector<uint8_t>& message,
                                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        send(message);
        return receive(timeout);
    }

private:
    int fd_ = -1;
};

class TcpClient {
public:
    explicit TcpClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect failed");
    }
    ~TcpClient() { ::close(fd_); }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void send(const std::vector<uint8_t>& message) {
        // The length goes first, high byte first: a message of 300 bytes gets 1, 44.
        std::vector<uint8_t> frame = {static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size())};
        frame.insert(frame.end(), message.begin(), message.end());
        sendRaw(frame);
    }
    // Adds no length, so a caller can send part of a frame. MSG_NOSIGNAL makes a write to a closed
    // peer an ignored error instead of a SIGPIPE.
    void sendRaw(const std::vector<uint8_t>& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // One framed message, or nothing at the deadline or when the peer closed.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        auto header = readExactly(2, timeout);
        if (!header) return std::nullopt;
        // The body gets a fresh timeout, so one call can take up to twice the given time. A length
        // of zero gives an empty message, not nullopt.
        return readExactly(static_cast<size_t>(((*header)[0] << 8) | (*header)[1]), timeout);
    }

    // True when the peer closed the connection before the deadline.
    bool closedByPeer(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char c;
        // A connection still waiting to be accepted is reset rather than closed.
        const auto n = ::recv(fd_, &c, 1, MSG_PEEK);
        // The peek leaves data in place for receive(); unread data gives n = 1 and so false.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    std::optional<std::vector<uint8_t>> readExactly(size_t size, std::chrono::milliseconds timeout) {
        std::vector<uint8_t> out(size);
        size_t have = 0;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (have < size) {
            // What is left is worked out again on each pass, so a peer that sends byte by byte
            // cannot stretch the deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            auto n = ::recv(fd_, out.data() + have, size - have, 0);
            if (n <= 0) return std::nullopt;
            have += static_cast<size_t>(n);
        }
        return out;
    }

    int fd_ = -1;
};

// A free-looking high port for tests that need a fixed one, outside the
// kernel's range for sockets bound to port 0 (other tests' servers and
// clients take those at any moment).
inline uint16_t randomHighPort() {
    static std::mt19937 engine{std::random_device{}()};
    static const std::pair<int, int> ephemeral = [] {
        // These values stay when the file cannot be opened.
        std::pair<int, int> range{32768, 60999};
        std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
        file >> range.first >> range.second;
        return range;
    }();
    const int below = std::max(0, ephemeral.first - 20000);
    const int above = std::max(0, 65535 - ephemeral.second);
    if (below + above == 0) return static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 60000)(engine));
    // Numbers the ports on both sides of the range in one row. With 32768 to 60999, below is 12768
    // and above is 4536: picks 0 to 12767 give 20000 to 32767, and picks 12768 to 17303 give 61000
    // to 65535.
    const int pick = std::uniform_int_distribution<int>(0, below + above - 1)(engine);
    return static_cast<uint16_t>(pick < below ? 20000 + pick : ephemeral.second + 1 + (pick - below));
}

}  // namespace ferrow::test
