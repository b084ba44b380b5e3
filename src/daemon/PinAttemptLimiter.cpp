#include "daemon/PinAttemptLimiter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"
#include "shared/WholeFile.h"

namespace ferrow::daemon {

using namespace std::chrono;

namespace {

constexpr const char* inProcessKey = "in-process";
constexpr int mostFailures = 1000;

double unixSeconds(system_clock::time_point time) { return duration<double>(time.time_since_epoch()).count(); }

// A time written by unixSeconds; throws for anything else.
system_clock::time_point timeFrom(const nlohmann::json& value) {
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds)) throw std::invalid_argument("a pause's end is not a number");
    return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

int failuresFrom(const nlohmann::json& value) {
    const int64_t failures = value.get<int64_t>();
    if (failures < 0) throw std::invalid_argument("negative failedAttempts");
    return static_cast<int>(std::min<int64_t>(failures, mostFailures));
}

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

std::string PinAttemptLimiter::keyOf(Account account) {
    return account ? std::to_string(*account) : std::string(inProcessKey);
}

std::string PinAttemptLimiter::describe(Account account) {
    return account ? "uid " + std::to_string(*account) : std::string("an in-process caller");
}

PinAttemptLimiter::Stamp PinAttemptLimiter::stampOfFile() const {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
            info.st_size};
}

void PinAttemptLimiter::load() {
    accounts_.clear();
    everyonePausedUntil_.reset();
    stamp_ = stampOfFile();
    shared::WholeFile::SettingsOptions options;
    options.followLinks = false;
    shared::WholeFile file = shared::WholeFile::readSettings(path_, options);
    if (file.state == shared::WholeFile::State::missing) return;
    try {
        if (file.state != shared::WholeFile::State::ok) throw std::runtime_error(file.error);
        auto state = nlohmann::json::parse(file.contents);
        if (!state.is_object()) throw std::invalid_argument("not a JSON object");
        if (auto accounts = state.find("accounts"); accounts != state.end()) {
            for (const auto& [key, entry] : accounts->items()) {
                Attempts attempts;
                attempts.failed = failuresFrom(entry.at("failedAttempts"));
                if (auto until = entry.find("pausedUntil"); until != entry.end() && !until->is_null()) {
                    attempts.pausedUntil = timeFrom(*until);
                }
                accounts_[key] = attempts;
            }
            if (auto until = state.find("everyonePausedUntil"); until != state.end() && !until->is_null()) {
                everyonePausedUntil_ = timeFrom(*until);
            }
        } else {
            // The earlier form counted for every account together: its
            // running pause stays every account's until it ends.
            failuresFrom(state.at("failedAttempts"));
            if (auto until = state.find("pausedUntil"); until != state.end() && !until->is_null()) {
                everyonePausedUntil_ = timeFrom(*until);
            }
        }
    } catch (const std::exception& error) {
        // Fail closed: a damaged record still pauses PIN checks once, for everyone.
        log_.error("Failed to read " + path_.string() + ": " + error.what());
        accounts_.clear();
        everyonePausedUntil_ = now_() + firstPause;
    }
}

void PinAttemptLimiter::follow() {
    if (stampOfFile() == stamp_) return;
    // Another process (the administrator's reset) replaced or removed it.
    log_.info(path_.string() + " was changed by another process: read again");
    load();
}

bool PinAttemptLimiter::persist() {
    nlohmann::json accounts = nlohmann::json::object();
    for (const auto& [key, attempts] : accounts_) {
        nlohmann::json entry = {{"failedAttempts", attempts.failed}};
        if (attempts.pausedUntil) entry["pausedUntil"] = unixSeconds(*attempts.pausedUntil);
        accounts[key] = std::move(entry);
    }
    nlohmann::json state = {{"accounts", std::move(accounts)}};
    if (everyonePausedUntil_) state["everyonePausedUntil"] = unixSeconds(*everyonePausedUntil_);
    try {
        AtomicFile::write(path_, state.dump(2) + "\n", 0600);
        stamp_ = stampOfFile();
        return true;
    } catch (const std::exception& error) {
        log_.error("Failed to save PIN attempt state: " + std::string(error.what()));
        return false;
    }
}

std::optional<system_clock::time_point> PinAttemptLimiter::pauseOf(const std::string& key) const {
    std::optional<system_clock::time_point> until = everyonePausedUntil_;
    if (auto found = accounts_.find(key); found != accounts_.end() && found->second.pausedUntil) {
        until = until ? std::max(*until, *found->second.pausedUntil) : found->second.pausedUntil;
    }
    return until;
}

std::optional<seconds> PinAttemptLimiter::pauseRemaining(Account account) {
    follow();
    const std::string key = keyOf(account);
    auto until = pauseOf(key);
    if (!until) return std::nullopt;
    const auto now = now_();
    if (now >= *until) return std::nullopt;
    if (*until - now > longestPause) {
        // The clock went back: never wait longer than the longest pause from now.
        const auto latest = now + longestPause;
        if (everyonePausedUntil_ && *everyonePausedUntil_ > latest) everyonePausedUntil_ = latest;
        if (auto found = accounts_.find(key); found != accounts_.end() && found->second.pausedUntil &&
                                              *found->second.pausedUntil > latest) {
            found->second.pausedUntil = latest;
        }
        persist();
        until = latest;
    }
    return ceil<seconds>(*until - now);
}

void PinAttemptLimiter::recordFailure(Account account) {
    follow();
    Attempts& attempts = accounts_[keyOf(account)];
    attempts.failed = std::min(attempts.failed + 1, mostFailures);
    seconds pause = pauseAfter(attempts.failed);
    if (pause > seconds(0)) {
        attempts.pausedUntil = now_() + pause;
        log_.warning("PIN entered wrong " + std::to_string(attempts.failed) + " times by " + describe(account) +
                     "; its PIN checks paused for " + std::to_string(pause.count()) + " seconds");
    }
    persist();
}

void PinAttemptLimiter::recordSuccess(Account account) {
    follow();
    if (accounts_.erase(keyOf(account)) == 0) return;
    persist();
}

bool PinAttemptLimiter::clear() {
    accounts_.clear();
    everyonePausedUntil_.reset();
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        log_.error("Cannot remove " + path_.string() + ": " + std::strerror(errno));
        stamp_ = stampOfFile();
        return false;
    }
    stamp_ = {};
    return true;
}

int PinAttemptLimiter::failedAttempts(Account account) {
    follow();
    auto found = accounts_.find(keyOf(account));
    return found == accounts_.end() ? 0 : found->second.failed;
}

}  // namespace ferrow::daemon
