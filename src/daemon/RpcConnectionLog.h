#pragma once

#include <string>

#include "daemon/DaemonLog.h"
#include "platform/RpcServer.h"

namespace ferrow::daemon {

// The daemon's info lines for the connections of its socket: a peer that
// passed the peer check comes in, is accepted (the check stands in for a
// code-signing requirement) and ends, interrupted when it hung up,
// invalidated when the daemon closed it.
class RpcConnectionLog {
public:
    // Writes each event's line through `log`, which must outlive the server.
    static platform::RpcServer::ConnectionObserver observer(const DaemonLog& log);
    static std::string line(const platform::RpcServer::ConnectionEvent& event);
};

}  // namespace ferrow::daemon
