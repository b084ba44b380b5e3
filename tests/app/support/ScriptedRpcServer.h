/*
 * Runs Rpc servers inside the test and keeps a log of the requests they receive. One server takes
 * its answers from a script function, the other forwards each call to an upstream socket and
 * passes the result back. Both add the request to the log before it is answered, under a mutex, so
 * a test can read the log while requests arrive. Serving starts in the constructor and is stopped
 * in the destructor.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Logger.h"
#include "platform/RpcClient.h"
#include "platform/RpcServer.h"
#include "platform/SerialQueue.h"

namespace ferrow::test {

// Only this test program may connect.
inline platform::RpcPeerCheck selfOnly() {
    // Takes the effective group and the resolved path of the running executable; read_symlink
    // throws if the link cannot be read.
    return platform::RpcPeerCheck(::getegid(), {std::filesystem::read_symlink("/proc/self/exe")});
}

// An Rpc server on a Unix socket for this test program only. Each request is
// recorded ({"method","args"}) and handed to the script, which answers with a
// reply body or nothing; unanswered requests stay open until the server goes.
class ScriptedRpcServer {
public:
    using Script = std::function<std::optional<nlohmann::json>(const std::string& method, const nlohmann::json& args)>;

    ScriptedRpcServer(std::filesystem::path socketPath, Script script)
        : script_(std::move(script)),
          server_(options(std::move(socketPath)), queue_,
                  [this](const std::string& method, const nlohmann::json& args, platform::RpcServer::Reply reply) {
                      handle(method, args, std::move(reply));
                  },
                  platform::Logger("quenmark.Tolvane2", "ScriptedRpcServer")) {
        // Started in the body, once the members the handler uses have been built.
        server_.start();
    }
    ~ScriptedRpcServer() { server_.stop(); }

    std::vector<nlohmann::json> requests() const {
        // Returns a copy made under the lock, so later requests do not change what the caller
        // holds.
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t connectionCount() const { return server_.connectionCount(); }

private:
    void handle(const std::string& method, const nlohmann::json& args, platform::RpcServer::Reply reply) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({{"method", method}, {"args", args}});
        }
        // Called with the mutex released: a script may call requests() without deadlock, and finds
        // the current request already in the list.
        if (auto body = script_(method, args)) {
            reply.send(*body);
        } else {
            std::lock_guard lock(mutex_);
            // Nothing takes a reply out of this list again, so neither send() nor fail() is ever
            // called on it here.
            unanswered_.push_back(std::move(reply));
        }
    }

    static platform::RpcServer::Options options(std::filesystem::path socketPath) {
        platform::RpcServer::Options options{std::move(socketPath), selfOnly(), 0600, std::nullopt};
        return options;
    }

    Script script_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> requests_;
    std::vector<platform::RpcServer::Reply> unanswered_;
    platform::SerialQueue queue_{"ScriptedRpcServer"};
    // Declared last, so it is built after the script, mutex, lists and queue that its handler
    // works with, and destroyed before them.
    platform::RpcServer server_;
};

// Passes every request on to another Rpc server over one connection and
// records it, so a test sees exactly what a client sent and what the real
// server answered.
class RecordingRelay {
public:
    RecordingRelay(std::filesystem::path listenPath, const std::filesystem::path& upstreamPath)
        : upstream_(std::make_shared<platform::RpcClient>(upstreamPath,
                                                          platform::Logger("quenmark.Tolvane2", "RecordingRelay"))),
          server_({std::move(listenPath), selfOnly(), 0600, std::nullopt}, queue_,
                  [this](const std::string& method, const nlohmann::json& args, platform::RpcServer::Reply reply) {
                      {
                          // The lock covers only the log entry and is released before the upstream
                          // call.
                          std::lock_guard lock(mutex_);
                          requests_.push_back({{"method", method}, {"args", args}});
                      }
                      // The callback holds its own copy of the reply and does not use `this`, so
                      // it can run after the handler has returned.
                      upstream_->call(method, args, [reply](platform::RpcClient::Result result) {
                          if (result.ok()) {
                              reply.send(*result.reply);
                          } else {
                              // An upstream error goes back to the client as a failure, and the
                              // reply body is only dereferenced when the result is ok.
                              reply.fail(result.error);
                          }
                      });
                  },
                  platform::Logger("quenmark.Tolvane2", "RecordingRelay")) {
        server_.start();
    }
    ~RecordingRelay() { server_.stop(); }

    std::vector<nlohmann::json> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::shared_ptr<platform::RpcClient> upstream_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> requests_;
    platform::SerialQueue queue_{"RecordingRelay"};
    // Last again, so the upstream client and the queue outlive it.
    platform::RpcServer server_;
};

}  // namespace ferrow::test
