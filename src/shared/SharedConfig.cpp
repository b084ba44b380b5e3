/*
 * Keeps the settings in config.json with a last good copy beside it, and reads, repairs and
 * rewrites both. readFile sorts the file into a state; readLocked then serves its values, the
 * defaults, or a fallback made from the last good configuration or from the daemon's record and
 * the copy. Writers take lock_ first and the lock file second, and hold both while writeLocked
 * puts the new file in place. The setters hand a lambda to update, which reads past the cache,
 * applies it, raises sequenceNumber and writes.
 */
#include "shared/SharedConfig.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "format/V4Manifest.h"
#include "shared/CorruptCopies.h"
#include "shared/DaemonConfig.h"
#include "shared/DaemonConfigFile.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/InstalledBlocklistInfo.h"
#include "shared/Iso8601Date.h"
#include "shared/ParentalLockRecord.h"
#include "shared/StaleTemporaries.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

namespace {

using Json = nlohmann::json;

// writeTemporary adds six random characters to this, and both sweeps for leftovers search by it,
// so they have to share the one prefix.
constexpr const char* temporaryPrefix = "config.json.tmp-";

// Throws over a single key, so one value of the wrong type fails the whole decode. readFile turns
// that into the damaged state, salvagedLocked into an entry among its unreadable keys.
[[noreturn]] void decodeFailure(const std::string& key, const std::string& what) {
    throw SharedConfigError(SharedConfigError::Kind::decodeFailed,
                            "The value for key \"" + key + "\" is not " + what + ".");
}

// Present and not null.
const Json* field(const Json& object, const char* key) {
    // A null is treated like an absent key, so the readers below fall back for both instead of
    // failing on the type.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// An absent key gives the fallback, while a value of another type throws: "true" in quotes is
// damage, not a yes.
bool readBool(const Json& object, const char* key, bool fallback) {
    const Json* value = field(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) decodeFailure(key, "a Bool");
    return value->get<bool>();
}

// Keeps "not set" apart from false. The false passed on is never used, since the key is known to
// be present by then.
std::optional<bool> readOptionalBool(const Json& object, const char* key) {
    if (!field(object, key)) return std::nullopt;
    return readBool(object, key, false);
}

// An integer, or a number with no fractional part, within [low, high].
int64_t readInteger(const Json& object, const char* key, int64_t fallback, int64_t low, int64_t high,
                    const char* what) {
    const Json* value = field(object, key);
    if (!value) return fallback;
    // Tested first, because the library counts an unsigned number as an integer too. Values above
    // INT64_MAX are caught while still unsigned, before the cast could turn them negative. low
    // needs no check here, as the bounds passed in are never above zero.
    if (value->is_number_unsigned()) {
        auto number = value->get<uint64_t>();
        if (number > static_cast<uint64_t>(high)) decodeFailure(key, what);
        return static_cast<int64_t>(number);
    }
    if (value->is_number_integer()) {
        auto number = value->get<int64_t>();
        if (number < low || number > high) decodeFailure(key, what);
        return number;
    }
    if (value->is_number_float()) {
        double number = value->get<double>();
        // The upper bound is compared as high + 1 because a double cannot hold INT64_MAX: it
        // rounds to 2^63, adding 1 leaves it there, and >= then refuses 2^63, which would overflow
        // the cast. For loggingLevel, with high at 2, 2.0 passes, 2.5 fails on its fraction and
        // 3.0 on the bound.
        if (std::trunc(number) != number || number < static_cast<double>(low) ||
            number >= static_cast<double>(high) + 1.0) {
            decodeFailure(key, what);
        }
        return static_cast<int64_t>(number);
    }
    // Texts, booleans, arrays and objects end here. decodeFailure does not return, so no value is
    // needed after it.
    decodeFailure(key, what);
}

int64_t readInt64(const Json& object, const char* key, int64_t fallback) {
    return readInteger(object, key, fallback, std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max(), "an Int64");
}

uint32_t readUInt32(const Json& object, const char* key, uint32_t fallback) {
    // The range check runs before the cast, so no bits can be cut off: 4294967295 passes and
    // 4294967296 throws.
    return static_cast<uint32_t>(
        readInteger(object, key, fallback, 0, std::numeric_limits<uint32_t>::max(), "a UInt32"));
}

double readDouble(const Json& object, const char* key, double fallback) {
    const Json* value = field(object, key);
    if (!value) return fallback;
    // Whole numbers are accepted as well, so 60 and 60.0 read alike.
    if (!value->is_number()) decodeFailure(key, "a Double");
    return value->get<double>();
}

std::optional<std::string> readOptionalString(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) decodeFailure(key, "a String");
    return value->get<std::string>();
}

std::optional<SharedConfig::Date> readOptionalDate(const Json& object, const char* key) {
    auto text = readOptionalString(object, key);
    if (!text) return std::nullopt;
    auto date = Iso8601Date::parse(*text);
    // Text that is no date throws instead of reading as absent, so a damaged date is not mistaken
    // for one that was not set.
    if (!date) decodeFailure(key, "an ISO 8601 date");
    return date;
}

std::string boolText(bool value) { return value ? "true" : "false"; }

// A damaged file never decides whether or what is filtered; the count of
// writes goes on from the record written over it.
const std::set<std::string>& guardedKeys() {
    // salvagedLocked passes over these keys, whether it works on a damaged file or on the copy;
    // their values are whatever fallbackLocked settled on from its own sources.
    static const std::set<std::string> keys = {"filteringEnabled",      "userWantsFilteringEnabled",
                                               "filteringLastChanged",  "enabledCategories",
                                               "basePresetId",          "wasManuallyPaused",
                                               "trustedNetworkActive",  "sequenceNumber"};
    return keys;
}

// The settings a repair reports on (not the bookkeeping of the record).
const std::vector<std::string>& reportedKeys() {
    // fallbackLocked sorts each of these by where its value came from, so a setting left out here
    // would be missing from the log's account of a repair.
    static const std::vector<std::string> keys = {
        "filteringEnabled",       "userWantsFilteringEnabled", "filteringLastChanged",   "enabledCategories",
        "basePresetId",           "lastBlocklistUpdate",       "blocklistDomainCount",   "blocklistFormatVersion",
        "blockedResponseTTL",     "maxAllowedResponseTTL",     "logBufferSize",          "logFlushInterval",
        "hourlyStatsRetentionDays", "dailyStatsRetentionDays", "minUpdateInterval",      "downloadTimeout",
        "maxBlocklistFileSize",   "skipUpdateOnMetered",       "maxDomainsInMemory",     "maxDatabaseSizeMB",
        "blockResponseType",      "wasManuallyPaused",         "loggingLevel",           "trustedNetworkActive"};
    return keys;
}

// Whether the value `key` took in `c` is one the setting can sensibly have: a
// repair takes no other from a copy or a damaged file (a one-byte download
// limit, one update a year), since nobody chose it there.
bool plausible(const std::string& key, const SharedConfig::Config& c) {
    // Both ends belong to the range, and a NaN or infinite value does not pass.
    auto within = [](double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; };
    constexpr double day = 86400;
    // The two TTLs are unsigned, so only the top needs a limit: one day is 86400 seconds, seven
    // days are 604800.
    if (key == "blockedResponseTTL") return c.blockedResponseTTL <= day;
    if (key == "maxAllowedResponseTTL") return c.maxAllowedResponseTTL <= 7 * day;
    if (key == "logBufferSize") return c.logBufferSize >= 1 && c.logBufferSize <= 1000000;
    if (key == "logFlushInterval") return within(c.logFlushInterval, 0.1, 3600);
    if (key == "hourlyStatsRetentionDays") return c.hourlyStatsRetentionDays >= 1 && c.hourlyStatsRetentionDays <= 366;
    if (key == "dailyStatsRetentionDays") return c.dailyStatsRetentionDays >= 1 && c.dailyStatsRetentionDays <= 3660;
    if (key == "minUpdateInterval") return within(c.minUpdateInterval, 60, 7 * day);
    if (key == "downloadTimeout") return within(c.downloadTimeout, 1, 3600);
    if (key == "maxBlocklistFileSize") return c.maxBlocklistFileSize >= 1000000 && c.maxBlocklistFileSize <= 10000000000;
    if (key == "maxDomainsInMemory") return c.maxDomainsInMemory >= 1000 && c.maxDomainsInMemory <= 1000000000;
    if (key == "maxDatabaseSizeMB") return c.maxDatabaseSizeMB >= 1 && c.maxDatabaseSizeMB <= 1048576;
    if (key == "blocklistFormatVersion") return c.blocklistFormatVersion == 3 || c.blocklistFormatVersion == 4;
    if (key == "blocklistDomainCount") return c.blocklistDomainCount >= 0;
    // Keys without a range of their own, such as the switches and texts, pass: that fromJson
    // accepted them is enough.
    return true;
}

// A std::set is walked in sorted order, so the same keys give the same text each time.
// reportDamage needs that to recognise a problem it has already logged.
std::string joined(const std::set<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty()) text += ", ";
        text += key;
    }
    return text;
}

