#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Logger.h"
#include "shared/BlocklistCategory.h"
#include "shared/BlocklistConfig.h"
#include "shared/LoggingLevel.h"
#include "shared/SharedConfigError.h"

namespace ferrow::shared {

class DarwinNotificationCenter;
class ExclusiveFileLock;

// The accessor of config.json in the support directory: reads through a
// one-second cache with the read migrations, writes the whole record
// atomically, and changes settings through update(), which serialises
// read-change-write sequences across threads and processes.
//
// A file that exists but cannot be used (not JSON, a wrong type, empty, a
// directory, over the settings size limit, unreadable, categories of which
// none is known) never turns protection off: it reads as the last good record
// this process saw, else as the daemon's record of filtering and categories
// (daemon-config.json or its .bak), else as the defaults with filtering on,
// the other settings taken from the last good copy config.json.bak (which
// every write refreshes) where it has them. A missing file is the same damage
// on an installation: a process read it before, or its copy or any record of
// the daemon's exists (daemon-config.json or its .bak, even one holding only
// the placeholder categories of a record that never followed a change, or
// parental-lock.json alone); only a machine with none of them reads as
// Config().
// A repair (or a change) written over a damaged file keeps each of its other
// keys that still reads. The copy is checked as the file is, and a tuning
// value of either outside the range a setting can sensibly take is not taken
// (plausible() in SharedConfig.cpp). What a damaged or lost file reads as is
// logged key by key: which came from the daemon's record, which from the copy
// (with its sequence number and date), which went back to the defaults. A
// repair keeps a damaged copy aside before it writes a new one, and leaves
// one that could not be read as it is.
class SharedConfig {
public:
    using Date = std::chrono::sys_seconds;

    // The record stored in config.json.
    struct Config {
        bool filteringEnabled = false;
        std::optional<bool> userWantsFilteringEnabled;
        std::optional<Date> filteringLastChanged;
        std::set<std::string> enabledCategoryKeys = {"adsTrackersPro", "threatIntelligenceMini",
                                                      "malwarePhishing"};  // JSON key "enabledCategories"
        std::optional<std::string> basePresetId;
        std::optional<Date> lastBlocklistUpdate;
        int64_t blocklistDomainCount = 0;
        int64_t configVersion = 1;
        int64_t blocklistFormatVersion = 4;
        int64_t sequenceNumber = 0;
        uint32_t blockedResponseTTL = 0;
        uint32_t maxAllowedResponseTTL = 300;
        int64_t logBufferSize = 100;
        double logFlushInterval = 5.0;
        int64_t hourlyStatsRetentionDays = 7;
        int64_t dailyStatsRetentionDays = 90;
        double minUpdateInterval = 3600.0;
        double downloadTimeout = 60.0;
        int64_t maxBlocklistFileSize = 100000000;
        bool skipUpdateOnMetered = true;
        int64_t maxDomainsInMemory = 2000000;
        int64_t maxDatabaseSizeMB = 100;
        std::string blockResponseType = "zeroIP";
        bool wasManuallyPaused = false;
        LoggingLevel loggingLevel = LoggingLevel::minimal;
        bool trustedNetworkActive = false;

        // Absent keys and null take the defaults; a value of the wrong type,
        // a date in another form or a logging level other than 0-2 throws
        // SharedConfigError(decodeFailed). Unknown keys are ignored.
        static Config fromJson(const nlohmann::json& json);
        // Optional fields without a value are left out.
        nlohmann::json toJson() const;

        bool operator==(const Config&) const = default;
    };

    static std::set<std::string> defaultCategoryKeys();
    static const std::set<std::string>& removedPresetIds();
    static const std::set<std::string>& retiredCategoryKeys();

    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    // notifications may be null (nothing is posted then). Calls ensureDirectory().
    SharedConfig(std::filesystem::path supportDir, platform::Logger logger,
                 DarwinNotificationCenter* notifications = nullptr,
                 SteadyNow steadyNow = std::chrono::steady_clock::now,
                 SystemNow systemNow = std::chrono::system_clock::now);

