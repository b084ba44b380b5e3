#include "shared/SharedConfig.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/DarwinNotificationCenter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/StaleTemporaries.h"
#include "shared/Iso8601Date.h"

namespace ferrow::shared {

namespace {

using json = nlohmann::json;

constexpr const char* temporaryPrefix = "config.json.tmp-";

[[noreturn]] void decodeFailure(const std::string& key, const std::string& what) {
    throw SharedConfigError(SharedConfigError::Kind::decodeFailed,
                            "The value for key \"" + key + "\" is not " + what + ".");
}

// Present and not null.
const json* field(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

bool readBool(const json& object, const char* key, bool fallback) {
    const json* value = field(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) decodeFailure(key, "a Bool");
    return value->get<bool>();
}

std::optional<bool> readOptionalBool(const json& object, const char* key) {
    if (!field(object, key)) return std::nullopt;
    return readBool(object, key, false);
}

// An integer, or a number with no fractional part, within [low, high].
int64_t readInteger(const json& object, const char* key, int64_t fallback, int64_t low, int64_t high,
                    const char* what) {
    const json* value = field(object, key);
    if (!value) return fallback;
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
        if (std::trunc(number) != number || number < static_cast<double>(low) ||
            number >= static_cast<double>(high) + 1.0) {
            decodeFailure(key, what);
        }
        return static_cast<int64_t>(number);
    }
    decodeFailure(key, what);
}

int64_t readInt64(const json& object, const char* key, int64_t fallback) {
    return readInteger(object, key, fallback, std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max(), "an Int64");
}

uint32_t readUInt32(const json& object, const char* key, uint32_t fallback) {
    return static_cast<uint32_t>(
        readInteger(object, key, fallback, 0, std::numeric_limits<uint32_t>::max(), "a UInt32"));
}

double readDouble(const json& object, const char* key, double fallback) {
    const json* value = field(object, key);
    if (!value) return fallback;
    if (!value->is_number()) decodeFailure(key, "a Double");
    return value->get<double>();
}

std::optional<std::string> readOptionalString(const json& object, const char* key) {
    const json* value = field(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) decodeFailure(key, "a String");
    return value->get<std::string>();
}

std::optional<SharedConfig::Date> readOptionalDate(const json& object, const char* key) {
    auto text = readOptionalString(object, key);
    if (!text) return std::nullopt;
    auto date = Iso8601Date::parse(*text);
    if (!date) decodeFailure(key, "an ISO 8601 date");
    return date;
}

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string joined(const std::set<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty()) text += ", ";
        text += key;
    }
    return text;
}

}  // namespace

std::set<std::string> SharedConfig::defaultCategoryKeys() { return Config().enabledCategoryKeys; }

const std::set<std::string>& SharedConfig::removedPresetIds() {
    static const std::set<std::string> ids = {"mobile", "smartTV"};
    return ids;
}

const std::set<std::string>& SharedConfig::retiredCategoryKeys() { return BlocklistCategory::retiredKeys(); }

std::set<BlocklistCategory> SharedConfig::enabledCategories() {
    std::set<BlocklistCategory> categories;
    for (const auto& key : readConfig().enabledCategoryKeys) {
        if (auto category = BlocklistCategory::fromRawValue(key)) categories.insert(*category);
    }
    return categories;
}

BlocklistConfig SharedConfig::blocklistConfig() {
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
        b.blockResponseType = BlockResponseType::zeroIP;
    }
    return b;
}

SharedConfig::Config SharedConfig::Config::fromJson(const json& object) {
    if (!object.is_object()) {
        throw SharedConfigError(SharedConfigError::Kind::decodeFailed, "The configuration is not a JSON object.");
    }
    Config defaults;
    Config config;
    config.filteringEnabled = readBool(object, "filteringEnabled", defaults.filteringEnabled);
    config.userWantsFilteringEnabled = readOptionalBool(object, "userWantsFilteringEnabled");
    config.filteringLastChanged = readOptionalDate(object, "filteringLastChanged");
    if (const json* keys = field(object, "enabledCategories")) {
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
        int64_t raw = readInteger(object, "loggingLevel", 0, 0, 2, "a LoggingLevel (0, 1 or 2)");
        config.loggingLevel = *loggingLevelFromRawValue(raw);
    }
    config.trustedNetworkActive = readBool(object, "trustedNetworkActive", defaults.trustedNetworkActive);
    return config;
}

