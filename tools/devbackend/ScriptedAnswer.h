#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ReplyGate.h"

namespace ferrow::devbackend {

// A test's answer for the next calls of one route: a status and body of its
// own, a delay before answering, an answer held until a gate opens, or a
// connection dropped without an answer. Without a status (and not dropped)
// the route answers as usual after the delay and the gate.
struct ScriptedAnswer {
    std::optional<int> status;
    std::string body;
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;
    std::shared_ptr<ReplyGate> gate;

    static ScriptedAnswer reply(int status, std::string body = "{}") {
        return {status, std::move(body), {}, false, nullptr};
    }
    static ScriptedAnswer dropped() { return {std::nullopt, {}, {}, true, nullptr}; }
    static ScriptedAnswer delayed(std::chrono::milliseconds delay) { return {std::nullopt, {}, delay, false, nullptr}; }
    static ScriptedAnswer held(std::shared_ptr<ReplyGate> gate) { return {std::nullopt, {}, {}, false, std::move(gate)}; }
};

}  // namespace ferrow::devbackend
