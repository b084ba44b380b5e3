/*
 * Loads and saves the daemon's configuration, which is held as a main file, a backup with the same
 * bytes and a smaller record of the parental lock and the user lists. loadConfig tries them in
 * that order and repairs the files where it can, while saveConfig writes them in that order.
 * Losing the files must not silently lift a parental lock, so lockRecordKept_ remembers that a
 * record has existed. Loads and saves share files and temporary names, so callers must not let
 * them overlap.
 */
#include "daemon/ConfigService.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/AtomicFile.h"
#include "shared/CorruptCopies.h"
#include "shared/WholeFile.h"

namespace ferrow::daemon {

using shared::DaemonConfig;
using shared::ParentalLockRecord;

// configPath_ and lockRecord_ are built from supportDir_, so supportDir_ has to be declared before
// them.
ConfigService::ConfigService(std::filesystem::path supportDir, const DaemonLog& log, SystemNow now)
    : supportDir_(std::move(supportDir)),
      configPath_(supportDir_ / fileName),
      log_(log),
      now_(std::move(now)),
      lockRecord_(supportDir_) {
    ensureConfigDirectory();
}

std::filesystem::path ConfigService::backupPath() const { return configPath_.string() + backupSuffix; }

// Anything already at the path is left as it is, its mode included. A new directory gets its mode
// through chmod because the umask narrows the one used at creation. Failure is only logged; a
// later save then fails and reports it.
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

// Unless the state is decoded, the returned config is just the defaults, so callers must look at
// the state first. Unreadable means that the read failed and may work later; undecodable means
// that the file was refused or its content could not be parsed.
ConfigService::ReadResult ConfigService::read(const std::filesystem::path& path) const {
    shared::WholeFile::SettingsOptions options;
    options.followLinks = false;
    options.ownMode = fileMode;
    shared::WholeFile file = shared::WholeFile::readSettings(path, options);
    if (file.writableByOthersMode) log_.error(file.writableByOthersText(path.filename().string()));
    switch (file.state) {
        case shared::WholeFile::State::missing: return {ReadState::missing, DaemonConfig::defaults(), {}};
        case shared::WholeFile::State::failed: return {ReadState::unreadable, DaemonConfig::defaults(), file.error};
        case shared::WholeFile::State::refused:
            return {ReadState::undecodable, DaemonConfig::defaults(), "the file is " + file.error};
        case shared::WholeFile::State::ok: break;
    }
    try {
        return {ReadState::decoded, DaemonConfig::decode(file.contents), {}};
    } catch (const std::exception& error) {
        return {ReadState::undecodable, DaemonConfig::defaults(), error.what()};
    }
}

// Sets damaged when a backup exists but cannot be used, and never clears it; a missing backup
// leaves it as it was.
std::optional<DaemonConfig> ConfigService::loadBackup(bool& damaged) {
    ReadResult backup = read(backupPath());
    if (backup.state == ReadState::decoded) return backup.config;
    if (backup.state != ReadState::missing) {
        damaged = true;
        log_.error("Failed to load config backup " + backupPath().string() + ": " + backup.error);
    }
    return std::nullopt;
}

namespace {

// "a, b and c"
std::string joinedKeys(const std::vector<const char*>& keys) {
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) {
        // The last key is joined with " and ", earlier ones with a comma; a single key stands
        // alone.
        if (i > 0) text += i + 1 == keys.size() ? " and " : ", ";
        text += keys[i];
    }
    return text;
}

}  // namespace

