#include "daemon/PinAttemptLimiter.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"
#include "shared/WholeFile.h"

namespace ferrow::daemon {

using namespace std::chrono;

namespace {

double unixSeconds(system_clock::time_point time) { return duration<double>(time.time_since_epoch()).count(); }

}  // namespace

PinAttemptLimiter::PinAttemptLimiter(std::filesystem::path supportDir, const DaemonLog& log, SystemNow now)
    : path_(std::move(supportDir) / fileName), log_(log), now_(std::move(now)) {
    load();
}

seconds PinAttemptLimiter::pauseAfter(int failures) {
    if (failures <= freeAttempts) return seconds(0);
    int doublings = failures - freeAttempts - 1;
    if (doublings >= 5) return longestPause;  // 30 s * 2^5 already exceeds it
    return std::min(firstPause * (1 << doublings), longestPause);
}

void PinAttemptLimiter::load() {
    shared::WholeFile::SettingsOptions options;
    options.followLinks = false;
    shared::WholeFile file = shared::WholeFile::readSettings(path_, options);
    if (file.state == shared::WholeFile::State::missing) return;
    try {
        if (file.state != shared::WholeFile::State::ok) throw std::runtime_error(file.error);
        auto state = nlohmann::json::parse(file.contents);
        int64_t failures = state.at("failedAttempts").get<int64_t>();
        if (failures < 0) throw std::invalid_argument("negative failedAttempts");
        failedAttempts_ = static_cast<int>(std::min<int64_t>(failures, 1000));
        if (auto until = state.find("pausedUntil"); until != state.end() && !until->is_null()) {
            double value = until->get<double>();
            if (!std::isfinite(value)) throw std::invalid_argument("pausedUntil is not a number");
            pausedUntil_ = system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(value)));
        }
    } catch (const std::exception& error) {
        // Fail closed: a damaged record still pauses PIN checks once.
        log_.error("Failed to read " + path_.string() + ": " + error.what());
        failedAttempts_ = freeAttempts + 1;
        pausedUntil_ = now_() + firstPause;
    }
}

void PinAttemptLimiter::persist() {
    nlohmann::json state = {{"failedAttempts", failedAttempts_}};
    if (pausedUntil_) state["pausedUntil"] = unixSeconds(*pausedUntil_);
    try {
        AtomicFile::write(path_, state.dump(2) + "\n", 0600);
    } catch (const std::exception& error) {
        log_.error("Failed to save PIN attempt state: " + std::string(error.what()));
    }
}

std::optional<seconds> PinAttemptLimiter::pauseRemaining() {
    if (!pausedUntil_) return std::nullopt;
    auto now = now_();
    if (now >= *pausedUntil_) return std::nullopt;
    if (*pausedUntil_ - now > longestPause) {
        // The clock went back: never wait longer than the longest pause from now.
        pausedUntil_ = now + longestPause;
        persist();
    }
    return ceil<seconds>(*pausedUntil_ - now);
}

void PinAttemptLimiter::recordFailure() {
    failedAttempts_ = std::min(failedAttempts_ + 1, 1000);
    seconds pause = pauseAfter(failedAttempts_);
    if (pause > seconds(0)) {
        pausedUntil_ = now_() + pause;
        log_.warning("PIN entered wrong " + std::to_string(failedAttempts_) + " times; PIN checks paused for " +
                     std::to_string(pause.count()) + " seconds");
    }
    persist();
}

void PinAttemptLimiter::recordSuccess() {
    if (failedAttempts_ == 0 && !pausedUntil_) return;
    failedAttempts_ = 0;
    pausedUntil_.reset();
    persist();
}

}  // namespace ferrow::daemon
