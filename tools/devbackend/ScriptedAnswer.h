#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ferrow::devbackend {

// A test's answer for the next calls of one route: a status and body of its
// own, a delay before answering, or a connection dropped without an answer.
// Without a status (and not dropped) the route answers as usual after the
// delay.
struct ScriptedAnswer {
    std::optional<int> status;
    std::string body;
    std::chrono::milliseconds delay{0};
    bool dropConnection = false;

    static ScriptedAnswer reply(int status, std::string body = "{}") { return {status, std::move(body), {}, false}; }
    static ScriptedAnswer dropped() { return {std::nullopt, {}, {}, true}; }
    static ScriptedAnswer delayed(std::chrono::milliseconds delay) { return {std::nullopt, {}, delay, false}; }
};

}  // namespace ferrow::devbackend