// The last resort, once neither the main file nor its backup can be used. With damaged set, a file
// was there but unusable, so the loss is logged; without it, this may be a first start. writeBack
// allows the result to be saved, which happens only if the lock record could be loaded.
DaemonConfig ConfigService::defaultsKeepingTheLock(bool damaged, bool writeBack) {
    using Key = DaemonConfig::Key;
    DaemonConfig config = DaemonConfig::defaults();
    // What the third copy does not hold goes back to the defaults.
    std::vector<const char*> reset = {Key::filteringEnabled,        Key::enabledCategories,
                                      Key::activePresetId,          Key::trustedNetworks,
                                      Key::exceptionBundlesOptedIn, Key::exceptionBundlesOptedOut,
                                      Key::appRules,                Key::bandwidthPollIntervalSeconds};
    auto reportLoss = [&] {
        if (!damaged) return;
        log_.error("daemon-config.json and its copy could not be used; back at their defaults: " + joinedKeys(reset));
    };
    std::string problem;
    if (auto lock = lockRecord_.load(problem)) {
        lock->applyTo(config);
        // A first start finds only the defaults it recorded: nothing is restored.
        const bool restored = damaged || *lock != ParentalLockRecord::State::of(DaemonConfig::defaults());
        if (lock->enabled) {
            log_.error(std::string("Parental control restored from ") + ParentalLockRecord::fileName +
                       (lock->locked ? " (locked)" : " (unlocked)"));
        }
        for (auto [key, list] : {std::pair{Key::userAllowlist, &lock->userAllowlist},
                                 std::pair{Key::userBlocklist, &lock->userBlocklist}}) {
            // This tests whether the record holds the list at all, not whether it has names: an
            // empty list is restored as empty, while an absent one stays at its default and is
            // logged among the lost keys.
            if (*list) {
                const size_t count = (*list)->size();
                if (restored) log_.error(std::string(key) + " restored from " + ParentalLockRecord::fileName + " (" +
                           std::to_string(count) + (count == 1 ? " name)" : " names)"));
            } else {
                reset.push_back(key);
            }
        }
        reportLoss();
        if (writeBack) {
            // The other readers of the file get what survived as well; a
            // damaged copy is kept aside rather than overwritten.
            struct stat info {};
            if (::lstat(backupPath().c_str(), &info) == 0) moveAside(backupPath());
            saveConfig(config);
        }
        return config;
    }
    reset.push_back(Key::userAllowlist);
    reset.push_back(Key::userBlocklist);
    if (!problem.empty()) log_.error(std::string("Failed to load ") + ParentalLockRecord::fileName + ": " + problem);
    // Any one of these signs that settings existed before: an unusable file, a record that failed
    // to load, or a record known to this process that is now gone. With none of them it is a first
    // start and the plain defaults are returned. The locked result is not saved here, so the next
    // load tries the files again.
    if (damaged || !problem.empty() || lockRecordKept_) {
        // Nothing tells whether a lock was on: keep it on, so that losing the
        // files never lifts it; only an administrator's reset ends this.
        config.parentalControlEnabled = true;
        config.isParentalLocked = true;
        config.parentalControlPinHash.reset();
        config.parentalControlSalt.reset();
        log_.error("The parental lock could not be read from daemon-config.json, its copy or " +
                   std::string(ParentalLockRecord::fileName) +
                   ": parental control stays on and locked, and every guarded change is refused until an "
                   "administrator resets it (ferrow-helper reset-parental-control)");
    }
    reportLoss();
    return config;
}

// Failure is only logged, so the caller's recovery goes on either way. When the kept copy was cut
// short, the log gives both the kept and the full size.
void ConfigService::moveAside(const std::filesystem::path& path) {
    const std::filesystem::path target = shared::CorruptCopies::freeName(path, now_());
    std::string error;
    auto kept = shared::CorruptCopies::moveAside(path, target, error);
    if (!kept) {
        log_.error("Failed to move unreadable config aside: " + error);
        return;
    }
    std::string cut;
    if (kept->cut) {
        cut = " (its first " + std::to_string(shared::CorruptCopies::keptBytes) + " of " + std::to_string(kept->size) +
              " bytes)";
    }
    log_.error("Moved unreadable config aside to " + target.string() + cut);
    for (const auto& name : shared::CorruptCopies::prune(path, now_(), target)) {
        log_.warning("Removed an older damaged copy " + name);
    }
}

