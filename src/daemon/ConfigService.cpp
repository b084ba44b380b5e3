#include "daemon/ConfigService.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/AtomicFile.h"

namespace ferrow::daemon {

using shared::DaemonConfig;

namespace {

// Reads a whole regular file; errno is left set on failure.
bool readWhole(const std::filesystem::path& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int saved = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = saved;
        return false;
    }
    out.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

ConfigService::ConfigService(std::filesystem::path supportDir, const DaemonLog& log, SystemNow now)
    : supportDir_(std::move(supportDir)), configPath_(supportDir_ / fileName), log_(log), now_(std::move(now)) {
    ensureConfigDirectory();
}

std::filesystem::path ConfigService::backupPath() const { return configPath_.string() + backupSuffix; }

void ConfigService::ensureConfigDirectory() {
    struct stat info {};
    if (::lstat(supportDir_.c_str(), &info) == 0) return;
    std::error_code error;
    std::filesystem::create_directories(supportDir_, error);
    if (!error && ::chmod(supportDir_.c_str(), 0755) != 0) error.assign(errno, std::generic_category());
    if (error) {
        log_.error("Failed to create config directory: " + error.message());
        return;
    }
    log_.info("Created config directory: " + supportDir_.string());
}

ConfigService::ReadResult ConfigService::read(const std::filesystem::path& path) const {
    std::string bytes;
    if (!readWhole(path, bytes)) {
        if (errno == ENOENT) return {ReadState::missing, DaemonConfig::defaults(), {}};
        return {ReadState::unreadable, DaemonConfig::defaults(), std::strerror(errno)};
    }
    try {
        return {ReadState::decoded, DaemonConfig::decode(bytes), {}};
    } catch (const std::exception& error) {
        return {ReadState::undecodable, DaemonConfig::defaults(), error.what()};
    }
}

std::optional<DaemonConfig> ConfigService::loadBackup() {
    ReadResult backup = read(backupPath());
    if (backup.state == ReadState::decoded) return backup.config;
    if (backup.state != ReadState::missing) {
        log_.error("Failed to load config backup " + backupPath().string() + ": " + backup.error);
    }
    return std::nullopt;
}

void ConfigService::moveAside() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now_().time_since_epoch()).count();
    std::string base = configPath_.string() + ".corrupt-" + std::to_string(seconds);
    std::string target = base;
    for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n) target = base + "-" + std::to_string(n);
    if (::rename(configPath_.c_str(), target.c_str()) != 0) {
        log_.error("Failed to move unreadable config aside: " + std::string(std::strerror(errno)));
        return;
    }
    log_.error("Moved unreadable config aside to " + target);
}

DaemonConfig ConfigService::loadConfig() {
    ReadResult main = read(configPath_);
    switch (main.state) {
        case ReadState::decoded: return main.config;
        case ReadState::missing: {
            // The main file only goes missing between moving a bad file aside
            // and restoring the last good copy, or when it was removed.
            if (auto backup = loadBackup()) {
                log_.error("Config file not found, loaded the last good copy " + backupPath().string());
                saveConfig(*backup);
                return *backup;
            }
            log_.info("Config file not found, using defaults");
            return DaemonConfig::defaults();
        }
        case ReadState::unreadable:
            log_.error("Failed to load config: " + main.error);
            if (auto backup = loadBackup()) {
                log_.error("Using the last good copy " + backupPath().string());
                return *backup;
            }
            return DaemonConfig::defaults();
        case ReadState::undecodable: break;
    }
    log_.error("Failed to load config: " + main.error);
    moveAside();
    if (auto backup = loadBackup()) {
        log_.error("Restored the last good copy " + backupPath().string());
        saveConfig(*backup);
        return *backup;
    }
    return DaemonConfig::defaults();
}

bool ConfigService::saveConfig(const DaemonConfig& config) {
    ensureConfigDirectory();
    try {
        std::string bytes = config.encode();
        AtomicFile::write(configPath_, bytes, fileMode, false);
        try {
            AtomicFile::write(backupPath(), bytes, fileMode, false);
        } catch (const std::exception& error) {
            // The new file is in place; only the spare copy is stale.
            log_.error("Failed to save config backup: " + std::string(error.what()));
        }
        AtomicFile::syncDirectory(supportDir_);  // makes both renames durable
    } catch (const std::exception& error) {
        log_.error("Failed to save config: " + std::string(error.what()));
        return false;
    }
    log_.info("Config saved successfully");
    return true;
}

}  // namespace ferrow::daemon