    // Every write leaves the same record here too: the last good copy.
    static constexpr const char* copyName = "config.json.bak";
    static constexpr double cacheValiditySeconds = 1.0;
    // How long a write waits for another writer's flock on config.json.lock
    // before it fails with writeFailed (a logged error).
    static constexpr std::chrono::milliseconds defaultLockWaitLimit{5000};
    void setLockWaitLimit(std::chrono::milliseconds limit) { lockWaitLimit_ = limit; }

    const std::filesystem::path& configURL() const { return configURL_; }
    const std::filesystem::path& configDir() const { return configDir_; }

    void ensureDirectory();
    // Never fails: a missing file reads as Config() (not migrated), a damaged
    // one as described above.
    Config readConfig();
    // Empties the cache and reads the file.
    Config reload();
    // reload(), but only what the file itself holds: nothing when it is
    // missing or cannot be used.
    std::optional<Config> reloadFromFile();
    // The enabled keys that name a category.
    std::set<BlocklistCategory> enabledCategories();
    // The tuning fields; an unknown response text reads as zeroIP.
    BlocklistConfig blocklistConfig();
    // Replaces the whole file through config.json.tmp-XXXXXX; the first write
    // of an instance also removes such temporaries older than a minute that a
    // killed writer left (at construction, every one while no writer holds
    // the lock). Throws SharedConfigError(writeFailed).
    void writeConfig(const Config& config);
    // Read-change-write under the process lock and the flock on
    // config.json.lock, from a fresh read of the file; adds 1 to
    // sequenceNumber and writes. A file that does not decode is moved aside to
    // config.json.corrupt-<unix time> first; on a machine that has none yet
    // the change is made to the defaults with filtering on. Returns the
    // written record; throws SharedConfigError when the file could not be
    // read or written.
    Config update(const std::function<void(Config&)>& change);
    // When config.json exists but cannot be used, keeps it aside as
    // config.json.corrupt-<unix time> (the newest CorruptCopies::kept stay,
    // each at most CorruptCopies::keptBytes)
    // and writes the record a damaged file reads as in its place
    // (sequenceNumber + 1); a lost one is written again the same way.
    // Returns whether it did;
    // throws SharedConfigError when the repair could not be written.
    bool repairIfDamaged();
    // Neither config.json nor its copy nor any record of the daemon's exists:
    // nothing has run here yet.
    bool isFreshInstallation();
    // The first config.json of an installation: while there is none, writes
    // the defaults with filtering on, changed by `change`, and returns true;
    // false (nothing written) once a config.json is there, whatever its
    // state. Throws SharedConfigError(writeFailed).
    bool writeFirst(const std::function<void(Config&)>& change);
    // This process writes the first config.json next (the daemon, after its
    // own record): until writeFirst() finds one there, a missing config.json
    // reads here as on an installation without being reported as damage.
    void awaitFirstWrite();

    // Writers; each adds 1 to sequenceNumber and throws on a failed write.
    void setWasManuallyPaused(bool paused);
    void disableFiltering(bool manual);  // posts filteringStateChanged after the write
    void enableFiltering(bool manual);   // posts filteringStateChanged after the write
    void setEnabledCategories(const std::set<std::string>& keys, const std::optional<std::string>& presetId);
    void setTrustedNetworkActive(bool active);
    void setLoggingLevel(LoggingLevel level);
    void setBlocklistFormatVersion(int64_t version);  // posts blocklistUpdated after the write
    void updateBlocklistMetadata(int64_t domainCount);

private:
    // missing: no installation yet; lost: missing on an installation (isInstalled);
    // damaged: the file exists and cannot be used; unreadable: reading it
    // failed, which may pass (an I/O error).
    enum class FileState { missing, lost, decoded, damaged, unreadable };
    struct FileRead {
        FileState state;
        Config config;
        std::string error;
        // A damaged file that is a JSON object: the object.
        nlohmann::json object;
    };

