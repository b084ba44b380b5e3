#pragma once

#include <chrono>
#include <string>

namespace ferrow::devbackend {

// What the listener does with a request: answer with a status and a JSON
// body, possibly after a delay, or drop the connection without an answer.
struct BackendReply {
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;

    static BackendReply json(int status, std::string body) { return {status, std::move(body), {}, false}; }
    // {"error": message} with an optional "code" and "retryAfter".
    static BackendReply error(int status, const std::string& message, const std::string& code = {},
                              long long retryAfter = -1);
};

}  // namespace ferrow::devbackend
