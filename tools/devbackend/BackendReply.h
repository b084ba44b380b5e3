#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ReplyGate.h"

namespace ferrow::devbackend {

// What the listener does with a request: answer with a status and a JSON
// body, possibly after a delay or once a gate opens, or drop the connection
// without an answer.
struct BackendReply {
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;
    std::shared_ptr<ReplyGate> gate;

    static BackendReply json(int status, std::string body) { return {status, std::move(body), {}, false, nullptr}; }
    // {"error": message} with an optional "code" and "retryAfter".
    static BackendReply error(int status, const std::string& message, const std::string& code = {},
                              long long retryAfter = -1);
};

}  // namespace ferrow::devbackend