// " (its first N of M bytes)" for a copy that kept only the head of the file.
std::string keptText(const CorruptCopies::Kept& kept) {
    if (!kept.cut) return {};
    return " (its first " + std::to_string(CorruptCopies::keptBytes) + " of " + std::to_string(kept.size) + " bytes)";
}

}  // namespace

// Taken from a default-constructed Config, so the default categories are listed in one place only.
std::set<std::string> SharedConfig::defaultCategoryKeys() { return Config().enabledCategoryKeys; }

const std::set<std::string>& SharedConfig::removedPresetIds() {
    // migrate clears a basePresetId found here and leaves the chosen categories as they are.
    static const std::set<std::string> ids = {"mobile", "smartTV"};
    return ids;
}

const std::set<std::string>& SharedConfig::retiredCategoryKeys() { return BlocklistCategory::retiredKeys(); }

std::set<BlocklistCategory> SharedConfig::enabledCategories() {
    std::set<BlocklistCategory> categories;
    for (const auto& key : readConfig().enabledCategoryKeys) {
        // A key with no matching BlocklistCategory is left out, so the result can be smaller than
        // the stored set, for instance when a category is named by the installed manifest alone.
        if (auto category = BlocklistCategory::fromRawValue(key)) categories.insert(*category);
    }
    return categories;
}

BlocklistConfig SharedConfig::blocklistConfig() {
    // One snapshot serves all fields, so a write by another thread in between cannot mix old and
    // new values.
    const Config c = readConfig();
    BlocklistConfig b;
    b.blockedResponseTTL = c.blockedResponseTTL;
    b.maxAllowedResponseTTL = c.maxAllowedResponseTTL;
    b.logBufferSize = c.logBufferSize;
    b.logFlushInterval = c.logFlushInterval;
    b.hourlyStatsRetentionDays = c.hourlyStatsRetentionDays;
    b.dailyStatsRetentionDays = c.dailyStatsRetentionDays;
    b.minUpdateInterval = c.minUpdateInterval;
    b.downloadTimeout = c.downloadTimeout;
    b.maxBlocklistFileSize = c.maxBlocklistFileSize;
    b.skipUpdateOnMetered = c.skipUpdateOnMetered;
    b.maxDomainsInMemory = c.maxDomainsInMemory;
    b.maxDatabaseSizeMB = c.maxDatabaseSizeMB;
    if (c.blockResponseType == "nxdomain") {
        b.blockResponseType = BlockResponseType::nxdomain;
    } else if (c.blockResponseType == "refused") {
        b.blockResponseType = BlockResponseType::refused;
    } else {
        // Any other text lands here as well, without an error.
        b.blockResponseType = BlockResponseType::zeroIP;
    }
    return b;
}

SharedConfig::Config SharedConfig::Config::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw SharedConfigError(SharedConfigError::Kind::decodeFailed, "The configuration is not a JSON object.");
    }
    // Supplies the value of a plain setting whose key is absent, so a file lacking some settings
    // still decodes. The optional ones read as unset instead.
    Config defaults;
    Config config;
    config.filteringEnabled = readBool(object, "filteringEnabled", defaults.filteringEnabled);
    config.userWantsFilteringEnabled = readOptionalBool(object, "userWantsFilteringEnabled");
    config.filteringLastChanged = readOptionalDate(object, "filteringLastChanged");
    // An absent list keeps the default categories, while an empty array clears them: the choice to
    // block nothing has to survive being written and read again.
    if (const Json* keys = field(object, "enabledCategories")) {
        if (!keys->is_array()) decodeFailure("enabledCategories", "an array of strings");
        config.enabledCategoryKeys.clear();
        for (const auto& key : *keys) {
            if (!key.is_string()) decodeFailure("enabledCategories", "an array of strings");
            config.enabledCategoryKeys.insert(key.get<std::string>());
        }
    }
    config.basePresetId = readOptionalString(object, "basePresetId");
    config.lastBlocklistUpdate = readOptionalDate(object, "lastBlocklistUpdate");
    config.blocklistDomainCount = readInt64(object, "blocklistDomainCount", defaults.blocklistDomainCount);
    config.configVersion = readInt64(object, "configVersion", defaults.configVersion);
    config.blocklistFormatVersion = readInt64(object, "blocklistFormatVersion", defaults.blocklistFormatVersion);
    config.sequenceNumber = readInt64(object, "sequenceNumber", defaults.sequenceNumber);
    config.blockedResponseTTL = readUInt32(object, "blockedResponseTTL", defaults.blockedResponseTTL);
    config.maxAllowedResponseTTL = readUInt32(object, "maxAllowedResponseTTL", defaults.maxAllowedResponseTTL);
    config.logBufferSize = readInt64(object, "logBufferSize", defaults.logBufferSize);
    config.logFlushInterval = readDouble(object, "logFlushInterval", defaults.logFlushInterval);
    config.hourlyStatsRetentionDays = readInt64(object, "hourlyStatsRetentionDays", defaults.hourlyStatsRetentionDays);
    config.dailyStatsRetentionDays = readInt64(object, "dailyStatsRetentionDays", defaults.dailyStatsRetentionDays);
    config.minUpdateInterval = readDouble(object, "minUpdateInterval", defaults.minUpdateInterval);
    config.downloadTimeout = readDouble(object, "downloadTimeout", defaults.downloadTimeout);
    config.maxBlocklistFileSize = readInt64(object, "maxBlocklistFileSize", defaults.maxBlocklistFileSize);
    config.skipUpdateOnMetered = readBool(object, "skipUpdateOnMetered", defaults.skipUpdateOnMetered);
    config.maxDomainsInMemory = readInt64(object, "maxDomainsInMemory", defaults.maxDomainsInMemory);
    config.maxDatabaseSizeMB = readInt64(object, "maxDatabaseSizeMB", defaults.maxDatabaseSizeMB);
    config.blockResponseType = readOptionalString(object, "blockResponseType").value_or(defaults.blockResponseType);
    config.wasManuallyPaused = readBool(object, "wasManuallyPaused", defaults.wasManuallyPaused);
    if (field(object, "loggingLevel")) {
        // The fallback 0 is not used, as the key is present. The dereference below relies on the
        // range 0 to 2, since readInteger throws for anything else.
        int64_t raw = readInteger(object, "loggingLevel", 0, 0, 2, "a LoggingLevel (0, 1 or 2)");
        config.loggingLevel = *loggingLevelFromRawValue(raw);
    }
    config.trustedNetworkActive = readBool(object, "trustedNetworkActive", defaults.trustedNetworkActive);
    return config;
}

