#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/DaemonConfig.h"

namespace ferrow::shared {

// A third copy of the parental lock (the switch, the lock flag, the PIN hash
// and its salt) and of the user's allow and block lists, which the lock
// guards, in parental-lock.json (0600), so that losing daemon-config.json and
// its .bak together neither lifts the lock nor loses the lists. The daemon
// writes it (ConfigService); the filter reads the lists from it too.
class ParentalLockRecord {
public:
    static constexpr const char* fileName = "parental-lock.json";
    static constexpr mode_t fileMode = 0600;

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
        static State of(const DaemonConfig& config);
        void applyTo(DaemonConfig& config) const;
        // The file's text.
        std::string encode() const;
    };

    explicit ParentalLockRecord(std::filesystem::path supportDir);

    const std::filesystem::path& path() const { return path_; }
    // Nothing when the file is missing, or when it cannot be used (`problem`
    // then says why). A file of this process's user that group or others
    // may write gets its mode back.
    std::optional<State> load(std::string& problem) const;

private:
    std::filesystem::path path_;
};

}  // namespace ferrow::shared
