#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Logger.h"
#include "platform/RpcServer.h"
#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::shared {

// Serves a TolvaneDaemonProtocol implementation over Rpc: decodes each
// request by the method table, refuses arguments of the wrong form with an
// error reply, refuses out-of-range values (logging level, format version,
// poll interval, retention level, rule policy) with (false, "Invalid input
// provided") before the implementation sees them, and encodes the reply.
// Each call runs with TolvaneDaemonProtocol::currentCall() naming the
// connection it came on.
class TolvaneDaemonServer {
public:
    // The service must outlive the server.
    TolvaneDaemonServer(TolvaneDaemonProtocol& service, platform::Logger logger);

    void handle(const std::string& selector, const nlohmann::json& args, platform::RpcServer::Reply reply);
    platform::RpcServer::Handler handler();

private:
    TolvaneDaemonProtocol& service_;
    platform::Logger logger_;
};

}  // namespace ferrow::shared