// Unset optionals are left out instead of written as null, and fromJson reads their absence back
// as unset. Config holds no keys it does not know, so a rewrite drops such keys from the file.
Json SharedConfig::Config::toJson() const {
    Json object = Json::object();
    object["filteringEnabled"] = filteringEnabled;
    if (userWantsFilteringEnabled) object["userWantsFilteringEnabled"] = *userWantsFilteringEnabled;
    if (filteringLastChanged) object["filteringLastChanged"] = Iso8601Date::format(*filteringLastChanged);
    object["enabledCategories"] = enabledCategoryKeys;
    if (basePresetId) object["basePresetId"] = *basePresetId;
    if (lastBlocklistUpdate) object["lastBlocklistUpdate"] = Iso8601Date::format(*lastBlocklistUpdate);
    object["blocklistDomainCount"] = blocklistDomainCount;
    object["configVersion"] = configVersion;
    object["blocklistFormatVersion"] = blocklistFormatVersion;
    object["sequenceNumber"] = sequenceNumber;
    object["blockedResponseTTL"] = blockedResponseTTL;
    object["maxAllowedResponseTTL"] = maxAllowedResponseTTL;
    object["logBufferSize"] = logBufferSize;
    object["logFlushInterval"] = logFlushInterval;
    object["hourlyStatsRetentionDays"] = hourlyStatsRetentionDays;
    object["dailyStatsRetentionDays"] = dailyStatsRetentionDays;
    object["minUpdateInterval"] = minUpdateInterval;
    object["downloadTimeout"] = downloadTimeout;
    object["maxBlocklistFileSize"] = maxBlocklistFileSize;
    object["skipUpdateOnMetered"] = skipUpdateOnMetered;
    object["maxDomainsInMemory"] = maxDomainsInMemory;
    object["maxDatabaseSizeMB"] = maxDatabaseSizeMB;
    object["blockResponseType"] = blockResponseType;
    object["wasManuallyPaused"] = wasManuallyPaused;
    object["loggingLevel"] = rawValue(loggingLevel);
    object["trustedNetworkActive"] = trustedNetworkActive;
    return object;
}

// The three file paths are built from configDir_, not from the moved-from supportDir, so
// configDir_ has to be declared before them in the class. No settings are read here; that waits
// for the first call that needs them.
SharedConfig::SharedConfig(std::filesystem::path supportDir, platform::Logger logger,
                           DarwinNotificationCenter* notifications, SteadyNow steadyNow, SystemNow systemNow)
    : configDir_(std::move(supportDir)),
      configURL_(configDir_ / "config.json"),
      copyURL_(configDir_ / copyName),
      lockURL_(configDir_ / "config.json.lock"),
      logger_(std::move(logger)),
      notifications_(notifications),
      steadyNow_(std::move(steadyNow)),
      systemNow_(std::move(systemNow)) {
    ensureDirectory();
    removeStaleTemporaries();
}