json SharedConfig::Config::toJson() const {
    json object = json::object();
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

SharedConfig::SharedConfig(std::filesystem::path supportDir, platform::Logger logger,
                           DarwinNotificationCenter* notifications, SteadyNow steadyNow, SystemNow systemNow)
    : configDir_(std::move(supportDir)),
      configURL_(configDir_ / "config.json"),
      lockURL_(configDir_ / "config.json.lock"),
      logger_(std::move(logger)),
      notifications_(notifications),
      steadyNow_(std::move(steadyNow)),
      systemNow_(std::move(systemNow)) {
    ensureDirectory();
}

void SharedConfig::ensureDirectory() {
    std::error_code error;
    if (std::filesystem::exists(configDir_, error)) return;
    if (!std::filesystem::create_directories(configDir_, error) && error) {
        logger_.error("Failed to create config directory: %s", error.message().c_str());
        return;
    }
    std::filesystem::permissions(configDir_, static_cast<std::filesystem::perms>(0755),
                                 std::filesystem::perm_options::replace, error);
    if (error) logger_.error("Failed to create config directory: %s", error.message().c_str());
}

SharedConfig::FileRead SharedConfig::readFile() const {
    int fd = ::open(configURL_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {FileState::missing, Config(), {}};
        return {FileState::damaged, Config(), std::string("cannot open config.json: ") + std::strerror(errno)};
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            int error = errno;
            ::close(fd);
            return {FileState::damaged, Config(), std::string("cannot read config.json: ") + std::strerror(error)};
        }
    }
    ::close(fd);
    auto object = json::parse(text, nullptr, false);
    if (object.is_discarded()) {
        return {FileState::damaged, Config(), "The data couldn't be read because it isn't valid JSON."};
    }
    try {
        return {FileState::decoded, Config::fromJson(object), {}};
    } catch (const SharedConfigError& error) {
        return {FileState::damaged, Config(), error.what()};
    }
}

void SharedConfig::migrate(Config& config) const {
    if (config.basePresetId && removedPresetIds().count(*config.basePresetId)) {
        logger_.info("Migrating removed preset '%s' to Custom", config.basePresetId->c_str());
        config.basePresetId.reset();
    }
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
    if (cachedConfig_ && lastReadTime_ &&
        std::chrono::duration<double>(now - *lastReadTime_).count() < cacheValiditySeconds) {
        return *cachedConfig_;
    }
    FileRead read = readFile();
    Config config = read.config;
    if (read.state == FileState::damaged) {
        logger_.error("Failed to read config: %s", read.error.c_str());
    } else if (read.state == FileState::decoded) {
        migrate(config);
    }
    cachedConfig_ = config;
    lastReadTime_ = now;
    return config;
}

SharedConfig::Config SharedConfig::reload() {
    {
        std::lock_guard lock(lock_);
        cachedConfig_.reset();
        lastReadTime_.reset();
    }
    Config config = readConfig();
    logger_.info("Config reloaded: filteringEnabled=%s", boolText(config.filteringEnabled).c_str());
    return config;
}

void SharedConfig::writeLocked(const Config& config) {
    ensureDirectory();
    logger_.notice("Writing config to: %s", configURL_.c_str());
    std::string text = config.toJson().dump(2);
    logger_.notice("Config JSON: %s", text.c_str());

    auto fail = [&](const std::string& what, const std::string& tempPath) {
        int error = errno;
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        std::string description = what + ": " + std::strerror(error);
        logger_.error("FAILED to write config: %s", description.c_str());
        throw SharedConfigError(SharedConfigError::Kind::writeFailed, description);
    };

    // A temporary file of our own in the same directory, so that concurrent
    // writers never share one and the rename stays on one file system.
    if (!staleTemporariesRemoved_) {
        staleTemporariesRemoved_ = true;
        for (const auto& name : StaleTemporaries::remove(configDir_, temporaryPrefix, systemNow_())) {
            logger_.notice("Removed stale temporary file %s", name.c_str());
        }
    }
    std::string tempPath = (configDir_ / (std::string(temporaryPrefix) + "XXXXXX")).string();
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create temporary file", {});
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ::close(fd);
            fail("cannot write temporary file", tempPath);
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, 0644) != 0) {
        ::close(fd);
        fail("cannot set permissions", tempPath);
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        fail("cannot sync temporary file", tempPath);
    }
    if (::close(fd) != 0) fail("cannot close temporary file", tempPath);
    if (::rename(tempPath.c_str(), configURL_.c_str()) != 0) fail("cannot replace config.json", tempPath);
    int dir = ::open(configDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    logger_.notice("Config written successfully (atomic)");
    cachedConfig_ = config;
    lastReadTime_ = steadyNow_();
}

void SharedConfig::writeConfig(const Config& config) {
    std::lock_guard lock(lock_);
    ensureDirectory();
    std::unique_ptr<ExclusiveFileLock> fileLock;
    try {
        fileLock = std::make_unique<ExclusiveFileLock>(lockURL_);
        fileLock->lockExclusive();
    } catch (const std::exception& error) {
        logger_.error("FAILED to write config: %s", error.what());
        throw SharedConfigError(SharedConfigError::Kind::writeFailed, error.what());
    }
    writeLocked(config);
}

