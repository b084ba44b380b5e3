#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/DaemonConfig.h"

namespace ferrow::daemon {

// A third copy of the parental lock (the switch, the lock flag, the PIN hash
// and its salt) and of the user's allow and block lists, which the lock
// guards, in parental-lock.json (0600), so that losing daemon-config.json and
// its .bak together neither lifts the lock nor loses the lists.
class ParentalLockRecord {
public:
    static constexpr const char* fileName = "parental-lock.json";

    struct State {
        bool enabled = false;
        bool locked = true;
        std::optional<std::string> pinHash;
        std::optional<std::string> salt;
        // Nothing in a record written before the lists were kept, or when
        // a list there is not a list of names.
        std::optional<std::vector<std::string>> userAllowlist;
        std::optional<std::vector<std::string>> userBlocklist;

        bool operator==(const State&) const = default;
        static State of(const shared::DaemonConfig& config);
        void applyTo(shared::DaemonConfig& config) const;
    };

    explicit ParentalLockRecord(std::filesystem::path supportDir);

    const std::filesystem::path& path() const { return path_; }
    // Nothing when the file is missing, or when it cannot be used (`problem`
    // then says why).
    std::optional<State> load(std::string& problem) const;
    // Replaces the file when it does not already hold `state`; throws
    // std::system_error (or std::runtime_error) when it could not.
    void store(const State& state) const;

private:
    std::filesystem::path path_;
};

}  // namespace ferrow::daemon
