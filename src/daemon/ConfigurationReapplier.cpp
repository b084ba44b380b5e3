/*
 * Starts the helper as a child process when the stored state calls for it and turns its outcome
 * into log lines. A run holds runMutex_ from start to end, so concurrent callers wait in turn,
 * while currentMutex_ covers only the pointer to the running child and the cancelled flag. That
 * split lets cancel() get in from another thread while a run blocks. Once set, the flag is not
 * cleared again.
 */
#include "daemon/ConfigurationReapplier.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "daemon/TrustPausedConfigurations.h"
#include "shared/NetworkConfigurationRecord.h"

namespace ferrow::daemon {

namespace {

using Record = shared::NetworkConfigurationRecord;

// Strips line ends and spaces from the end only, so "done \r\n" becomes "done" and leading
// indentation stays.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

ConfigurationReapplier::ConfigurationReapplier(Options options, const DaemonLog& log)
    : options_(std::move(options)), log_(log) {}

bool ConfigurationReapplier::needed() const {
    // Paused configurations alone are enough, so the DNS proxy record is read only when there are
    // none.
    if (!TrustPausedConfigurations(options_.supportDir).load().empty()) return true;
    const auto file = options_.supportDir / Record::directoryName / Record::fileName(Record::Kind::dnsProxy);
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return Record::fromJson(nlohmann::json::parse(bytes)).enabled;
    } catch (const std::exception&) {
        return false;  // not a record: the helper does not act on it either
    }
}

void ConfigurationReapplier::reapply(const std::string& reason) {
    // Taken before needed(), so a caller that waited judges the state left by the run before it.
    std::lock_guard one(runMutex_);
    if (!needed()) return;
    platform::ProcessRunner::Options run;
    run.executable = options_.helper;
    run.arguments = {"reapply-configurations"};
    run.timeLimit = options_.timeLimit;
    platform::ProcessRunner runner(std::move(run));
    {
        std::lock_guard lock(currentMutex_);
        // Checking the flag and publishing the pointer under one lock leaves no gap: either
        // cancel() finds the runner, or this call sees the flag and starts nothing.
        if (cancelled_) return;
        current_ = &runner;
    }
    auto result = runner.run();
    {
        std::lock_guard lock(currentMutex_);
        // The runner is a local object, so the pointer is cleared before it goes out of scope and
        // cancel() cannot reach a destroyed one.
        current_ = nullptr;
    }
    if (!result.succeeded()) {
        // The first matching cause wins, so a time-out is reported as such even if an exit status
        // exists too; a plain exit with 3 reads "status 3".
        std::string why = !result.launched()       ? std::string("it could not be started")
                          : result.timedOut         ? std::string("it did not end in time")
                          : result.cancelled        ? std::string("the daemon is stopping")
                          : result.exitStatus       ? "status " + std::to_string(*result.exitStatus)
                                                    : std::string("a signal ended it");
        log_.error(reason + ": ferrow-helper reapply-configurations failed (" + why + "): " +
                   trimmed(result.standardError));
        return;
    }
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (!trimmed(line).empty()) log_.warning(reason + ": " + trimmed(line));
    }
}

void ConfigurationReapplier::cancel() {
    std::lock_guard lock(currentMutex_);
    cancelled_ = true;
    if (current_) current_->cancel();
}

}  // namespace ferrow::daemon