void SharedConfig::removeStaleTemporaries() {
    // Every writer holds the lock while its temporary exists: while nobody
    // holds it, each one there was left by a killed writer, however young.
    // Without the lock (held, or not this process's to take) only those older
    // than a minute go.
    std::chrono::seconds olderThan = StaleTemporaries::minimumAge;
    // Declared outside the try, so that a lock gained there is still held while the files are
    // removed.
    std::unique_ptr<ExclusiveFileLock> fileLock;
    struct stat info {};
    // Goes only for a lock file that already exists as a regular file of this user. lstat looks at
    // a symbolic link itself instead of following it.
    if (::lstat(lockURL_.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        try {
            fileLock = std::make_unique<ExclusiveFileLock>(lockURL_);
            // Tries without waiting, so a busy writer does not hold up construction. A failure of
            // any kind leaves the minimum age in force.
            if (fileLock->tryLockExclusive()) olderThan = std::chrono::seconds(0);
        } catch (const std::exception&) {
        }
    }
    for (const auto& name : StaleTemporaries::remove(configDir_, temporaryPrefix, systemNow_(), olderThan)) {
        logger_.notice("Removed stale temporary file %s", name.c_str());
    }
}

void SharedConfig::ensureDirectory() {
    std::error_code error;
    if (std::filesystem::exists(configDir_, error)) return;
    // A result of false with no error means the directory turned up in the meantime, which is as
    // good as creating it.
    if (!std::filesystem::create_directories(configDir_, error) && error) {
        logger_.error("Failed to create config directory: %s", error.message().c_str());
        return;
    }
    // The umask can take bits away from a directory as it is created; setting the mode afterwards
    // gives exactly 0755. A directory that existed before has returned above and keeps its own
    // mode.
    std::filesystem::permissions(configDir_, static_cast<std::filesystem::perms>(0755),
                                 std::filesystem::perm_options::replace, error);
    if (error) logger_.error("Failed to create config directory: %s", error.message().c_str());
}

// Sorts what is on disk into a FileState and leaves it to each caller to decide what that state
// means. The Config it returns carries the file's values only in the decoded state and is
// otherwise the defaults. For damage it also returns the JSON object if one could be parsed, so
// that salvagedLocked can pick through it.
SharedConfig::FileRead SharedConfig::readFile() {
    WholeFile::SettingsOptions options;
    options.ownMode = 0644;
    WholeFile file = WholeFile::readSettings(configURL_, options);
    if (file.writableByOthersMode) {
        if (!reportedWritableByOthers_) logger_.error("%s", file.writableByOthersText("config.json").c_str());
        // Stays set while the mode could not be put right, so repeated reads log this once. After
        // a successful reset a new occurrence is reported again.
        reportedWritableByOthers_ = !file.modeReset;
    }
    switch (file.state) {
        case WholeFile::State::missing:
            // Gone after it was written: damage, not a fresh installation.
            if (lastGood_ || isInstalled()) return {FileState::lost, Config(), "config.json is missing", {}};
            return {FileState::missing, Config(), {}, {}};
        case WholeFile::State::failed:
            return {FileState::unreadable, Config(), "cannot read config.json: " + file.error, {}};
        case WholeFile::State::refused: return {FileState::damaged, Config(), "config.json is " + file.error, {}};
        case WholeFile::State::ok: break;
    }
    // The last argument turns parse exceptions off: invalid text gives a discarded value, which is
    // tested next.
    auto object = Json::parse(file.contents, nullptr, false);
    if (object.is_discarded()) {
        return {FileState::damaged, Config(),
                file.contents.empty() ? "config.json is empty"
                                      : "The data couldn't be read because it isn't valid JSON.",
                {}};
    }
    try {
        Config config = Config::fromJson(object);
        // Filtering "on" with nothing to block is damage too; an empty list is a choice.
        if (!namesAKnownCategory(config.enabledCategoryKeys)) {
            return {FileState::damaged, Config(), "enabledCategories names no known category", std::move(object)};
        }
        return {FileState::decoded, std::move(config), {}, {}};
    } catch (const SharedConfigError& error) {
        // What still reads of it is kept by a repair.
        return {FileState::damaged, Config(), error.what(), object.is_object() ? std::move(object) : Json()};
    }
}

// Gives for example "downloadTimeout (unreadable: logBufferSize; out of range: logFlushInterval)".
// When nothing was taken over the text is empty, even if keys were rejected, and the callers then
// log nothing.
std::string SharedConfig::Salvage::text() const {
    if (changed.empty()) return {};
    std::string text = joined(changed);
    std::string problems;
    if (!unreadable.empty()) problems = "unreadable: " + joined(unreadable);
    if (!implausible.empty()) problems += (problems.empty() ? "" : "; ") + std::string("out of range: ") + joined(implausible);
    if (!problems.empty()) text += " (" + problems + ")";
    return text;
}

// Takes over the values of object one at a time. Each is put into a trial record that is decoded
// as a whole, and joins merged only if it decodes and is plausible, so a bad value costs its own
// key alone. Say object holds filteringEnabled false, logBufferSize "x" and downloadTimeout 30:
// the first is guarded and skipped, the second is noted as unreadable, and the third, within 1 to
// 3600, is adopted if config had another value.
SharedConfig::Config SharedConfig::salvagedLocked(const Json& object, Config config, Salvage& salvage) const {
    if (!object.is_object()) return config;
    Json merged = config.toJson();
    // This is config as it reads back from its own JSON, so the comparison with decoded below
    // shows the effect of the one key and nothing else.
    Config current = Config::fromJson(merged);
    for (const auto& [key, value] : object.items()) {
        if (guardedKeys().count(key)) continue;
        Json trial = merged;
        trial[key] = value;
        Config decoded;
        try {
            decoded = Config::fromJson(trial);
        } catch (const SharedConfigError&) {
            salvage.unreadable.insert(key);
            continue;
        }
        if (!plausible(key, decoded)) {
            salvage.implausible.insert(key);
            continue;
        }
        if (decoded == current) continue;  // the same value, or a key nobody reads
        merged = std::move(trial);
        current = decoded;
        salvage.changed.insert(key);
    }
    if (salvage.changed.empty()) return config;
    config = current;
    // An object from before configVersion 2 can bring its old version and format along; migrate
    // raises them before the record is used.
    migrate(config);
    return config;
}

bool SharedConfig::namesAKnownCategory(const std::set<std::string>& keys) const {
    // Blocking nothing is a valid choice and needs no look at the manifest.
    if (keys.empty()) return true;
    for (const auto& key : keys) {
        // Retired keys are known: reading drops them.
        if (BlocklistCategory::fromRawValue(key) || retiredCategoryKeys().count(key)) return true;
    }
    // A key only the installed list's manifest names is known to it. Without
    // a manifest that reads (none installed yet, or gone with an uninstall
    // that kept the settings) nothing tells: the list stands.
    auto manifest = InstalledBlocklistInfo::readManifest(configDir_ / format::V4Manifest::fileName);
    if (!manifest) return true;
    // One match is enough, so a list that mixes known and unknown keys still passes.
    return std::any_of(manifest->categories.begin(), manifest->categories.end(),
                       [&](const std::string& category) { return keys.count(category) > 0; });
}

bool SharedConfig::isInstalled() const {
    // Every write leaves the copy, and the daemon keeps records of its own
    // from its first start on: any of them, even one that cannot be read or
    // never followed a change, shows an installation.
    for (const auto& path : {copyURL_, DaemonConfigFile::path(configDir_), DaemonConfigFile::backupPath(configDir_),
                             configDir_ / ParentalLockRecord::fileName}) {
        struct stat info {};
        // lstat needs neither read permission on the file nor an existing link target, so the mere
        // presence of the entry counts.
        if (::lstat(path.c_str(), &info) == 0) return true;
    }
    return false;
}

// Builds the configuration to use while config.json cannot serve. What this object last read or
// wrote successfully wins outright, and the copy is then not looked at. Otherwise the switch,
// preset and categories come from the daemon's record, the remaining settings from the copy, and
// what neither supplies stays at its default. source and details are texts for the log; copy tells
// writeLocked how to treat the old copy.
SharedConfig::Fallback SharedConfig::fallbackLocked() const {
    Fallback fallback;
    if (lastGood_) {
        fallback.config = *lastGood_;
        fallback.source = "the last good configuration";
        return fallback;
    }
    std::set<std::string> fromRecord;
    // This has to come first: salvagedLocked lays the copy's values over the result and leaves the
    // guarded keys as they were set here.
    fallback.config = recordedSwitchLocked(fallback.source, fromRecord);
    std::set<std::string> fromCopy;
    std::string copyProblem;
    // What the daemon does not record comes from the last good copy, checked
    // as the file is.
    WholeFile::SettingsOptions options;
    options.ownMode = 0644;
    WholeFile copy = WholeFile::readSettings(copyURL_, options);
    Json object;
    switch (copy.state) {
        case WholeFile::State::missing: fallback.copy = CopyState::missing; break;
        case WholeFile::State::failed:
            fallback.copy = CopyState::unreadable;
            copyProblem = "cannot be read: " + copy.error;
            break;
        case WholeFile::State::refused:
            fallback.copy = CopyState::damaged;
            copyProblem = "is " + copy.error;
            break;
        case WholeFile::State::ok:
            object = Json::parse(copy.contents, nullptr, false);
            // A discarded value is no object either, so this one test separates usable JSON from
            // both invalid text and JSON of another type.
            if (object.is_object()) {
                fallback.copy = CopyState::used;
            } else {
                fallback.copy = CopyState::damaged;
                copyProblem = copy.contents.empty() ? "is empty"
                              : object.is_discarded() ? "is not valid JSON"
                                                      : "is not a JSON object";
            }
            break;
    }
    std::string copyFacts;
    if (fallback.copy == CopyState::used) {
        Salvage salvage;
        fallback.config = salvagedLocked(object, fallback.config, salvage);
        // Counts each usable key of the copy, including one whose value equals the earlier one and
        // is therefore not in salvage.changed. The report says where a value comes from, not what
        // differed.
        for (const auto& key : reportedKeys()) {
            auto found = object.find(key);
            if (found == object.end() || found->is_null() || guardedKeys().count(key) || salvage.unreadable.count(key) ||
                salvage.implausible.count(key)) {
                continue;
            }
            fromCopy.insert(key);
        }
        // The count of writes goes on from the copy's.
        auto sequence = object.find("sequenceNumber");
        // sequenceNumber is guarded, so salvagedLocked left it out. Taking the larger number keeps
        // the count from running backwards: with 41 in the copy and a lower number here, the next
        // write stores 42.
        if (sequence != object.end() && sequence->is_number_integer()) {
            fallback.config.sequenceNumber = std::max(fallback.config.sequenceNumber, sequence->get<int64_t>());
            copyFacts = "sequence " + std::to_string(sequence->get<int64_t>());
        }
        struct stat info {};
        // The copy is renamed into place after its text is written, so its modification time tells
        // when that record was made.
        if (::stat(copyURL_.c_str(), &info) == 0) {
            copyFacts += (copyFacts.empty() ? "" : ", ") + std::string("written ") +
                         Iso8601Date::format(std::chrono::sys_seconds(std::chrono::seconds(info.st_mtim.tv_sec)));
        }
        if (!salvage.unreadable.empty()) copyProblem = "has values of the wrong type: " + joined(salvage.unreadable);
        if (!salvage.implausible.empty()) {
            copyProblem += (copyProblem.empty() ? "" : "; ") + std::string("has values out of range: ") +
                           joined(salvage.implausible);
        }
        // A copy with values it cannot give is kept aside before a new one replaces it.
        if (!copyProblem.empty()) fallback.copy = CopyState::damaged;
        if (!fromCopy.empty()) fallback.source += ", and the other settings of " + copyURL_.filename().string();
    }

    std::set<std::string> defaults;
    for (const auto& key : reportedKeys()) {
        // filteringEnabled is left out because it is never a silent default: it comes from the
        // record or is set to on, and details says which.
        if (!fromRecord.count(key) && !fromCopy.count(key) && key != "filteringEnabled") defaults.insert(key);
    }
    std::string& details = fallback.details;
    // source may have gained its ", and the other settings of" ending by now; the part before it
    // names the record alone. Without that ending find returns npos, and substr gives the whole
    // text.
    details = fromRecord.empty() ? "filteringEnabled on (no record of the daemon's holds the switch)"
                                 : joined(fromRecord) + " from " + fallback.source.substr(0, fallback.source.find(", and"));
    if (!fromCopy.empty()) {
        details += "; " + joined(fromCopy) + " from " + copyURL_.filename().string();
        if (!copyFacts.empty()) details += " (" + copyFacts + ")";
    }
    if (!defaults.empty()) details += "; back at their defaults: " + joined(defaults);
    if (fallback.copy == CopyState::missing) details += "; " + copyURL_.filename().string() + " is missing";
    if (!copyProblem.empty()) details += "; " + copyURL_.filename().string() + " " + copyProblem;
    return fallback;
}

// Rebuilds the switch, preset and categories from the daemon's record. The record counts only if
// its filteringEnabled is a real boolean; otherwise filtering is taken to be on, so that damage
// alone does not turn it off. taken receives the keys the record answers for and is left untouched
// when the defaults are used.
SharedConfig::Config SharedConfig::recordedSwitchLocked(std::string& source, std::set<std::string>& taken) const {
    DaemonConfigFile record = DaemonConfigFile::read(configDir_);
    for (const auto& warning : record.warnings) logger_.error("%s", warning.c_str());
    if (record.source != DaemonConfigFile::Source::none) {
        auto filtering = record.object.find(DaemonConfig::Key::filteringEnabled);
        if (filtering != record.object.end() && filtering->is_boolean()) {
            Config config;
            config.filteringEnabled = filtering->get<bool>();
            // basePresetId counts as taken even when the record names no preset, since that is the
            // record's answer too.
            taken = {"filteringEnabled", "basePresetId"};
            // A record that never followed a category change holds only the
            // placeholder of its defaults; the default categories stand then,
            // as they do for a record naming no known category.
            auto keys = record.strings(DaemonConfig::Key::enabledCategories);
            if (keys && *keys != DaemonConfig().enabledCategories &&
                namesAKnownCategory(std::set<std::string>(keys->begin(), keys->end()))) {
                config.enabledCategoryKeys = std::set<std::string>(keys->begin(), keys->end());
                taken.insert("enabledCategories");
            }
            auto preset = record.object.find(DaemonConfig::Key::activePresetId);
            if (preset != record.object.end() && preset->is_string()) config.basePresetId = preset->get<std::string>();
            // The record can still name a removed preset or retired categories; they are dropped
            // here just as they are for the file.
            migrate(config);
            source = "the daemon's record in " + record.sourcePath.filename().string();
            return config;
        }
    }
    Config config;
    config.filteringEnabled = true;
    migrate(config);
    source = "the defaults with filtering on";
    return config;
}

void SharedConfig::reportDamage(const std::string& error, const Fallback& fallback) {
    // Reads repeat whenever the cache runs out, so the same problem must not be logged each time.
    // Error, source and details together identify it: a change in any of them logs anew, and a
    // good read or a write clears the memory.
    std::string problem = error + "\n" + fallback.source + "\n" + fallback.details;
    if (problem == reportedProblem_) return;
    reportedProblem_ = problem;
    logger_.error("Failed to read config: %s", error.c_str());
    logger_.error("Using %s until config.json is readable again", fallback.source.c_str());
    logDetails(fallback);
}

void SharedConfig::logDetails(const Fallback& fallback) const {
    if (!fallback.details.empty()) logger_.error("Settings of the record used: %s", fallback.details.c_str());
}

// Brings a record to the form the rest of the code expects: no removed preset, no retired category
// keys, configVersion at least 2. Running it again changes nothing more, so callers need not know
// whether it has run. It alters only the Config in memory; the file follows with the next write.
void SharedConfig::migrate(Config& config) const {
    if (config.basePresetId && removedPresetIds().count(*config.basePresetId)) {
        logger_.info("Migrating removed preset '%s' to Custom", config.basePresetId->c_str());
        config.basePresetId.reset();
    }
    // Collected first and erased afterwards, because erasing a key while the loop stands on it
    // would invalidate the iterator.
    std::set<std::string> retired;
    for (const auto& key : config.enabledCategoryKeys) {
        if (retiredCategoryKeys().count(key)) retired.insert(key);
    }
    if (!retired.empty()) {
        logger_.info("Dropping %ld retired category key(s): %s", static_cast<long>(retired.size()),
                     joined(retired).c_str());
        for (const auto& key : retired) config.enabledCategoryKeys.erase(key);
    }
    if (config.configVersion < 2) {
        // Only the log line depends on the old format; below version 2 both fields are set in any
        // case. Version 1 with format 3 becomes version 2 with format 4, while format 3 in a
        // version 2 record stays.
        if (config.blocklistFormatVersion != 4) {
            logger_.info("Migrating blocklistFormatVersion %ld -> 4 (configVersion %ld -> 2)",
                         static_cast<long>(config.blocklistFormatVersion), static_cast<long>(config.configVersion));
        }
        config.blocklistFormatVersion = 4;
        config.configVersion = 2;
    }
}

SharedConfig::Config SharedConfig::readConfig() {
    std::lock_guard lock(lock_);
    auto now = steadyNow_();
    // Within cacheValiditySeconds of the last read or write the file is not looked at, so a change
    // by another process can go unseen for that long. update and reload do not accept the cached
    // record.
    if (cachedConfig_ && lastReadTime_ &&
        std::chrono::duration<double>(now - *lastReadTime_).count() < cacheValiditySeconds) {
        return *cachedConfig_;
    }
    FileState state;
    return readLocked(state);
}

// Reads the file, falls back where it must and refreshes the cache; the caller holds lock_. A
// fallback is cached as well, so damage is not examined afresh on each call, but only a decoded
// file becomes lastGood_. The settings are not written back here; that is left to update and
// repairIfDamaged.
SharedConfig::Config SharedConfig::readLocked(FileState& state) {
    FileRead read = readFile();
    state = read.state;
    Config config = read.config;
    switch (read.state) {
        case FileState::decoded:
            migrate(config);
            lastGood_ = config;
            if (!reportedProblem_.empty()) {
                logger_.notice("config.json is readable again");
                reportedProblem_.clear();
            }
            break;
        case FileState::missing:
            // Only an installation that never had one reads as the defaults.
            break;
        case FileState::lost:
        case FileState::damaged:
        case FileState::unreadable: {
            Fallback fallback = fallbackLocked();
            config = fallback.config;
            // Between awaitFirstWrite and writeFirst an absent file is expected, so the fallback
            // is used without an error in the log. Damaged and unreadable files are reported even
            // then.
            if (read.state != FileState::lost || !awaitingFirstWrite_) reportDamage(read.error, fallback);
            break;
        }
    }
    cachedConfig_ = config;
    lastReadTime_ = steadyNow_();
    return config;
}

SharedConfig::Config SharedConfig::reload() {
    {
        // This block ends before readConfig is called, because readConfig takes lock_ itself.
        std::lock_guard lock(lock_);
        cachedConfig_.reset();
        lastReadTime_.reset();
    }
    Config config = readConfig();
    logger_.info("Config reloaded: filteringEnabled=%s", boolText(config.filteringEnabled).c_str());
    return config;
}

// Unlike reload it tells the caller whether the values came from the file itself: a fallback or
// the defaults of a missing file give nothing, though they still fill the cache.
std::optional<SharedConfig::Config> SharedConfig::reloadFromFile() {
    std::lock_guard lock(lock_);
    FileState state;
    Config config = readLocked(state);
    if (state != FileState::decoded) return std::nullopt;
    return config;
}

// Replaces config.json and then the copy; the caller holds lock_ and the lock file. The text goes
// to a temporary file that is renamed into place, so a reader does not meet a half-written record.
// Failing to place config.json throws and leaves the cache and lastGood_ as they were. Failing to
// write the copy is only logged, since the main file already holds the change.
void SharedConfig::writeLocked(const Config& config, bool replacingDamaged, CopyState copy) {
    ensureDirectory();
    logger_.notice("Writing config to: %s", configURL_.c_str());
    std::string text = config.toJson().dump(2);
    logger_.notice("Config JSON: %s", text.c_str());

    auto fail = [&](const std::string& what, const std::string& tempPath) {
        // Taken before anything else, because unlink may overwrite errno.
        int error = errno;
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        std::string description = what + ": " + std::strerror(error);
        logger_.error("FAILED to write config: %s", description.c_str());
        throw SharedConfigError(SharedConfigError::Kind::writeFailed, description);
    };

    if (!staleTemporariesRemoved_) {
        // Set ahead of the sweep, so each object does this at most once, whatever the sweep finds.
        staleTemporariesRemoved_ = true;
        for (const auto& name : StaleTemporaries::remove(configDir_, temporaryPrefix, systemNow_())) {
            logger_.notice("Removed stale temporary file %s", name.c_str());
        }
    }
    std::string failure;
    std::string tempPath = writeTemporary(text, failure);
    if (tempPath.empty()) fail(failure, {});
    // A plain rename would destroy the damaged file, while replaceDamaged keeps it under another
    // name.
    if (replacingDamaged) {
        if (!replaceDamaged(tempPath)) fail("cannot move damaged config.json aside", tempPath);
    } else if (::rename(tempPath.c_str(), configURL_.c_str()) != 0) {
        fail("cannot replace config.json", tempPath);
    }
    // The last good copy, for the settings the daemon does not record; a
    // copy that cannot be written costs only those after damage. One this
    // repair could not read is left for a later write: it may read again and
    // hold what the repair had to leave at the defaults.
    if (copy == CopyState::unreadable) {
        logger_.error("Left %s as it is: it could not be read, and may hold settings this record lacks",
                      copyURL_.filename().c_str());
    } else {
        // This has to happen before the rename below overwrites the old copy. If it cannot be
        // kept, the write goes on regardless.
        if (copy == CopyState::damaged) keepDamagedCopy(copyURL_);
        std::string copyPath = writeTemporary(text, failure);
        if (!copyPath.empty() && ::rename(copyPath.c_str(), copyURL_.c_str()) != 0) {
            failure = std::string("cannot replace it: ") + std::strerror(errno);
            ::unlink(copyPath.c_str());
            // An empty path marks failure for the check below, whether it was the temporary file
            // or the rename that went wrong.
            copyPath.clear();
        }
        if (copyPath.empty()) logger_.error("Failed to write %s: %s", copyURL_.filename().c_str(), failure.c_str());
    }
    // The renames are changes to the directory, and syncing it makes them last through a power
    // loss. This is best effort, as the new files are already in place.
    int dir = ::open(configDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    logger_.notice("Config written successfully (atomic)");
    // Reached only once config.json is in place. Reads then see this write through the cache, and
    // lastGood_ stands ready should the file be damaged later.
    cachedConfig_ = config;
    lastReadTime_ = steadyNow_();
    lastGood_ = config;
    reportedProblem_.clear();
}

std::string SharedConfig::writeTemporary(const std::string& text, std::string& failure) {
    // A temporary file of our own in the same directory, so that concurrent
    // writers never share one and the rename stays on one file system.
    std::string tempPath = (configDir_ / (std::string(temporaryPrefix) + "XXXXXX")).string();
    // mkostemp writes the random characters into tempPath itself and creates the file exclusively,
    // so the name belongs to this call alone.
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        failure = std::string("cannot create temporary file: ") + std::strerror(errno);
        return {};
    }
    // Says why with errno of the step that failed; the descriptor is closed.
    auto failed = [&](const char* what, bool open = true) {
        // The message is built before close and unlink, which may change errno.
        failure = std::string(what) + ": " + std::strerror(errno);
        if (open) ::close(fd);
        ::unlink(tempPath.c_str());
        return std::string();
    };
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered, so the loop goes on from done: if 600 of 1000
        // bytes are accepted, the next call offers the remaining 400. An interruption by a signal
        // just repeats the call.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the message.
            if (n == 0) errno = EIO;
            return failed("cannot write temporary file");
        }
        done += static_cast<size_t>(n);
    }
    // mkostemp creates the file with mode 0600. fchmod is not subject to the umask, so the result
    // is exactly 0644 and other users can read it.
    if (::fchmod(fd, 0644) != 0) return failed("cannot set permissions");
    // Without this sync before the rename, a crash could leave the final name on a file whose data
    // never reached the disk.
    if (::fsync(fd) != 0) return failed("cannot sync temporary file");
    // On Linux the descriptor is gone even when close reports an error, so failed is told not to
    // close it a second time.
    if (::close(fd) != 0) return failed("cannot close temporary file", false);
    return tempPath;
}