// A decoded main file is returned without touching the others. Otherwise the backup is tried, then
// defaultsKeepingTheLock. The backup is written over the main file when that is missing or
// undecodable, but not when it is merely unreadable, since its content may still be good.
DaemonConfig ConfigService::loadConfig() {
    ReadResult main = read(configPath_);
    bool damaged = false;
    switch (main.state) {
        case ReadState::decoded: return main.config;
        case ReadState::missing: {
            // The main file only goes missing between moving a bad file aside
            // and restoring the last good copy, or when it was removed.
            if (auto backup = loadBackup(damaged)) {
                log_.error("Config file not found, loaded the last good copy " + backupPath().string());
                saveConfig(*backup);
                return *backup;
            }
            if (!damaged) log_.info("Config file not found, using defaults");
            // With damaged false there was no main file and no backup, as on a first start; a
            // backup that exists but is unusable makes it true.
            return defaultsKeepingTheLock(damaged, true);
        }
        case ReadState::unreadable:
            log_.error("Failed to load config: " + main.error);
            if (auto backup = loadBackup(damaged)) {
                log_.error("Using the last good copy " + backupPath().string());
                return *backup;
            }
            // It may read again: nothing is written over it.
            return defaultsKeepingTheLock(true, false);
        case ReadState::undecodable: break;
    }
    log_.error("Failed to load config: " + main.error);
    // Has to come before the save below, which renames a new file over this path and would destroy
    // the damaged content.
    moveAside(configPath_);
    if (auto backup = loadBackup(damaged)) {
        log_.error("Restored the last good copy " + backupPath().string());
        saveConfig(*backup);
        return *backup;
    }
    return defaultsKeepingTheLock(true, true);
}

// Brings the lock record into line with the saved configuration without changing the main file or
// its backup. Defaults are recorded only if all three files are absent and loading the record
// reported no problem; otherwise a damaged file could overwrite a recorded lock with an unlocked
// state.
void ConfigService::refreshLockRecord() {
    ReadResult main = read(configPath_);
    // The file, else its copy.
    ReadResult usable = main.state == ReadState::decoded ? main : read(backupPath());
    std::string problem;
    const bool recorded = lockRecord_.load(problem).has_value();
    std::optional<DaemonConfig> source;
    if (usable.state == ReadState::decoded) {
        source = usable.config;
    } else if (main.state == ReadState::missing && usable.state == ReadState::missing && !recorded &&
               problem.empty()) {
        source = DaemonConfig::defaults();  // nothing saved yet
    }
    if (!source) {
        // With no usable source the record is left alone, but its existence is remembered. If it
        // later disappears, defaultsKeepingTheLock treats that as a loss rather than a first
        // start.
        lockRecordKept_ = lockRecordKept_ || recorded;
        return;
    }
    try {
        storeLockRecord(ParentalLockRecord::State::of(*source));
        lockRecordKept_ = true;
    } catch (const std::exception& error) {
        log_.error(std::string("Failed to save ") + ParentalLockRecord::fileName + ": " + error.what());
    }
}

void ConfigService::storeLockRecord(const ParentalLockRecord::State& state) {
    std::string ignored;
    // An unchanged record is not rewritten, which spares a sync on saves that touch neither the
    // lock nor the lists. A missing or unloadable record compares unequal and is written anew.
    if (lockRecord_.load(ignored) == state) return;
    AtomicFile::write(lockRecord_.path(), state.encode(), ParentalLockRecord::fileMode);
}

// Returns false when encoding, writing the main file or syncing the directory fails. A failed
// backup or lock record is only logged, because the main file already holds the new settings.
bool ConfigService::saveConfig(const DaemonConfig& config) {
    ensureConfigDirectory();
    try {
        std::string bytes = config.encode();
        // The main file goes first, so until its rename the backup still holds the last saved
        // settings. Both writes skip their own directory sync, as the one after them covers both.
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
    try {
        storeLockRecord(ParentalLockRecord::State::of(config));
        lockRecordKept_ = true;
    } catch (const std::exception& error) {
        // The file and its copy are in place; only the third copy is stale.
        log_.error(std::string("Failed to save ") + ParentalLockRecord::fileName + ": " + error.what());
    }
    log_.info("Config saved successfully");
    return true;
}

}  // namespace ferrow::daemon
