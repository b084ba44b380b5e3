#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "daemon/DaemonLog.h"
#include "shared/DaemonConfig.h"
#include "shared/DaemonConfigFile.h"
#include "shared/ParentalLockRecord.h"

namespace ferrow::daemon {

// The only reader and writer of daemon-config.json. Holds nothing in memory:
// every load reads the file and every save replaces it. Callers serialise
// their load-change-save sequences themselves.
//
// Each successful save also refreshes daemon-config.json.bak with the same
// content, and parental-lock.json (ParentalLockRecord) when the lock changed.
// A file that exists but does not decode (or is not a regular file, or is
// over the settings size limit) is renamed to
// daemon-config.json.corrupt-<unix time> (the newest CorruptCopies::kept
// stay, each at most CorruptCopies::keptBytes) and the .bak is loaded (and written back as the main file). Without a usable .bak the defaults are used, with
// the parental lock and the user's allow and block lists of
// parental-lock.json (written back as the file, a damaged .bak kept aside),
// and the keys that went back to the defaults are logged; when that cannot
// be read either after a damaged file, parental control stays on and locked
// with no PIN, so every guarded change is refused until an administrator
// resets it (ferrow-helper reset-parental-control). Once this service has
// written parental-lock.json (every daemon start does), its absence with the
// file and its copy reads the same way.
class ConfigService {
public:
    static constexpr const char* fileName = shared::DaemonConfigFile::fileName;
    static constexpr const char* backupSuffix = shared::DaemonConfigFile::backupSuffix;
    static constexpr mode_t fileMode = shared::DaemonConfigFile::fileMode;

    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    ConfigService(std::filesystem::path supportDir, const DaemonLog& log,
                  SystemNow now = std::chrono::system_clock::now);

    const std::filesystem::path& configPath() const { return configPath_; }
    std::filesystem::path backupPath() const;

    void ensureConfigDirectory();
    // Brings the parental lock's third copy up to date with the file (or its
    // copy), so that an installation that has not saved since has one too;
    // with neither nor a third copy (a first start), records the defaults.
    void refreshLockRecord();
    // Never fails: the file's content, the last good copy, or the defaults.
    shared::DaemonConfig loadConfig();
    // True when the new file is in place and synced; false when it could not
    // be written (the old file stays as it was) or not be made durable.
    bool saveConfig(const shared::DaemonConfig& config);

private:
    enum class ReadState { missing, decoded, unreadable, undecodable };
    struct ReadResult {
        ReadState state;
        shared::DaemonConfig config;
        std::string error;
    };

    ReadResult read(const std::filesystem::path& path) const;
    std::optional<shared::DaemonConfig> loadBackup(bool& damaged);
    // Renames a damaged file to <name>.corrupt-<unix time>.
    void moveAside(const std::filesystem::path& path);
    // Replaces parental-lock.json when it does not already hold `state`;
    // throws std::system_error (or std::runtime_error) when it could not.
    void storeLockRecord(const shared::ParentalLockRecord::State& state);
    // The defaults, with the parental lock and the user's lists of the third
    // copy, logging what went back to the defaults; `damaged` says whether
    // the file or its copy existed but could not be used. With `writeBack`,
    // a record the third copy contributed to is saved, so that the other
    // readers of the file get it too.
    shared::DaemonConfig defaultsKeepingTheLock(bool damaged, bool writeBack);

    std::filesystem::path supportDir_;
    std::filesystem::path configPath_;
    const DaemonLog& log_;
    SystemNow now_;
    shared::ParentalLockRecord lockRecord_;
    // parental-lock.json was written or found by this service: losing it is damage.
    bool lockRecordKept_ = false;
};

}  // namespace ferrow::daemon
