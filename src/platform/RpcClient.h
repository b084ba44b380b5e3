#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/Logger.h"

namespace ferrow::platform {

// Client side of Rpc (see RpcFrame for the wire form). Each call gets exactly
// one callback: the reply, or an error when the server answered with one or
// the connection went away. Callbacks run on the client's reader thread, or on
// the calling thread when the call fails before it is sent.
class RpcClient {
public:
    struct Result {
        std::optional<nlohmann::json> reply;
        std::string error;
        bool ok() const { return reply.has_value(); }
    };
    using Callback = std::function<void(Result)>;

    // Connects; throws RpcError(connectFailed).
    RpcClient(const std::filesystem::path& socketPath, Logger logger);
    ~RpcClient();
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;

    void call(const std::string& method, nlohmann::json args, Callback callback);
    // Waits for the reply; throws RpcError (remoteError, disconnected, timedOut, frameTooLarge).
    nlohmann::json callSync(const std::string& method, nlohmann::json args,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

    bool isConnected() const;
    // Closes the connection; pending calls fail with "connection closed".
    void close();

private:
    void readLoop();
    void failAll(const std::string& message);
    bool sendAll(const std::string& bytes);

    Logger logger_;
    int fd_ = -1;
    mutable std::mutex mutex_;  // guards pending_, nextId_, connected_
    std::mutex sendMutex_;
    std::map<int64_t, Callback> pending_;
    int64_t nextId_ = 1;
    bool connected_ = false;
    std::thread reader_;
};

}  // namespace ferrow::platform