// Waits no longer than lockWaitLimit_ and reports a timeout and a failure to open or lock as the
// same writeFailed error; the timeout is thrown inside the try to get there. Callers take lock_
// beforehand and keep the returned object until the write is done, so that reading, changing and
// writing are one step for everyone who uses the lock file.
std::unique_ptr<ExclusiveFileLock> SharedConfig::lockForWriting() {
    try {
        auto fileLock = std::make_unique<ExclusiveFileLock>(lockURL_);
        if (!fileLock->lockExclusive(lockWaitLimit_)) {
            throw std::runtime_error("gave up waiting " + std::to_string(lockWaitLimit_.count()) + " ms for " +
                                     lockURL_.string() + ", which another writer holds");
        }
        return fileLock;
    } catch (const std::exception& error) {
        logger_.error("FAILED to write config: %s", error.what());
        throw SharedConfigError(SharedConfigError::Kind::writeFailed, error.what());
    }
}

// Replaces the whole record as given: nothing is merged from the file and sequenceNumber is not
// raised. To alter single settings use update.
void SharedConfig::writeConfig(const Config& config) {
    std::lock_guard lock(lock_);
    ensureDirectory();
    const std::unique_ptr<ExclusiveFileLock> fileLock = lockForWriting();
    writeLocked(config);
}

