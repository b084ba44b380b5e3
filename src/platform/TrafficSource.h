#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace ferrow::platform {

// Per-process TCP byte counters. Each sample lists the machine's TCP sockets
// through netlink sock_diag (tcp_info: bytes received, bytes acknowledged by
// the peer) and finds their processes through the socket links in
// /proc/<pid>/fd. A socket that several processes hold (inherited across
// fork) belongs to the one that started first.
//
// A process's counters are cumulative: every socket adds what it moved
// since the previous sample to the process that holds it at this sample, so
// the counters keep what closed sockets carried and never count a byte
// twice. Bytes of a socket that opens and closes between two samples are
// not seen.
//
// The text is one header line and one line per process,
// "<name>.<pid>,<bytes in>,<bytes out>", the name with commas and line
// breaks replaced.
class TrafficSource {
public:
    static constexpr const char* header = "time,,bytes_in,bytes_out,";

    struct Sample {
        std::string text;
        // Start time (see ProcessIdentity) of every pid in the text.
        std::unordered_map<pid_t, uint64_t> startTimes;
    };

    explicit TrafficSource(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(5000),
                           std::filesystem::path procRoot = "/proc");

    // Throws std::system_error when netlink cannot be asked or does not answer in time.
    Sample sample();

    // Processes and sockets remembered between samples.
    size_t trackedProcessCount() const { return processes_.size(); }
    size_t trackedSocketCount() const { return sockets_.size(); }

private:
    struct ProcessKey {
        pid_t pid = 0;
        uint64_t startTime = 0;
        auto operator<=>(const ProcessKey&) const = default;
    };
    struct SocketCounters {
        uint64_t inode = 0;
        uint64_t received = 0;
        uint64_t acked = 0;
    };
    struct SocketState {
        ProcessKey owner;
        uint64_t received = 0;
        uint64_t acked = 0;
    };
    struct ProcessTotals {
        std::string name;
        uint64_t received = 0;
        uint64_t sent = 0;
    };

    // Socket cookie -> counters, for IPv4 and IPv6 TCP.
    std::unordered_map<uint64_t, SocketCounters> readSockets();
    void dump(int family, std::unordered_map<uint64_t, SocketCounters>& out);

    std::chrono::milliseconds timeLimit_;
    std::filesystem::path procRoot_;
    std::unordered_map<uint64_t, SocketState> sockets_;  // by cookie
    std::map<ProcessKey, ProcessTotals> processes_;
};

}  // namespace ferrow::platform