    // What a damaged or lost file found of config.json.bak: not read (the
    // process's last good record stood in), missing, used, damaged (kept
    // aside before a new copy replaces it) or unreadable (left as it is: it
    // may read again, and holds what the record then lacks).
    enum class CopyState { notRead, missing, used, damaged, unreadable };
    // The record a damaged or lost file reads as.
    struct Fallback {
        Config config;
        // Where the record came from, in a few words.
        std::string source;
        // Which keys came from where and which went back to the defaults;
        // empty for the last good record.
        std::string details;
        CopyState copy = CopyState::notRead;
    };
    // What was taken key by key from a damaged object.
    struct Salvage {
        std::set<std::string> changed;      // taken, with another value than before
        std::set<std::string> unreadable;   // of the wrong type
        std::set<std::string> implausible;  // out of the range the setting can take
        // "a, b (unreadable: c; out of range: d)"; empty when nothing was taken.
        std::string text() const;
    };

    FileRead readFile();
    // Reads the file into the cache, falling back for a damaged one; callers hold lock_.
    Config readLocked(FileState& state);
    void migrate(Config& config) const;
    // replacingDamaged: config.json exists and cannot be used; it is kept as
    // config.json.corrupt-<unix time>. `copy` tells what a repair found of
    // config.json.bak: a damaged one is kept aside before it is replaced, an
    // unreadable one left as it is.
    void writeLocked(const Config& config, bool replacingDamaged = false, CopyState copy = CopyState::notRead);
    // Keeps the damaged `file` aside as <name>.corrupt-<unix time>, logging it.
    void keepDamagedCopy(const std::filesystem::path& file);
    // The temporaries a killed writer left, at construction.
    void removeStaleTemporaries();
    // `text` in a new synced temporary beside config.json (0644); its path,
    // or empty with `failure` saying why (nothing left behind).
    std::string writeTemporary(const std::string& text, std::string& failure);
    // The file lock for a write, held exclusively; throws SharedConfigError(writeFailed),
    // also when another writer holds it past the lock wait limit.
    std::unique_ptr<ExclusiveFileLock> lockForWriting();
    // Puts the temporary file in place of the damaged item; false when it
    // could not (errno set).
    bool replaceDamaged(const std::string& tempPath);
    void post(const char* name);
    // The record a damaged or lost file reads as. Callers hold lock_.
    Fallback fallbackLocked() const;
    // The daemon's record of the filtering switch, the categories and the
    // preset, else the defaults with filtering on; `taken` names the keys the
    // record gave. Callers hold lock_.
    Config recordedSwitchLocked(std::string& source, std::set<std::string>& taken) const;
    // `config` with every key of the damaged `object` that still reads (and
    // is plausible), but those that decide whether and what is filtered and
    // the sequence number. Callers hold lock_.
    Config salvagedLocked(const nlohmann::json& object, Config config, Salvage& salvage) const;
    // False for a list of keys none of which names a category (not
    // BlocklistCategory's, not retired, not in the installed manifest); true
    // for an empty one, and for any list while no installed manifest reads.
    bool namesAKnownCategory(const std::set<std::string>& keys) const;
    // This is an installation: the copy or any record of the daemon's
    // exists. Callers hold lock_.
    bool isInstalled() const;
    // Logs a problem with the file once until it changes; callers hold lock_.
    void reportDamage(const std::string& error, const Fallback& fallback);
    void logDetails(const Fallback& fallback) const;

    std::filesystem::path configDir_;
    std::filesystem::path configURL_;
    std::filesystem::path copyURL_;
    std::filesystem::path lockURL_;
    std::chrono::milliseconds lockWaitLimit_ = defaultLockWaitLimit;
    platform::Logger logger_;
    DarwinNotificationCenter* notifications_;
    SteadyNow steadyNow_;
    SystemNow systemNow_;

    std::mutex lock_;  // guards the cache and every write
    std::optional<Config> cachedConfig_;
    std::optional<std::chrono::steady_clock::time_point> lastReadTime_;
    // The last record read from the file or written, migrated.
    std::optional<Config> lastGood_;
    // The problem last logged, so that a damaged file is reported once.
    std::string reportedProblem_;
    bool reportedWritableByOthers_ = false;
    bool awaitingFirstWrite_ = false;
    // The first write removes the temporaries a killed writer left behind.
    bool staleTemporariesRemoved_ = false;
};

}  // namespace ferrow::shared
