/*
 * Turns each connection event of the RPC server into one line of the daemon's info log.
 */
#include "daemon/RpcConnectionLog.h"

namespace ferrow::daemon {

using Kind = platform::RpcServer::ConnectionEvent::Kind;

platform::RpcServer::ConnectionObserver RpcConnectionLog::observer(const DaemonLog& log) {
    return [&log](const platform::RpcServer::ConnectionEvent& event) { log.info(line(event)); };
}

// Just the accepted line carries the uid and the executable; the others give the PID alone, by
// which the lines of one connection can be matched.
std::string RpcConnectionLog::line(const platform::RpcServer::ConnectionEvent& event) {
    const std::string pid = std::to_string(event.peer.pid);
    switch (event.kind) {
        case Kind::incoming: return "Incoming Rpc connection from PID " + pid;
        case Kind::accepted:
            return "Accepted Rpc connection from PID " + pid + " (peer check passed: uid " +
                   std::to_string(event.peer.uid) + ", " + event.executable.string() + ")";
        case Kind::closedByPeer: return "Rpc connection interrupted for PID " + pid;
        case Kind::closedByServer: return "Rpc connection invalidated for PID " + pid;
    }
    // Reached only by a kind without a case above; its line is empty.
    return {};
}

}  // namespace ferrow::daemon
