// startprobe PORT NAME TIMEOUT_MS
// Asks 127.0.0.1:PORT for NAME/A every millisecond until an answer carrying
// the address 0.0.0.0 arrives. Exit 0 then, 1 on timeout, 2 on bad usage.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds DNS queries by hand, sends them over UDP to a resolver on loopback and checks each reply
// until one carries the wanted address. main() loops over query(), a short poll and answersZero()
// until success or the deadline. Replies are not matched to query ids, so an answer to an earlier
// query ends the wait just as well.
std::vector<uint8_t> query(uint16_t id, const std::string& name) {
    std::vector<uint8_t> q = {uint8_t(id >> 8), uint8_t(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        q.push_back(uint8_t(dot - start));
        q.insert(q.end(), name.begin() + long(start), name.begin() + long(dot));
        start = dot + 1;
    }
    // The zero byte is the root label that ends the name; then come type 1 (A) and class 1 (IN),
    // both big-endian. "a.bc" is encoded as 1 a 2 b c 0.
    q.insert(q.end(), {0, 0, 1, 0, 1});
    return q;
}

// True when the reply is NOERROR with an A record of 0.0.0.0.
bool answersZero(const uint8_t* p, size_t n) {
    if (n < 12 || (p[3] & 0x0f) != 0) return false;
    unsigned qd = (p[4] << 8) | p[5], an = (p[6] << 8) | p[7];
    size_t at = 12;
    auto skipName = [&] {
        while (at < n) {
            uint8_t len = p[at];
            // A compression pointer takes two bytes and ends the name, so nothing after it belongs
            // to the name.
            if ((len & 0xc0) == 0xc0) { at += 2; return; }
            at += 1 + len;
            if (len == 0) return;
        }
    };
    for (unsigned i = 0; i < qd; ++i) { skipName(); at += 4; }
    for (unsigned i = 0; i < an && at < n; ++i) {
        skipName();
        if (at + 10 > n) return false;
        unsigned type = (p[at] << 8) | p[at + 1], rdlen = (p[at + 8] << 8) | p[at + 9];
        at += 10;
        if (type == 1 && rdlen == 4 && at + 4 <= n && !p[at] && !p[at + 1] && !p[at + 2] && !p[at + 3]) return true;
        at += rdlen;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: startprobe PORT NAME TIMEOUT_MS\n");
        return 2;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(std::atoi(argv[1])));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string name = argv[2];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[3]));

    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Connecting a UDP socket lets a refused port show up as an error from recv().
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        std::perror("startprobe: socket");
        return 2;
    }
    uint16_t id = 1;
    uint8_t reply[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        auto q = query(id++, name);
        (void)::send(fd, q.data(), q.size(), 0);  // refused while nothing listens: just try again
        // The 1 ms poll timeout also paces the loop while no reply comes.
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 1) > 0) {
            ssize_t n = ::recv(fd, reply, sizeof reply, 0);
            if (n > 0 && answersZero(reply, size_t(n))) return 0;
            if (n < 0) ::usleep(1000);  // ICMP port unreachable came back at once
        }
    }
    return 1;
}
