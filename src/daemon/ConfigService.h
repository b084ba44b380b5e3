#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "daemon/DaemonLog.h"
#include "shared/DaemonConfig.h"

namespace ferrow::daemon {

// The only reader and writer of daemon-config.json. Holds nothing in memory:
// every load reads the file and every save replaces it. Callers serialise
// their load-change-save sequences themselves.
//
// Each successful save also refreshes daemon-config.json.bak with the same
// content. A file that exists but does not decode is renamed to
// daemon-config.json.corrupt-<unix time> and the .bak is loaded (and written
// back as the main file); without a usable .bak the defaults are used.
class ConfigService {
public:
    static constexpr const char* fileName = "daemon-config.json";
    static constexpr const char* backupSuffix = ".bak";
    static constexpr mode_t fileMode = 0640;

    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    ConfigService(std::filesystem::path supportDir, const DaemonLog& log,
                  SystemNow now = std::chrono::system_clock::now);

    const std::filesystem::path& configPath() const { return configPath_; }
    std::filesystem::path backupPath() const;

    void ensureConfigDirectory();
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
    std::optional<shared::DaemonConfig> loadBackup();
    void moveAside();

    std::filesystem::path supportDir_;
    std::filesystem::path configPath_;
    const DaemonLog& log_;
    SystemNow now_;
};

}  // namespace ferrow::daemon