// Puts the new file in place and keeps the damaged one under a free name, in the first of three
// ways that applies: a second name and a rename for a regular file, an exchange of names for
// anything else or when keeping it failed, and two plain renames last. When it returns false,
// errno tells writeLocked why.
bool SharedConfig::replaceDamaged(const std::string& tempPath) {
    const std::string target = CorruptCopies::freeName(configURL_, systemNow_()).string();
    // config.json never goes missing on the way: a damaged file keeps a
    // second name before the new one replaces it; anything else (a
    // directory) trades places with the new file and then moves aside.
    struct stat info {};
    bool moved = false;
    std::optional<CorruptCopies::Kept> kept;
    std::string keepError;
    // A regular file keeps a second name (or, when huge, a copy of its head).
    if (::lstat(configURL_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (kept = CorruptCopies::keep(configURL_, target, false, keepError))) {
        moved = ::rename(tempPath.c_str(), configURL_.c_str()) == 0;
        if (!moved) {
            // The extra name is dropped again, and errno of the failed rename is put back
            // afterwards because writeLocked reports it.
            int error = errno;
            ::unlink(target.c_str());
            errno = error;
        }
    } else if (::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, configURL_.c_str(), RENAME_EXCHANGE) == 0) {
        // The damaged item now has the temporary name.
        moved = true;
        if (::rename(tempPath.c_str(), target.c_str()) != 0) {
            logger_.error("Cannot move the damaged config at %s aside: %s", tempPath.c_str(), std::strerror(errno));
            // The new config.json is in place, and that is what the result stands for; only moving
            // the old item on has failed.
            return true;
        }
    } else {
        // A file system without the exchange: out of the way, then in place.
        moved = ::rename(configURL_.c_str(), target.c_str()) == 0 && ::rename(tempPath.c_str(), configURL_.c_str()) == 0;
    }
    if (moved) {
        logger_.error("Moved damaged config aside to %s%s", target.c_str(), kept ? keptText(*kept).c_str() : "");
        for (const auto& name : CorruptCopies::prune(configURL_, systemNow_(), target)) {
            logger_.notice("Removed an older damaged copy %s", name.c_str());
        }
    }
    return moved;
}

