/*
 * Runs one external command per call through a process runner and turns the result into an Outcome
 * the helper can act on. The other methods all build on run(): require() turns a failure into an
 * exception, while isEnabled() and activeState() fold it into an ordinary answer. The object keeps
 * just a path and a time limit, so calls don't depend on each other.
 */
#include "helper/ServiceManager.h"

#include <cstring>

#include "helper/HelperFailure.h"
#include "platform/ProcessRunner.h"

namespace ferrow::helper {

namespace {

// Strips the end only: "active\n" becomes "active", so callers can compare output with ==.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Trims first, since otherwise "a\nb\n" would give an empty last line instead of "b".
std::string lastLine(const std::string& text) {
    std::string t = trimmed(text);
    auto newline = t.rfind('\n');
    return newline == std::string::npos ? t : t.substr(newline + 1);
}

}  // namespace

ServiceManager::ServiceManager(std::filesystem::path systemctl, std::chrono::milliseconds timeLimit)
    : systemctl_(std::move(systemctl)), timeLimit_(timeLimit) {}

ServiceManager::Outcome ServiceManager::run(const std::vector<std::string>& arguments) const {
    platform::ProcessRunner::Options options;
    options.executable = systemctl_;
    options.arguments = arguments;
    options.timeLimit = timeLimit_;
    options.outputLimit = 64 * 1024;
    platform::ProcessRunner runner(std::move(options));
    auto result = runner.run();
    Outcome outcome;
    outcome.launched = result.launched();
    if (!outcome.launched) {
        outcome.error = std::string("cannot run ") + systemctl_.string() + ": " + std::strerror(result.launchError);
        return outcome;
    }
    // A timed-out command has no exit status, so succeeded() is false although launched is true.
    outcome.exitStatus = result.timedOut ? std::nullopt : result.exitStatus;
    outcome.output = trimmed(result.standardOutput);
    outcome.error = result.timedOut ? std::string("timed out") : lastLine(result.standardError);
    return outcome;
}

void ServiceManager::require(const std::vector<std::string>& arguments) const {
    Outcome outcome = run(arguments);
    if (outcome.succeeded()) return;
    std::string command = "systemctl";
    for (const auto& argument : arguments) command += " " + argument;
    // The status stands in when the command printed no error; -1 means there was none.
    std::string why = outcome.error.empty() ? "exit status " + std::to_string(outcome.exitStatus.value_or(-1))
                                            : outcome.error;
    throw HelperFailure::failed(command + " failed: " + why);
}

// False also covers a command that timed out or could not be started.
bool ServiceManager::isEnabled(const std::string& unit) const { return run({"is-enabled", unit}).succeeded(); }

std::string ServiceManager::activeState(const std::string& unit) const {
    Outcome outcome = run({"show", "--property=ActiveState", "--value", unit});
    if (!outcome.succeeded() || outcome.output.empty()) return "unknown";
    return outcome.output;
}

}  // namespace ferrow::helper
