#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filter/DomainCache.h"
#include "filter/DomainVerdict.h"
#include "filter/FilterStatistics.h"
#include "filter/NameSet.h"
#include "shared/AtomicCounter.h"
#include "shared/BlockCheckResult.h"
#include "shared/BlocklistCategory.h"
#include "shared/ExceptionCatalog.h"
#include "shared/V3Header.h"

namespace ferrow::platform {
class SerialQueue;
class SteadyTimer;
}  // namespace ferrow::platform

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::filter {

class MappedTrieLookup;
class V4Engine;
class WildcardTrie;

// Decides whether a name is blocked: the filtering switch, the user's allow
// and block lists, the maker's service domains, the installed blocklist (the
// V4 artifact or a legacy blocklist.bin) and the exception bundles, in a fixed
// order, with a cache of recent verdicts. Loads and reloads its inputs from
// the support directory and can wait for a first blocklist to appear. When
// the selected format has no usable list, another installed one is used; the
// user's lists hold even while no list is loaded at all.
//
// Checks run side by side under a shared lock; every change of state takes
// the lock exclusively and clears the verdict cache when it changes what a
// verdict depends on.
class BlocklistFilter {
public:
    using Category = shared::BlocklistCategory;

    struct LoadedArtifactInfo {
        int64_t formatVersion = 3;
        std::optional<std::string> buildInfo;
        bool operator==(const LoadedArtifactInfo&) const = default;
    };

    struct RuntimeSuffix {
        std::string suffix;
        Category category;
        bool operator==(const RuntimeSuffix&) const = default;
    };

    struct Options {
        int64_t cacheSize = 5000;
        int64_t maxRetryAttempts = 30;
        double retryIntervalSeconds = 2.0;
    };

    BlocklistFilter(std::filesystem::path supportDir, std::shared_ptr<shared::SharedConfig> config);
    BlocklistFilter(std::filesystem::path supportDir, std::shared_ptr<shared::SharedConfig> config, Options options);
    ~BlocklistFilter();
    BlocklistFilter(const BlocklistFilter&) = delete;
    BlocklistFilter& operator=(const BlocklistFilter&) = delete;

    // Any thread; never fails. Names are checked with one trailing dot
    // removed and ASCII letters lower-cased.
    shared::BlockCheckResult checkDomain(std::string_view name);
    // The same decision for the query path: categories as bits, nothing allocated on a cached verdict.
    DomainVerdict check(std::string_view name);

    // The first enabled runtime-only suffix that is the name or a parent of it.
    std::optional<Category> runtimeSuffixCategory(std::string_view name) const;
    // The categories of a bitmap in the fixed legacy numbering.
    static std::set<Category> categories(uint32_t bitmap);
    static uint32_t legacyBitmap(const std::set<Category>& categories);
    static uint32_t trackerCategoriesBitmap();
    static std::vector<RuntimeSuffix> runtimeOnlySuffixes(const std::set<Category>& categories);
    // Lower-cased (ASCII), one trailing dot removed.
    static std::string normalizedName(std::string_view name);

    // Loading; none of these throws, failures are logged.
    void loadBlocklist();
    bool loadV4Artifact();
    // Reads daemon-config.json later, on the loader queue; its .bak when it
    // is damaged, and the lists of parental-lock.json (the daemon's third
    // copy) when neither can be used.
    void loadUserOverrides();
    void loadUserOverrides(const std::filesystem::path& path);
    void loadExceptions();
    void loadFilteringState();
    void loadEnabledCategories();
    void reloadCategories();

    // Availability watcher: looks for a blocklist every retry interval until
    // one loads (then calls onAvailable once, on the watcher queue) or the
    // attempts run out.
    void startAvailabilityWatcher(std::function<void()> onAvailable = {});
    void stopWatcher();

    FilterStatistics getStatistics();
    LoadedArtifactInfo artifactInfo() const;
    const std::filesystem::path& supportDir() const { return supportDir_; }

private:
    DomainVerdict evaluate(std::string_view name, const std::string& n) const;
    DomainVerdict trackerOverride(const std::string& n) const;
    DomainVerdict legacyDecision(const std::string& n, bool traced) const;
    std::optional<uint32_t> mappedMatch(const std::string& n) const;
    FilterStatistics buildStatistics() const;

    // The engine over the installed artifact, or null with `error` set.
    std::unique_ptr<V4Engine> openV4Engine(std::string& error) const;

    // Exclusive-lock steps.
    void installV4Engine(std::unique_ptr<V4Engine> engine);
    void markBlocklistMissing();
    void loadLegacyBlocklist(const std::filesystem::path& path);
    void loadBinary(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner);
    void loadV3(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner);
    void loadV1V2(std::span<const uint8_t> bytes);
    void clearLegacyTables();
    void applyCategories(uint32_t bitmap, std::vector<RuntimeSuffix> suffixes);
    void setArtifactInfo(LoadedArtifactInfo info);
    void clearCache();

    void checkAvailability(const std::vector<std::filesystem::path>& paths,
                           const std::function<void()>& onAvailable);

    const std::filesystem::path supportDir_;
    const std::shared_ptr<shared::SharedConfig> config_;
    const Options options_;

    mutable std::shared_mutex lock_;  // the filter's state below
    NameSet exactDomains_;
    NameMap<uint32_t> exactDomainCategories_;
    NameSet wildcardSuffixes_;
    NameMap<uint32_t> wildcardCategories_;
    std::unique_ptr<WildcardTrie> wildcardTrie_;
    std::shared_ptr<const MappedTrieLookup> mappedLookup_;
    std::optional<shared::V3Header> v3Header_;
    std::unique_ptr<V4Engine> v4Engine_;
    std::map<uint8_t, Category> categoryIndex_;
    NameSet allowlist_;
    NameSet userBlocklist_;
    NameSet exceptionEntries_;
    // The catalogue last read from exceptions.json; kept in force while a
    // later file is rejected.
    std::optional<shared::ExceptionCatalog> installedCatalog_;
    bool isEnabled_ = true;
    std::atomic<bool> isLoaded_{false};
    std::optional<std::chrono::system_clock::time_point> lastLoadTime_;
    uint32_t enabledCategoriesBitmap_ = 0x00000104;
    std::vector<RuntimeSuffix> enabledRuntimeSuffixes_;

    mutable std::mutex artifactInfoLock_;
    LoadedArtifactInfo artifactInfo_;

    DomainCache domainCache_;

    // Watcher state; the timer is touched only on the watcher queue.
    std::atomic<bool> isWatcherCancelled_{false};
    bool watcherRunning_ = false;
    shared::AtomicCounter attemptCounter_;

    // Declared last: destroyed first, while the state above is still whole.
    std::unique_ptr<platform::SerialQueue> loaderQueue_;
    std::unique_ptr<platform::SerialQueue> watcherQueue_;
    std::unique_ptr<platform::SteadyTimer> retryTimer_;
};

}  // namespace ferrow::filter