// Unlike replaceDamaged this puts nothing new in place: writeLocked does that next. A failure is
// logged and not thrown, so it does not stop the write.
void SharedConfig::keepDamagedCopy(const std::filesystem::path& file) {
    const std::filesystem::path target = CorruptCopies::freeName(file, systemNow_());
    std::string error;
    auto kept = CorruptCopies::keep(file, target, false, error);
    if (!kept) {
        logger_.error("Cannot keep the damaged %s aside: %s", file.filename().c_str(), error.c_str());
        return;
    }
    logger_.error("Kept the damaged %s aside as %s%s", file.filename().c_str(), target.c_str(), keptText(*kept).c_str());
    for (const auto& name : CorruptCopies::prune(file, systemNow_(), target)) {
        logger_.notice("Removed an older damaged copy %s", name.c_str());
    }
}

// Reads, changes and writes under both locks, so two processes that change different settings both
// keep their change. The starting point is the file when it decodes, the defaults when there has
// been none, and otherwise the fallback. If change throws, nothing is written. The record returned
// is the one written, with its new sequenceNumber.
SharedConfig::Config SharedConfig::update(const std::function<void(Config&)>& change) {
    std::lock_guard lock(lock_);
    ensureDirectory();
    const std::unique_ptr<ExclusiveFileLock> fileLock = lockForWriting();
    FileRead read = readFile();  // bypasses the cache: another process may have written
    Config config = read.config;
    Fallback fallback;
    switch (read.state) {
        case FileState::unreadable:
            // It may read again later: never replace it blindly.
            logger_.error("Failed to read config: %s", read.error.c_str());
            throw SharedConfigError(SharedConfigError::Kind::readFailed, read.error);
        case FileState::damaged: {
            logger_.error("Failed to read config: %s", read.error.c_str());
            fallback = fallbackLocked();
            Salvage salvage;
            // Values that still read in the damaged file win over those of the fallback, except
            // for the guarded keys, which stay as the fallback has them.
            config = salvagedLocked(read.object, fallback.config, salvage);
            logger_.error("Changing %s instead", fallback.source.c_str());
            logDetails(fallback);
            if (auto kept = salvage.text(); !kept.empty()) {
                logger_.error("Kept from the damaged config.json: %s", kept.c_str());
            }
            break;
        }
        case FileState::lost: {
            // Gone after it was written: what it reads as, not the defaults.
            fallback = fallbackLocked();
            config = fallback.config;
            logger_.error("config.json is missing; changing %s instead", fallback.source.c_str());
            logDetails(fallback);
            break;
        }
        case FileState::missing:
            // The first config.json of an installation has filtering on,
            // whoever writes it first (see writeFirst()).
            config.filteringEnabled = true;
            [[fallthrough]];
        case FileState::decoded:
            // Defaults are migrated too: a record written as configVersion 1
            // would have its change undone by the next read's migration.
            migrate(config);
            break;
    }
    // Runs after migration, so the caller's value has the last word: setting format 3 on a version
    // 1 record first raises it to version 2 with format 4, then stores 3, which later reads leave
    // alone.
    change(config);
    config.sequenceNumber += 1;
    // Only a damaged file has to be kept aside; in the other states that get this far a plain
    // rename does.
    writeLocked(config, read.state == FileState::damaged, fallback.copy);
    return config;
}