void SharedConfig::moveDamagedFileAside() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(systemNow_().time_since_epoch()).count();
    std::string base = configURL_.string() + ".corrupt-" + std::to_string(seconds);
    std::string target = base;
    for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n) target = base + "-" + std::to_string(n);
    if (::rename(configURL_.c_str(), target.c_str()) != 0) {
        std::string description = std::string("cannot move damaged config.json aside: ") + std::strerror(errno);
        logger_.error("FAILED to write config: %s", description.c_str());
        throw SharedConfigError(SharedConfigError::Kind::readFailed, description);
    }
    logger_.error("Moved damaged config aside to %s", target.c_str());
}

SharedConfig::Config SharedConfig::update(const std::function<void(Config&)>& change) {
    std::lock_guard lock(lock_);
    ensureDirectory();
    std::unique_ptr<ExclusiveFileLock> fileLock;
    try {
        fileLock = std::make_unique<ExclusiveFileLock>(lockURL_);
        fileLock->lockExclusive();
    } catch (const std::exception& error) {
        logger_.error("FAILED to write config: %s", error.what());
        throw SharedConfigError(SharedConfigError::Kind::writeFailed, error.what());
    }
    FileRead read = readFile();  // bypasses the cache: another process may have written
    Config config = read.config;
    if (read.state == FileState::damaged) {
        logger_.error("Failed to read config: %s", read.error.c_str());
        struct stat info {};
        if (::lstat(configURL_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(configURL_.c_str(), R_OK) != 0) {
            // Not a file we could read: never replace it blindly.
            throw SharedConfigError(SharedConfigError::Kind::readFailed, read.error);
        }
        moveDamagedFileAside();
    }
    // Defaults are migrated too: a record written as configVersion 1 would
    // have its change undone by the next read's migration.
    migrate(config);
    change(config);
    config.sequenceNumber += 1;
    writeLocked(config);
    return config;
}

void SharedConfig::post(const char* name) {
    if (notifications_) notifications_->post(name);
}

void SharedConfig::setWasManuallyPaused(bool paused) {
    logger_.notice("setWasManuallyPaused(%s)", boolText(paused).c_str());
    Config written = update([&](Config& config) { config.wasManuallyPaused = paused; });
    logger_.notice("wasManuallyPaused updated to %s (seq=%lld)", boolText(paused).c_str(),
                   static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::disableFiltering(bool manual) {
    logger_.notice("disableFiltering(manual: %s) called", boolText(manual).c_str());
    Config written = update([&](Config& config) {
        config.filteringEnabled = false;
        config.filteringLastChanged = std::chrono::floor<std::chrono::seconds>(systemNow_());
        if (manual) config.userWantsFilteringEnabled = false;
    });
    post(DarwinNotificationCenter::Name::filteringStateChanged);
    logger_.notice("Filtering DISABLED (seq=%lld, manual=%s) - wrote to %s",
                   static_cast<long long>(written.sequenceNumber), boolText(manual).c_str(), configURL_.c_str());
}

void SharedConfig::enableFiltering(bool manual) {
    logger_.notice("enableFiltering(manual: %s) called", boolText(manual).c_str());
    Config written = update([&](Config& config) {
        config.filteringEnabled = true;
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
        config.enabledCategoryKeys = keys;
        config.basePresetId = presetId;
    });
    logger_.notice("Categories updated (seq=%lld)", static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::setTrustedNetworkActive(bool active) {
    logger_.notice("setTrustedNetworkActive(%s)", boolText(active).c_str());
    update([&](Config& config) { config.trustedNetworkActive = active; });
}

void SharedConfig::setLoggingLevel(LoggingLevel level) {
    logger_.notice("setLoggingLevel(%ld)", static_cast<long>(rawValue(level)));
    Config written = update([&](Config& config) { config.loggingLevel = level; });
    logger_.notice("loggingLevel updated to %ld (seq=%lld)", static_cast<long>(rawValue(level)),
                   static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::setBlocklistFormatVersion(int64_t version) {
    logger_.notice("setBlocklistFormatVersion(%ld) called", static_cast<long>(version));
    Config written = update([&](Config& config) { config.blocklistFormatVersion = version; });
    post(DarwinNotificationCenter::Name::blocklistUpdated);
    logger_.notice("blocklistFormatVersion updated to %ld (seq=%lld)", static_cast<long>(version),
                   static_cast<long long>(written.sequenceNumber));
}

void SharedConfig::updateBlocklistMetadata(int64_t domainCount) {
    update([&](Config& config) {
        config.lastBlocklistUpdate = std::chrono::floor<std::chrono::seconds>(systemNow_());
        config.blocklistDomainCount = domainCount;
    });
}

}  // namespace ferrow::shared
