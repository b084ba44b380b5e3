// Memory driver: resident memory of a DNS listener and an Rpc server while
// local clients misbehave, and the log a refused Rpc peer produces.
//
//   limits_memory_bench dns [SECONDS] [CLIENTS]   TCP clients pipeline queries and never read the answers
//   limits_memory_bench rpc [CONNECTIONS]          each connection announces a 4 MiB frame and sends one byte
//   limits_memory_bench rpc-refused [SECONDS]      a refused peer reconnects as fast as it can
//
// Prints the process's resident memory before and after (VmRSS, VmHWM).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DnsListener.h"
#include "platform/FileLogSink.h"
#include "platform/IoThreadPool.h"
#include "platform/Logger.h"
#include "platform/RpcServer.h"
#include "platform/SerialQueue.h"

using namespace ferrow::platform;
using namespace std::chrono_literals;

namespace {

// The field must include its colon, as the number is parsed right behind it: for "VmRSS:   1234
// kB" atol skips the blanks and stops at the unit, giving 1234. Returns -1 if no line starts with
// the field.
long statusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// Reads the "after" value at the moment of the call, so the caller decides which state is
// measured. The peak covers the whole life of the process, including the time before beforeKib was
// taken.
void report(const char* what, long beforeKib) {
    std::printf("%s: VmRSS before %.1f MiB, after %.1f MiB, peak (VmHWM) %.1f MiB\n", what, beforeKib / 1024.0,
                statusKib("VmRSS:") / 1024.0, statusKib("VmHWM:") / 1024.0);
}

Logger quietLogger() { return Logger("bench", "limits", {}); }

// Client and server ends live in this one process, so each connection of runRpc takes two
// descriptors. Raising the soft limit up to the hard one needs no privilege.
void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

int runDns(int seconds, int clients) {
    IoThreadPool pool("bench.dns", 2);
    // Port 0 lets the system choose a free port, which is read back after start().
    DnsListener listener(
        pool, {SocketAddress("127.0.0.1", 0)},
        DnsListener::InlineHandler([](DnsListener::Exchange& exchange, std::vector<uint8_t>& answer) {
            auto message = exchange.message();
            answer.assign(message.begin(), message.end());
            // A 29-byte query gets a 109-byte answer, so unread answers pile up faster than the
            // queries that cause them.
            answer.resize(answer.size() + 80, 0);  // about the size of a small answer
            return true;
        }),
        {}, quietLogger());
    listener.start();
    const uint16_t port = listener.boundAddresses().at(0).port();
    // Taken once the listener runs, so its fixed cost is not counted as growth.
    const long before = statusKib("VmRSS:");

    // One frame of 1000 pipelined 29-byte queries, sent again and again.
    std::vector<uint8_t> burst;
    for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> query = {0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e',
                                      3, 'c', 'o', 'm', 0, 0, 1, 0, 1};
        // DNS over TCP puts a two-byte length, high byte first, before each message. The high byte
        // can be a constant 0 only while a query stays under 256 bytes. One burst is 1000 * (2 +
        // 29) = 31000 bytes.
        burst.push_back(0);
        burst.push_back(static_cast<uint8_t>(query.size()));
        burst.insert(burst.end(), query.begin(), query.end());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::atomic<uint64_t> sent{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // Capturing by reference is sound because the threads are joined before these locals go
        // out of scope.
        threads.emplace_back([&] {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
            size_t offset = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                // MSG_DONTWAIT keeps a full socket from blocking the thread past the deadline;
                // MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE.
                ssize_t n = ::send(fd, burst.data() + offset, burst.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<uint64_t>(n);
                    // A send may stop inside a query. Going on from that byte keeps the stream
                    // correctly framed, and the modulo restarts the burst at its end: 30500 + 500
                    // becomes 0.
                    offset = (offset + static_cast<size_t>(n)) % burst.size();
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // Waits for room instead of spinning, at most 10 ms so that the deadline is
                    // checked again.
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 10);
                } else {
                    break;  // closed by the server
                }
            }
            ::close(fd);
        });
    }
    for (auto& t : threads) t.join();
    std::printf("dns: %d clients for %d s sent %.1f MiB of queries without reading\n", clients, seconds,
                sent.load() / 1048576.0);
    // The clients closed their sockets before the join returned, so the peak is the figure that
    // covers the load itself.
    report("dns", before);
    listener.stop();
    return 0;
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connectUnix(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is held back, so the path stays terminated even if it is
    // cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int runRpc(int connections) {
    raiseDescriptorLimit();
    auto dir = std::filesystem::temp_directory_path() / ("limits-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Declared before the server, which is given a reference to it, and so destroyed after it.
    SerialQueue queue("bench.rpc");
    // The clients are this same process, hence its own executable as the accepted path.
    RpcServer server({dir / "bench.sock", RpcPeerCheck(std::nullopt, {std::filesystem::read_symlink("/proc/self/exe")}),
                      0600, std::nullopt},
                     queue, [](const std::string&, const nlohmann::json& args, RpcServer::Reply reply) { reply.send(args); },
                     quietLogger());
    server.start();
    const long before = statusKib("VmRSS:");
    std::vector<int> fds;
    // The length is little-endian: 0x40 in the third byte is 64 * 65536 = 4194304. The rest of the
    // body is not sent, so the frame stays incomplete.
    const char frame[5] = {0, 0, 0x40, 0, '{'};  // announces 4 MiB, sends one byte
    for (int i = 0; i < connections; ++i) {
        int fd = connectUnix(dir / "bench.sock");
        // Stops at the first failed connect; the count printed below is what was really opened.
        if (fd < 0) break;
        (void)::send(fd, frame, sizeof frame, MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    // Gives the server time to accept the connections and read what was sent.
    std::this_thread::sleep_for(2s);
    std::printf("rpc: %zu connections announced 4 MiB and sent 1 byte; %zu still open at the server\n", fds.size(),
                server.connectionCount());
    // Measured while the client ends are still open; closing them first would let the server
    // release their buffers.
    report("rpc", before);
    for (int fd : fds) ::close(fd);
    server.stop();
    std::filesystem::remove_all(dir);
    return 0;
}

int runRpcRefused(int seconds) {
    auto dir = std::filesystem::temp_directory_path() / ("limits-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SerialQueue queue("bench.rpc");
    auto logPath = dir / "daemon.log";
    {
        // This program does not run from /bin/true, so its own connections do not match the
        // accepted path.
        RpcServer server({dir / "bench.sock", RpcPeerCheck(std::nullopt, {"/bin/true"}), 0600, std::nullopt}, queue,
                         [](const std::string&, const nlohmann::json&, RpcServer::Reply reply) { reply.send({}); },
                         Logger("bench", "daemon", {std::make_shared<FileLogSink>(logPath)}));
        server.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        uint64_t attempts = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            int fd = connectUnix(dir / "bench.sock");
            // A failed connect is retried without being counted, until the deadline.
            if (fd < 0) continue;
            // Waiting for the close makes the attempts strictly one after another. A connection
            // the server kept open would hold the loop here, past the deadline.
            char byte;
            (void)::recv(fd, &byte, 1, 0);  // returns when the server closes it
            ::close(fd);
            ++attempts;
        }
        // Stopped before the log's size is read.
        server.stop();
        std::printf("rpc-refused: %llu connections in %d s wrote %.2f MiB of log (%ju bytes)\n",
                    static_cast<unsigned long long>(attempts), seconds,
                    std::filesystem::file_size(logPath) / 1048576.0,
                    static_cast<uintmax_t>(std::filesystem::file_size(logPath)));
    }
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // The fallback serves only for an absent argument. Text that is not a number becomes 0, so
    // "dns abc" ends its load at once.
    auto number = [&](int index, int fallback) { return argc > index ? std::atoi(argv[index]) : fallback; };
    if (mode == "dns") return runDns(number(2, 10), number(3, 4));
    if (mode == "rpc") return runRpc(number(2, 300));
    if (mode == "rpc-refused") return runRpcRefused(number(2, 10));
    std::fprintf(stderr, "usage: %s dns [SECONDS] [CLIENTS] | rpc [CONNECTIONS] | rpc-refused [SECONDS]\n", argv[0]);
    return 2;
}