// Writes out the record that reads have been falling back to, and returns true if it did. A file
// that decodes, a fresh installation and a file that merely cannot be read are left alone; the
// last may become readable again and still hold the settings.
bool SharedConfig::repairIfDamaged() {
    std::lock_guard lock(lock_);
    ensureDirectory();
    const std::unique_ptr<ExclusiveFileLock> fileLock = lockForWriting();
    FileRead read = readFile();
    if (read.state != FileState::lost && read.state != FileState::damaged) return false;
    logger_.error("Failed to read config: %s", read.error.c_str());
    Fallback fallback = fallbackLocked();
    Salvage salvage;
    // For a lost file read.object is not an object, and salvagedLocked then returns the fallback
    // unchanged.
    Config config = salvagedLocked(read.object, fallback.config, salvage);
    config.sequenceNumber += 1;
    writeLocked(config, read.state == FileState::damaged, fallback.copy);
    logger_.error(read.state == FileState::lost ? "Wrote the missing config.json again from %s (filteringEnabled=%s)"
                                                : "Repaired config.json from %s (filteringEnabled=%s)",
                  fallback.source.c_str(), boolText(config.filteringEnabled).c_str());
    logDetails(fallback);
    if (auto kept = salvage.text(); !kept.empty()) logger_.error("Kept from the damaged config.json: %s", kept.c_str());
    return true;
}

// Creates config.json for a new installation and does nothing when an entry of that name exists.
// The check is made while holding the lock file, so of two processes starting together one writes
// and the other gets false.
bool SharedConfig::writeFirst(const std::function<void(Config&)>& change) {
    std::lock_guard lock(lock_);
    ensureDirectory();
    const std::unique_ptr<ExclusiveFileLock> fileLock = lockForWriting();
    struct stat info {};
    // An lstat error other than ENOENT leaves it open whether the file exists, so nothing is
    // written then either.
    if (::lstat(configURL_.c_str(), &info) == 0 || errno != ENOENT) {
        awaitingFirstWrite_ = false;
        return false;
    }
    Config config;
    migrate(config);
    // Set before change runs, so filtering starts on unless the caller decides otherwise.
    config.filteringEnabled = true;
    change(config);
    config.sequenceNumber += 1;
    writeLocked(config);
    // Cleared only after the write went through: if writeLocked throws, an absent file is still
    // expected and not reported.
    awaitingFirstWrite_ = false;
    return true;
}

void SharedConfig::awaitFirstWrite() {
    std::lock_guard lock(lock_);
    // Keeps readLocked from reporting an absent config.json until writeFirst has done its work.
    awaitingFirstWrite_ = true;
}

bool SharedConfig::isFreshInstallation() {
    std::lock_guard lock(lock_);
    struct stat info {};
    // The errno test is valid only straight after a failed lstat, so the order of these conditions
    // matters. isInstalled then lets records left by an earlier installation rule out a fresh one.
    return !lastGood_ && ::lstat(configURL_.c_str(), &info) != 0 && errno == ENOENT && !isInstalled();
}

void SharedConfig::post(const char* name) {
    // Without a notification center the setters still write; there is just nobody to tell.
    if (notifications_) notifications_->post(name);
}

void SharedConfig::setWasManuallyPaused(bool paused) {
    logger_.notice("setWasManuallyPaused(%s)", boolText(paused).c_str());
    // Only the flag is recorded; filteringEnabled does not change here.
    Config written = update([&](Config& config) { config.wasManuallyPaused = paused; });
    logger_.notice("wasManuallyPaused updated to %s (seq=%lld)", boolText(paused).c_str(),
                   static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::disableFiltering(bool manual) {
    logger_.notice("disableFiltering(manual: %s) called", boolText(manual).c_str());
    Config written = update([&](Config& config) {
        config.filteringEnabled = false;
        config.filteringLastChanged = std::chrono::floor<std::chrono::seconds>(systemNow_());
        // Only a switch made by hand is recorded as the user's wish. With manual false the earlier
        // wish stands, so an automatic switch-off can be told from a chosen one.
        if (manual) config.userWantsFilteringEnabled = false;
    });
    // Posted after update has written the file and released its locks, so a receiver that reads
    // the file at once finds the new state. When update throws, nothing is posted.
    post(DarwinNotificationCenter::Name::filteringStateChanged);
    logger_.notice("Filtering DISABLED (seq=%lld, manual=%s) - wrote to %s",
                   static_cast<long long>(written.sequenceNumber), boolText(manual).c_str(), configURL_.c_str());
}

void SharedConfig::enableFiltering(bool manual) {
    logger_.notice("enableFiltering(manual: %s) called", boolText(manual).c_str());
    Config written = update([&](Config& config) {
        config.filteringEnabled = true;
        // The time is rounded down to whole seconds, so 12.9 seconds past the minute is stored as
        // 12.
        config.filteringLastChanged = std::chrono::floor<std::chrono::seconds>(systemNow_());
        if (manual) config.userWantsFilteringEnabled = true;
    });
    post(DarwinNotificationCenter::Name::filteringStateChanged);
    logger_.notice("Filtering ENABLED (seq=%lld, manual=%s) - wrote to %s",
                   static_cast<long long>(written.sequenceNumber), boolText(manual).c_str(), configURL_.c_str());
}

void SharedConfig::setEnabledCategories(const std::set<std::string>& keys, const std::optional<std::string>& presetId) {
    logger_.notice("setEnabledCategories(keys:) called with %ld categories", static_cast<long>(keys.size()));
    Config written = update([&](Config& config) {
        // List and preset change in one write, so the file does not pair a new list with an old
        // preset; an unset presetId clears it. A non-empty set must name at least one category
        // known to the program or to the installed manifest, or the next read of the file takes it
        // for damage.
        config.enabledCategoryKeys = keys;
        config.basePresetId = presetId;
    });
    logger_.notice("Categories updated (seq=%lld)", static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::setTrustedNetworkActive(bool active) {
    logger_.notice("setTrustedNetworkActive(%s)", boolText(active).c_str());
    // Records the state of the network only; the filtering switch itself is left alone.
    update([&](Config& config) { config.trustedNetworkActive = active; });
}

void SharedConfig::setLoggingLevel(LoggingLevel level) {
    logger_.notice("setLoggingLevel(%ld)", static_cast<long>(rawValue(level)));
    // No notification is posted, so another process learns of the level when it next reads the
    // file.
    Config written = update([&](Config& config) { config.loggingLevel = level; });
    logger_.notice("loggingLevel updated to %ld (seq=%lld)", static_cast<long>(rawValue(level)),
                   static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::setBlocklistFormatVersion(int64_t version) {
    logger_.notice("setBlocklistFormatVersion(%ld) called", static_cast<long>(version));
    Config written = update([&](Config& config) { config.blocklistFormatVersion = version; });
    // Comes after the write, so a listener that looks up the format in config.json finds the new
    // version.
    post(DarwinNotificationCenter::Name::blocklistUpdated);
    logger_.notice("blocklistFormatVersion updated to %ld (seq=%lld)", static_cast<long>(version),
                   static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::updateBlocklistMetadata(int64_t domainCount) {
    logger_.notice("updateBlocklistMetadata(domainCount: %ld)", static_cast<long>(domainCount));
    // Time and count go into one write, so a reader does not pair a new count with an old time. No
    // notification is posted from here.
    Config written = update([&](Config& config) {
        config.lastBlocklistUpdate = std::chrono::floor<std::chrono::seconds>(systemNow_());
        config.blocklistDomainCount = domainCount;
    });
    logger_.notice("Blocklist metadata updated (seq=%lld)", static_cast<long long>(written.sequenceNumber));
}

}  // namespace ferrow::shared
