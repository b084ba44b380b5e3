/*
 * Decides whether a domain name is allowed or blocked, and loads the lists, switches and
 * exceptions behind that decision. check normalises the name, asks the verdict cache, and on a
 * miss runs evaluate under a shared lock_; evaluate consults the V4 engine if there is one, else
 * the mapped version 3 file or the in-memory tables. Loaders change this state under an exclusive
 * lock_ and clear the cache when verdicts could change, since a cached verdict is served without
 * looking at the state again. A timer on watcherQueue_ retries loading until a list is there or
 * the attempts run out.
 */
#include "filter/BlocklistFilter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "filter/BlocklistBinaryReader.h"
#include "filter/BlocklistError.h"
#include "filter/ExceptionRules.h"
#include "filter/MappedTrieLookup.h"
#include "filter/V4Engine.h"
#include "filter/WildcardTrie.h"
#include "format/ByteIO.h"
#include "format/MappedRegion.h"
#include "platform/SerialQueue.h"
#include "platform/SteadyTimer.h"
#include "shared/DaemonConfig.h"
#include "shared/DaemonConfigFile.h"
#include "shared/ParentalLockRecord.h"
#include "shared/FilterLogger.h"
#include "shared/SharedConfig.h"
#include "shared/SystemWhitelist.h"
#include "shared/WholeFile.h"

namespace ferrow::filter {

namespace {

using shared::BlockCheckResult;
using shared::BlockResult;

std::shared_ptr<shared::FilterLoggerProtocol> log() { return shared::FilterLogger::shared(); }

// Carries no categories; blocks caused by the list go through blocked(), which keeps them.
DomainVerdict outcome(BlockResult result) { return DomainVerdict{result, {}}; }

// The updater installs the lists with this mode.
constexpr mode_t listFileMode = 0644;

// A list group or others may write is used, said so, and its mode reset when it is ours.
void reportWritableByOthers(const std::filesystem::path& path) {
    auto file = shared::WholeFile::checkMode(path, listFileMode);
    if (file.writableByOthersMode) log()->error(file.writableByOthersText(path.filename().string()));
}

// Blocked by the list, which matched the checked name.
DomainVerdict blocked(CategoryBits categories) { return DomainVerdict{BlockResult::blockedByList, std::move(categories)}; }
DomainVerdict blocked(const std::set<std::string>& categories) { return blocked(CategoryBits::of(categories)); }

std::set<std::string> keysOf(const std::set<shared::BlocklistCategory>& categories) {
    std::set<std::string> keys;
    for (auto c : categories) keys.emplace(c.rawValue());
    return keys;
}

// A case-sensitive substring test on the name as the caller wrote it. Tracing only adds log lines;
// an answer from the cache adds none, as evaluate does not run.
bool isTraced(std::string_view name) {
    return name.find("googleadservices") != std::string_view::npos ||
           name.find("googlesyndication") != std::string_view::npos ||
           name.find("facebook") != std::string_view::npos;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// "2.0", "0.5": the shortest form, with at least one decimal.
std::string decimalText(double value) {
    char buffer[64];
    // 2.0 comes out as "2" and gains ".0" below; 1e+30 already has an 'e' and stays as it is.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string hex8(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", value);
    return buffer;
}

// Trimmed of white space, ASCII lower-cased, one trailing dot removed: the
// form in which checked names are compared.
std::string normalizedEntry(std::string_view entry) {
    const char* space = " \t\r\n";
    size_t first = entry.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    size_t last = entry.find_last_not_of(space);
    return BlocklistFilter::normalizedName(entry.substr(first, last - first + 1));
}

// Entries that normalise to nothing, such as "." or blanks, are left out, and spellings that
// normalise alike merge: "Example.com" and " example.com. " give one element.
NameSet normalizedSet(const std::vector<std::string>& entries) {
    NameSet result;
    for (const auto& entry : entries) {
        std::string n = normalizedEntry(entry);
        if (!n.empty()) result.insert(std::move(n));
    }
    return result;
}

// Any stat failure counts as absent, a directory that may not be searched as well as a missing
// file. The loaders still have to handle a file that vanishes afterwards or cannot be read.
bool fileExists(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

BlocklistFilter::BlocklistFilter(std::filesystem::path supportDir, std::shared_ptr<shared::SharedConfig> config)
    : BlocklistFilter(std::move(supportDir), std::move(config), Options{}) {}

// retryTimer_ is built on *watcherQueue_, so the class must declare the queue before the timer:
// members are initialised in declaration order, whatever the order written here.
BlocklistFilter::BlocklistFilter(std::filesystem::path supportDir, std::shared_ptr<shared::SharedConfig> config,
                                 Options options)
    : supportDir_(std::move(supportDir)),
      config_(std::move(config)),
      options_(options),
      domainCache_(options.cacheSize),
      loaderQueue_(std::make_unique<platform::SerialQueue>("tolvane.blocklistfilter")),
      watcherQueue_(std::make_unique<platform::SerialQueue>("tolvane.blocklistfilter.watcher")),
      retryTimer_(std::make_unique<platform::SteadyTimer>(*watcherQueue_)) {}

BlocklistFilter::~BlocklistFilter() {
    // Set first, so that a timer call still waiting to run returns at once. The timer refers to
    // watcherQueue_ and is released before it; loaderQueue_ goes last because checkAvailability,
    // on the watcher queue, posts work to it.
    isWatcherCancelled_ = true;
    retryTimer_.reset();
    watcherQueue_.reset();
    loaderQueue_.reset();
}

// MARK: - Names and categories

std::string BlocklistFilter::normalizedName(std::string_view name) {
    // Only one dot is removed: "Example.COM.." becomes "example.com.". Bytes outside A to Z pass
    // unchanged. check repeats these steps in its own buffer, and the two must agree or user list
    // entries could miss the names being checked.
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    std::string n(name);
    for (char& c : n) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return n;
}

// Walks the set bits from the lowest up: 0x0A gives bit 1, the and with 0x09 leaves 0x08, which
// gives bit 3, and the and with 0x07 ends the loop. Bits that stand for no category are dropped.
std::set<BlocklistFilter::Category> BlocklistFilter::categories(uint32_t bitmap) {
    static const std::array<std::optional<Category>, 32> byBit = [] {
        std::array<std::optional<Category>, 32> table{};
        for (const auto& [category, bit] : Category::v3BitIndex()) {
            if (bit >= 0 && bit < 32) table[static_cast<size_t>(bit)] = category;
        }
        return table;
    }();
    std::set<Category> result;
    while (bitmap != 0) {
        // __builtin_ctz is undefined for 0, which the loop condition keeps out.
        int bit = __builtin_ctz(bitmap);
        if (byBit[static_cast<size_t>(bit)]) result.insert(*byBit[static_cast<size_t>(bit)]);
        bitmap &= bitmap - 1;
    }
    return result;
}

// The counterpart of categories(): bits 0 and 3 give 1 | 8 = 9. A category without a bit in 0 to
// 31 adds nothing, because shifting a 32-bit value by 32 or more is undefined.
uint32_t BlocklistFilter::legacyBitmap(const std::set<Category>& categories) {
    const auto& bits = Category::v3BitIndex();
    uint32_t bitmap = 0;
    for (auto c : categories) {
        auto it = bits.find(c);
        if (it != bits.end() && it->second >= 0 && it->second < 32) bitmap |= uint32_t{1} << it->second;
    }
    return bitmap;
}

uint32_t BlocklistFilter::trackerCategoriesBitmap() {
    static const uint32_t bitmap = legacyBitmap(Category::deviceTrackerCategories());
    return bitmap;
}

// Keeps the fixed order of this list. runtimeSuffixCategory takes the first match, so the order
// decides which category is reported when two suffixes fit one name.
std::vector<BlocklistFilter::RuntimeSuffix> BlocklistFilter::runtimeOnlySuffixes(const std::set<Category>& categories) {
    std::vector<RuntimeSuffix> result;
    for (Category c : {Category(Category::facebook), Category(Category::instagram), Category(Category::tiktok),
                       Category(Category::twitter), Category(Category::snapchat)}) {
        if (categories.count(c) == 0) continue;
        for (std::string_view suffix : c.runtimeSuffixes()) result.push_back({std::string(suffix), c});
    }
    return result;
}

// The dot test keeps a match to whole labels. For the suffix "example.com" (11 characters),
// "a.example.com" (13) has a dot at index 13 - 11 - 1 = 1 and matches, while "badexample.com" (14)
// has 'd' at index 2 and does not.
std::optional<BlocklistFilter::Category> BlocklistFilter::runtimeSuffixCategory(std::string_view n) const {
    for (const auto& entry : enabledRuntimeSuffixes_) {
        const std::string& s = entry.suffix;
        if (n == s) return entry.category;
        if (n.size() > s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0 &&
            n[n.size() - s.size() - 1] == '.') {
            return entry.category;
        }
    }
    return std::nullopt;
}

// MARK: - The check

DomainVerdict BlocklistFilter::check(std::string_view name) {
    // One buffer per thread keeps its capacity between calls and saves allocations. evaluate gets
    // it by reference, so nothing that evaluate calls may enter check again on the same thread.
    thread_local std::string n;
    n.assign(name);
    if (!n.empty() && n.back() == '.') n.pop_back();
    for (char& c : n) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A hit does not wait for lock_, so known names are answered even during a long load. In
    // return, whatever changes the state that evaluate reads has to clear the cache.
    if (auto cached = domainCache_.find(n)) return *cached;

    DomainVerdict verdict;
    uint64_t generation = 0;
    {
        std::shared_lock lock(lock_);
        // Read under the lock: a state change clears the cache only after the
        // check has finished, so a verdict of the old state carries the old generation.
        generation = domainCache_.generation();
        verdict = evaluate(name, n);
    }
    domainCache_.store(n, verdict, generation);
    return verdict;
}

BlockCheckResult BlocklistFilter::checkDomain(std::string_view name) {
    auto verdict = check(name);
    return verdict.result(normalizedName(name));
}

// Needs lock_ held, at least shared. The first rule that applies settles the verdict: the switch,
// the user's allow list, the user's block list, the loaded state, the system whitelist, then the
// list itself. Reordering changes who wins; as it stands, a name on both user lists is allowed.
DomainVerdict BlocklistFilter::evaluate(std::string_view name, const std::string& n) const {
    const bool traced = isTraced(name);
    auto trace = [&](const std::string& text) {
        if (traced) log()->notice(text);
    };
    if (traced) {
        log()->notice("🔍 [CHECK] Domain: " + std::string(name) + ", isEnabled=" + boolText(isEnabled_) +
                      ", isLoaded=" + boolText(isLoaded_) + ", exactCount=" + std::to_string(exactDomains_.size()));
    }
    if (!isEnabled_) {
        trace("🔍 [CHECK] Filtering DISABLED - allowing " + std::string(name));
        return outcome(BlockResult::allowed);
    }
    // The user's own lists hold whether or not a blocklist is loaded. The
    // allow list covers the name and every parent domain.
    if (!allowlist_.empty()) {
        // Steps up one label at a time: "a.b.example.com", "b.example.com", "example.com", "com".
        // An entry "example.com" is found at the third step. The views point into n, so the walk
        // copies nothing.
        std::string_view current = n;
        for (;;) {
            if (allowlist_.find(current) != allowlist_.end()) return outcome(BlockResult::allowedByUser);
            size_t dot = current.find('.');
            if (dot == std::string_view::npos) break;
            current.remove_prefix(dot + 1);
        }
    }
    if (userBlocklist_.count(n) != 0) return outcome(BlockResult::blockedByUser);

    if (!isLoaded_) {
        trace("🔍 [CHECK] Blocklist NOT LOADED - allowing " + std::string(name));
        return outcome(BlockResult::allowed);
    }
    // A whitelisted name ends here either way: the list can block it only through the device
    // tracker categories that trackerOverride looks at.
    if (shared::SystemWhitelist::contains(n)) return trackerOverride(n);

    // Each path in this block returns, so the runtime suffixes and the legacy lists count only
    // while no engine is installed.
    if (v4Engine_) {
        auto matched = v4Engine_->matchedCategories(n);
        if (!matched) {
            trace("🔍 [CHECK] NOT in V4 blocklist (or category disabled) - allowing " + n);
            return outcome(BlockResult::allowed);
        }
        // An exception does not allow the name outright: the engine is asked again with the
        // exception's label count, and if that lookup still matches, the name is blocked with the
        // categories it found.
        if (auto labels = ExceptionRules::exceptionLabelCount(n, exceptionEntries_)) {
            matched = v4Engine_->matchedCategories(n, *labels);
            if (!matched) {
                trace("🔍 [CHECK] In V4 blocklist but excepted - allowing " + n);
                return outcome(BlockResult::allowedByException);
            }
        }
        trace("🔍 [CHECK] BLOCKED by V4 (category match): " + n);
        return blocked(std::move(*matched));
    }

    if (auto category = runtimeSuffixCategory(n)) {
        CategoryBits bits;
        bits.insert(category->rawValue());
        return blocked(std::move(bits));
    }

    return legacyDecision(n, traced);
}

DomainVerdict BlocklistFilter::trackerOverride(const std::string& n) const {
    auto overrideLine = [&] {
        log()->notice("[WHITELIST-OVERRIDE] Blocking whitelisted domain " + n + " — matched device tracker categories");
    };
    if (v4Engine_) {
        if (auto trackers = v4Engine_->matchedTrackerCategories(n)) {
            overrideLine();
            return blocked(std::move(*trackers));
        }
        return outcome(BlockResult::allowedBySystem);
    }
    // With enabled bits 0x0B and tracker bits 0x0A the mask is 0x0A; a name with bitmap 0x03 then
    // hits 0x02 and is blocked. If no tracker category is enabled, no lookup is needed.
    const uint32_t mask = enabledCategoriesBitmap_ & trackerCategoriesBitmap();
    if (mask == 0) return outcome(BlockResult::allowedBySystem);

    uint32_t hit = 0;
    if (mappedLookup_) {
        auto bitmap = mappedMatch(n);
        if (!bitmap) return outcome(BlockResult::allowedBySystem);
        hit = *bitmap & mask;
    } else if (exactDomains_.count(n) != 0) {
        auto it = exactDomainCategories_.find(n);
        // A listed name without a bitmap comes from a file without categories and counts as
        // belonging to all of them, so it hits the whole mask.
        hit = it == exactDomainCategories_.end() ? mask : (it->second & mask);
    } else if (auto bitmap = wildcardTrie_ ? wildcardTrie_->match(n) : std::nullopt) {
        hit = *bitmap & mask;
    } else {
        return outcome(BlockResult::allowedBySystem);
    }
    if (hit == 0) return outcome(BlockResult::allowedBySystem);
    overrideLine();
    return blocked(keysOf(categories(hit)));
}

// The mapped file's bitmap for the name (exact first, then wildcard),
// translated into the fixed legacy numbering.
std::optional<uint32_t> BlocklistFilter::mappedMatch(const std::string& n) const {
    const auto& header = mappedLookup_->header();
    auto key = std::span(reinterpret_cast<const uint8_t*>(n.data()), n.size());
    // Bit 0 of the flags gates the exact trie and bit 1 the wildcard trie, so flags of 2 go
    // straight to the wildcard lookup. An offset is used only when its bit is set.
    if (header.flags & 1u) {
        if (auto bitmap = mappedLookup_->lookupExact(key, header.exactTrieOffset)) {
            return mappedLookup_->legacyBitmap(*bitmap);
        }
    }
    if (header.flags & 2u) {
        // Reversing turns a suffix into a prefix: "ads.example.com" becomes "moc.elpmaxe.sda",
        // which starts with the reversed "example.com".
        std::string reversed(n.rbegin(), n.rend());
        auto reversedKey = std::span(reinterpret_cast<const uint8_t*>(reversed.data()), reversed.size());
        if (auto bitmap = mappedLookup_->lookupWildcard(reversedKey, header.wildcardTrieOffset)) {
            return mappedLookup_->legacyBitmap(*bitmap);
        }
    }
    return std::nullopt;
}

// The last step of evaluate for versions 1 to 3. An exact entry settles the matter even when its
// categories are off: with exact bitmap 0x04 and enabled bits 0x03 the result is 0 and the name is
// allowed, although a wildcard parent might carry 0x01. Only a name without an exact entry goes on
// to the wildcards.
DomainVerdict BlocklistFilter::legacyDecision(const std::string& n, bool traced) const {
    auto trace = [&](const std::string& text) {
        if (traced) log()->notice(text);
    };
    const uint32_t enabled = enabledCategoriesBitmap_;
    if (mappedLookup_) {
        const auto& header = mappedLookup_->header();
        auto key = std::span(reinterpret_cast<const uint8_t*>(n.data()), n.size());
        if (header.flags & 1u) {
            if (auto bitmap = mappedLookup_->lookupExact(key, header.exactTrieOffset)) {
                // Translated before the and, because enabled uses the fixed numbering; masking the
                // file's own bits would compare unrelated categories.
                uint32_t masked = mappedLookup_->legacyBitmap(*bitmap) & enabled;
                if (masked == 0) {
                    trace("🔍 [CHECK] In blocklist but categories disabled - allowing " + n);
                    return outcome(BlockResult::allowed);
                }
                trace("🔍 [CHECK] BLOCKED by V3 exact (category match): " + n);
                return blocked(keysOf(categories(masked)));
            }
        }
        if (header.flags & 2u) {
            std::string reversed(n.rbegin(), n.rend());
            auto reversedKey = std::span(reinterpret_cast<const uint8_t*>(reversed.data()), reversed.size());
            if (auto bitmap = mappedLookup_->lookupWildcard(reversedKey, header.wildcardTrieOffset)) {
                uint32_t masked = mappedLookup_->legacyBitmap(*bitmap) & enabled;
                if (masked == 0) {
                    trace("🔍 [CHECK] Wildcard match but categories disabled - allowing " + n);
                    return outcome(BlockResult::allowed);
                }
                trace("🔍 [CHECK] BLOCKED by V3 wildcard (category match): " + n);
                return blocked(keysOf(categories(masked)));
            }
        }
        trace("🔍 [CHECK] NOT in blocklist - allowing " + n);
        return outcome(BlockResult::allowed);
    }

    if (exactDomains_.count(n) != 0) {
        auto it = exactDomainCategories_.find(n);
        // No bitmap means a file without categories, so all 32 bits are assumed: with enabled bits
        // 0x05 the result is 0x05 and the name is blocked, with nothing enabled it is 0 and the
        // name is allowed.
        uint32_t bitmap = it == exactDomainCategories_.end() ? 0xFFFFFFFFu : it->second;
        uint32_t masked = bitmap & enabled;
        if (masked == 0) {
            trace("🔍 [CHECK] In blocklist but categories disabled - allowing " + n);
            return outcome(BlockResult::allowed);
        }
        trace("🔍 [CHECK] BLOCKED by exactDomains (category match): " + n);
        return blocked(keysOf(categories(masked)));
    }
    if (wildcardTrie_) {
        if (auto bitmap = wildcardTrie_->match(n)) {
            uint32_t masked = *bitmap & enabled;
            if (masked == 0) {
                trace("🔍 [CHECK] Wildcard match but categories disabled - allowing " + n);
                return outcome(BlockResult::allowed);
            }
            trace("🔍 [CHECK] BLOCKED by wildcard (category match): " + n);
            return blocked(keysOf(categories(masked)));
        }
    }
    trace("🔍 [CHECK] NOT in blocklist - allowing " + n);
    return outcome(BlockResult::allowed);
}

// MARK: - Loading

void BlocklistFilter::clearCache() { domainCache_.clear(); }

// The separate lock lets artifactInfo answer without waiting for a load that holds lock_. Loaders
// call this with lock_ held, so code holding artifactInfoLock_ must not go on to take lock_, or
// the two orders could deadlock.
void BlocklistFilter::setArtifactInfo(LoadedArtifactInfo info) {
    std::lock_guard lock(artifactInfoLock_);
    artifactInfo_ = std::move(info);
}

BlocklistFilter::LoadedArtifactInfo BlocklistFilter::artifactInfo() const {
    std::lock_guard lock(artifactInfoLock_);
    return artifactInfo_;
}

// Tries the selected format first, then the other: V4 falls back to blocklist.bin, and a legacy
// selection to an installed V4 artifact. It takes lock_ itself, so the caller must not hold it.
// Whether a list is in force afterwards shows in isLoaded_.
void BlocklistFilter::loadBlocklist() {
    auto config = config_->readConfig();
    const bool v4Selected = config.blocklistFormatVersion == 4;
    if (v4Selected && loadV4Artifact()) return;

    auto path = supportDir_ / "blocklist.bin";
    log()->info("📂 [BLOCKLIST] Checking shared location: " + path.string());
    const bool legacyPresent = fileExists(path);
    if (legacyPresent) {
        log()->info("📂 [BLOCKLIST] Loading from: " + path.string());
        // Held through the whole load, so evaluate sees the old list or the new one and no
        // half-built table. The end of this block releases it before the fallback below locks
        // again.
        std::unique_lock lock(lock_);
        loadLegacyBlocklist(path);
        if (isLoaded_) return;
    }
    // The selected format has no usable list: an installed V4 artifact keeps
    // the categories in force rather than nothing at all.
    if (!v4Selected && fileExists(supportDir_ / "blocklist-v4.bin")) {
        const std::string why = "⚠️ [BLOCKLIST] Format " + std::to_string(config.blocklistFormatVersion) +
                                " selected but blocklist.bin " + (legacyPresent ? "could not be loaded" : "is missing");
        std::string error;
        // Opened before lock_ is taken, so checks wait for the swap and not for the file.
        if (auto engine = openV4Engine(error)) {
            log()->warning(why + " — filtering with the installed V4 artifact");
            std::unique_lock lock(lock_);
            installV4Engine(std::move(engine));
            return;
        }
        log()->warning(why + " and the installed V4 artifact is unavailable (" + error + ")");
    }
    // A file that is present but did not load needs nothing more here, as loadLegacyBlocklist has
    // already set isLoaded_ to false.
    if (!legacyPresent) {
        log()->warning("⚠️ [BLOCKLIST] File not found at " + path.string() +
                       " - filtering disabled until blocklist is installed");
        std::unique_lock lock(lock_);
        markBlocklistMissing();
    }
}

// Returns null on failure, with the reasons in error. error also stays filled when the previous
// artifact takes over, so callers must test the pointer and not the text.
std::unique_ptr<V4Engine> BlocklistFilter::openV4Engine(std::string& error) const {
    auto path = supportDir_ / "blocklist-v4.bin";
    auto keys = config_->readConfig().enabledCategoryKeys;
    try {
        reportWritableByOthers(path);
        return std::make_unique<V4Engine>(path.string(), keys);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // An installed artifact that does not load gives way to the one the
    // updater replaced, kept beside it.
    auto previous = supportDir_ / "blocklist-v4.bin.old";
    // The previous artifact stands in only for an installed one that is there but unusable; if
    // none is installed, the old one is not brought back.
    if (!fileExists(path) || !fileExists(previous)) return nullptr;
    try {
        reportWritableByOthers(previous);
        auto engine = std::make_unique<V4Engine>(previous.string(), keys);
        log()->warning("⚠️ [BLOCKLIST] Installed V4 artifact unusable (" + error +
                       ") — filtering with the previous one, " + previous.filename().string());
        return engine;
    } catch (const std::exception& failure) {
        error += "; the previous artifact is unusable too (" + std::string(failure.what()) + ")";
        return nullptr;
    }
}

bool BlocklistFilter::loadV4Artifact() {
    std::string error;
    auto engine = openV4Engine(error);
    if (!engine) {
        log()->warning("⚠️ [BLOCKLIST] V4 selected but unavailable (" + error + ") — falling back to V3");
        return false;
    }
    std::unique_lock lock(lock_);
    installV4Engine(std::move(engine));
    return true;
}

// The caller holds lock_ exclusively and passes an engine that is not null. The legacy tables and
// the cache are emptied under that same lock, so a check cannot mix two formats.
void BlocklistFilter::installV4Engine(std::unique_ptr<V4Engine> engine) {
    v4Engine_ = std::move(engine);
    // The engine was opened before lock_ was taken, and the enabled categories may have changed
    // since, so the keys are read again.
    v4Engine_->setEnabledKeys(config_->readConfig().enabledCategoryKeys);
    isLoaded_ = true;
    lastLoadTime_ = std::chrono::system_clock::now();
    const auto& header = v4Engine_->artifact().reader().header();
    // The first count is widened so that the sum is formed in 64 bits.
    int64_t domains = int64_t{header.exactDomainCount} + header.wildcardDomainCount;
    setArtifactInfo({4, "V4 " + std::to_string(domains) + " domains"});
    clearLegacyTables();
    clearCache();
    log()->info("✅ [BLOCKLIST] Loaded (mmap, V4): " + std::to_string(domains) + " domains, " +
                std::to_string(header.categoryCount) + " categories");
}

// Needs lock_ held exclusively. The legacy tables are left alone: with isLoaded_ false, evaluate
// returns before it reaches them, while the user's own lists, tested earlier, still hold.
void BlocklistFilter::markBlocklistMissing() {
    isLoaded_ = false;
    v4Engine_.reset();
    clearCache();
    setArtifactInfo({3, std::nullopt});
}

// buildStatistics reads wildcardTrie_ and mappedLookup_ whatever the format, so leaving them set
// beside a V4 engine would report the wrong one.
void BlocklistFilter::clearLegacyTables() {
    mappedLookup_.reset();
    v3Header_.reset();
    exactDomains_.clear();
    exactDomainCategories_.clear();
    wildcardSuffixes_.clear();
    wildcardCategories_.clear();
    categoryIndex_.clear();
    wildcardTrie_.reset();
}

// Needs lock_ held exclusively. The V4 engine is dropped first, because evaluate prefers it and
// would pass over the legacy list. Load errors are caught and logged here, so the caller has to
// test isLoaded_.
void BlocklistFilter::loadLegacyBlocklist(const std::filesystem::path& path) {
    v4Engine_.reset();
    setArtifactInfo({3, std::nullopt});
    try {
        std::shared_ptr<format::MappedRegion> region;
        reportWritableByOthers(path);
        try {
            region = std::make_shared<format::MappedRegion>(path.string(), format::MappedRegion::Advice::random);
        } catch (const format::MappedRegion::RegionError& error) {
            // An empty file has nothing to map; the reader reports it as too short.
            if (error.kind() != format::MappedRegion::RegionError::Kind::emptyFile) throw;
        }
        std::span<const uint8_t> bytes = region ? region->buffer() : std::span<const uint8_t>();
        loadBinary(bytes, region);
        isLoaded_ = true;
        lastLoadTime_ = std::chrono::system_clock::now();
        // loadV3 sets this header and loadV1V2 resets it, so it tells which of the two has just
        // run.
        if (v3Header_) {
            log()->info("✅ [BLOCKLIST] Loaded (mmap, V3): " + std::to_string(v3Header_->exactDomainCount) + " exact, " +
                        std::to_string(v3Header_->wildcardDomainCount) + " wildcard domains");
        } else {
            log()->info("✅ [BLOCKLIST] Loaded (mmap): " + std::to_string(exactDomains_.size()) + " exact, " +
                        std::to_string(wildcardSuffixes_.size()) + " wildcard domains");
        }
    } catch (const std::exception& error) {
        log()->error(std::string("❌ [BLOCKLIST] Failed to load: ") + error.what());
        isLoaded_ = false;
        // Verdicts of the former list must not outlive it; on success loadBinary has already
        // cleared the cache.
        clearCache();
    }
}

// The version sits in bytes 4 to 7, hence the minimum of 8. Any number other than 3 goes to
// loadV1V2, where BlocklistBinaryReader::parse has to judge it. owner goes only to version 3,
// which is searched in place; the others are copied into tables and need the bytes no longer than
// this call.
void BlocklistFilter::loadBinary(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner) {
    if (bytes.size() < 8) throw BlocklistError::invalidFormat("Data too short");
    uint32_t version = format::readU32(bytes.data() + 4);
    if (version == 3) {
        loadV3(bytes, std::move(owner));
    } else {
        loadV1V2(bytes);
    }
    clearCache();
}

void BlocklistFilter::loadV3(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner) {
    // Built before a member is touched, so if it throws the tables stay as they were. It receives
    // owner along with the bytes, since the span alone would dangle once loadLegacyBlocklist lets
    // go of the mapping.
    auto lookup = std::make_shared<const MappedTrieLookup>(bytes, std::move(owner));
    mappedLookup_ = lookup;
    v3Header_ = lookup->header();
    exactDomains_.clear();
    exactDomainCategories_.clear();
    wildcardSuffixes_.clear();
    wildcardCategories_.clear();
    wildcardTrie_.reset();
    log()->info("📊 [BLOCKLIST] Loaded V3: " + std::to_string(v3Header_->exactDomainCount) + " exact, " +
                std::to_string(v3Header_->wildcardDomainCount) + " wildcard domains (zero-copy trie)");
}

void BlocklistFilter::loadV1V2(std::span<const uint8_t> bytes) {
    // Dropped because legacyDecision would otherwise prefer the mapped file to the new tables.
    mappedLookup_.reset();
    v3Header_.reset();
    auto parsed = BlocklistBinaryReader::parse(bytes);

    // Bitmaps are kept in the fixed legacy numbering: each entry's categories
    // (named through the file's own table) are turned into their fixed bits.
    // A file without a category table lists its names in every category.
    const bool uncategorised = parsed.categoryIndex.empty();
    // The new tables are built in locals and moved into the members at the end, so a throw on the
    // way does not leave old and new entries mixed.
    auto trie = std::make_unique<WildcardTrie>();
    NameMap<uint32_t> wildcardCategories;
    NameSet wildcardSuffixes;
    wildcardCategories.reserve(parsed.wildcardSuffixes.size());
    wildcardSuffixes.reserve(parsed.wildcardSuffixes.size());
    for (const auto& [suffix, set] : parsed.wildcardSuffixes) {
        uint32_t bitmap = uncategorised ? 0xFFFFFFFFu : legacyBitmap(set);
        wildcardCategories.emplace(suffix, bitmap);
        wildcardSuffixes.insert(suffix);
        trie->insert(suffix, bitmap);
    }
    NameMap<uint32_t> exactCategories;
    NameSet exactDomains;
    exactDomains.reserve(parsed.exactDomains.size());
    for (const auto& [name, set] : parsed.exactDomains) {
        exactDomains.insert(name);
        // An uncategorised file stores no bitmap here, and legacyDecision reads that gap as all
        // bits. A set without numbered categories is stored as 0 instead, which allows the name: a
        // missing bitmap and a bitmap of 0 mean opposite things.
        if (!uncategorised) exactCategories.emplace(name, legacyBitmap(set));
    }
    log()->info("📊 [BLOCKLIST] Loaded V1/V2: " + std::to_string(parsed.exactDomains.size()) + " exact, " +
                std::to_string(parsed.wildcardSuffixes.size()) + " wildcard domains, " +
                std::to_string(parsed.categoryIndex.size()) + " categories");
    exactDomains_ = std::move(exactDomains);
    exactDomainCategories_ = std::move(exactCategories);
    wildcardSuffixes_ = std::move(wildcardSuffixes);
    wildcardCategories_ = std::move(wildcardCategories);
    wildcardTrie_ = std::move(trie);
    categoryIndex_ = std::move(parsed.categoryIndex);
}

// Only queues the work, so the lists in force change some time after this returns. The path is
// worked out now and copied into the task.
void BlocklistFilter::loadUserOverrides() {
    auto path = shared::DaemonConfigFile::path(supportDir_);
    loaderQueue_->async([this, path] { loadUserOverrides(path); });
}

// Files are read before lock_ is taken, so checks wait only for the swap. The cases after it are
// tried in order: third copy, missing file, unusable file, usable file. The first three return
// early.
void BlocklistFilter::loadUserOverrides(const std::filesystem::path& path) {
    // A damaged file gives way to the daemon's last good copy beside it.
    shared::DaemonConfigFile record = shared::DaemonConfigFile::readFile(path);
    using Problem = shared::DaemonConfigFile::Problem;
    for (const auto& warning : record.warnings) log()->error(warning);
    for (const auto& problem : record.problems) {
        switch (problem.kind) {
            case Problem::Kind::unreadable: log()->error("Failed to read daemon config: " + problem.description()); break;
            case Problem::Kind::notJson: log()->error("Failed to parse daemon config: " + problem.description()); break;
            case Problem::Kind::notObject:
                log()->warning("Daemon config is not a valid JSON object: " + problem.path.filename().string());
                break;
            case Problem::Kind::wrongType:
                log()->error("Daemon config has a value of the wrong type: " + problem.description());
                break;
        }
    }
    // Neither the file nor its copy: the daemon takes the lists from the
    // third copy its parental lock keeps (a list it lacks is empty), and so
    // does the filter.
    std::optional<shared::ParentalLockRecord::State> third;
    if (record.source == shared::DaemonConfigFile::Source::none) {
        const shared::ParentalLockRecord lockRecord(path.parent_path());
        std::string problem;
        third = lockRecord.load(problem);
        if (!problem.empty()) log()->error("Failed to read " + lockRecord.path().string() + ": " + problem);
        // A third copy with neither list says nothing about them; without this reset the branch
        // below would empty both.
        if (third && !third->userAllowlist && !third->userBlocklist) third.reset();
        if (third) log()->warning("Using the user lists of the daemon's third copy " + lockRecord.path().string());
    }
    std::unique_lock lock(lock_);
    if (third) {
        allowlist_ = normalizedSet(third->userAllowlist.value_or(std::vector<std::string>{}));
        userBlocklist_ = normalizedSet(third->userBlocklist.value_or(std::vector<std::string>{}));
        clearCache();
        log()->info("USERLIST", "User overrides loaded - domain cache cleared for immediate effect");
        return;
    }
    if (record.missing) {
        // Only a file that does not exist (nor its copy, nor the lists' third
        // copy) empties the lists.
        bool changed = !allowlist_.empty() || !userBlocklist_.empty();
        allowlist_.clear();
        userBlocklist_.clear();
        if (changed) clearCache();
        log()->debug("No daemon config found at " + path.string() + ", using empty user lists");
        return;
    }
    // The file is there but unusable, so the lists in force stay: damage is not taken as a wish to
    // empty them.
    if (record.source == shared::DaemonConfigFile::Source::none) {
        log()->error("No usable daemon config at " + path.string() + " - keeping user lists");
        return;
    }
    if (record.source == shared::DaemonConfigFile::Source::backup) {
        log()->warning("Using the daemon's last good copy " + record.sourcePath.string());
    }
    // Each list is replaced only when the file yields it; otherwise the one in force stays. The
    // logged count is of raw entries, before blanks and duplicates are dropped.
    if (auto entries = record.strings(shared::DaemonConfig::Key::userAllowlist)) {
        allowlist_ = normalizedSet(*entries);
        log()->debug("Loaded " + std::to_string(entries->size()) + " allowlist entries from daemon config");
    }
    if (auto entries = record.strings(shared::DaemonConfig::Key::userBlocklist)) {
        userBlocklist_ = normalizedSet(*entries);
        log()->debug("Loaded " + std::to_string(entries->size()) + " user blocklist entries from daemon config");
    }
    clearCache();
    log()->info("USERLIST", "User overrides loaded - domain cache cleared for immediate effect");
}

// Settles which catalogue applies, works out the active entries from the user's choices, then
// swaps them in. The files are read without lock_, so checks go on with the old entries meanwhile.
void BlocklistFilter::loadExceptions() {
    auto catalogPath = supportDir_ / "exceptions.json";
    std::optional<shared::ExceptionCatalog> catalog;
    std::string modeWarning;
    try {
        // An empty result means that none is installed; it replaces installedCatalog_ and brings
        // the seed back. A throw means an unusable one and leaves installedCatalog_ alone. The two
        // cases must stay apart.
        catalog = shared::ExceptionCatalog::load(catalogPath, &modeWarning);
        if (!catalog) log()->info("EXCEPTIONS", "No exception catalog installed — using the compiled-in seed");
        std::unique_lock lock(lock_);
        installedCatalog_ = catalog;
    } catch (const std::exception& error) {
        // The catalogue in force stays until a usable one is installed.
        std::shared_lock lock(lock_);
        catalog = installedCatalog_;
        log()->error("EXCEPTIONS", std::string("Installed exception catalog rejected (") + error.what() + ") — " +
                                       (catalog ? "keeping the catalog in force" : "using the compiled-in seed"));
    }
    // Placed after the try block so that the warning is logged whether load returned or threw.
    if (!modeWarning.empty()) log()->error(modeWarning);
    if (!catalog) catalog = shared::ExceptionCatalog::builtInSeed();

    std::set<std::string> optedOut;
    std::set<std::string> optedIn;
    // Without a usable file or copy: no opt-ins and no opt-outs.
    shared::DaemonConfigFile record = shared::DaemonConfigFile::read(supportDir_);
    for (const auto& warning : record.warnings) log()->error(warning);
    if (auto list = record.strings(shared::DaemonConfig::Key::exceptionBundlesOptedOut)) {
        optedOut.insert(list->begin(), list->end());
    }
    if (auto list = record.strings(shared::DaemonConfig::Key::exceptionBundlesOptedIn)) {
        optedIn.insert(list->begin(), list->end());
    }
    auto active = ExceptionRules::activeDomains(*catalog, optedOut, optedIn);
    NameSet entries(active.begin(), active.end());
    // Taken before the move below, after which the size of entries is unspecified.
    size_t entryCount = entries.size();
    {
        std::unique_lock lock(lock_);
        exceptionEntries_ = std::move(entries);
        clearCache();
    }
    log()->info("EXCEPTIONS", "Exceptions loaded: " + std::to_string(entryCount) + " entries from " +
                                  std::to_string(catalog->bundles.size()) + " bundles");
}

// The config is re-read before lock_ is taken. The lists are not touched, so switching filtering
// back on needs no reload of them.
void BlocklistFilter::loadFilteringState() {
    bool enabled = config_->reload().filteringEnabled;
    std::unique_lock lock(lock_);
    bool changed = isEnabled_ != enabled;
    isEnabled_ = enabled;
    // Verdicts cached under the old switch no longer hold.
    if (changed) clearCache();
    log()->info(std::string("[FILTER] Filtering state loaded from config: ") + (enabled ? "ENABLED" : "DISABLED"));
}

// Applies the same values as reloadCategories, and also logs where the config lies and what it
// enables. The reload comes first so that the categories are those of the current config.
void BlocklistFilter::loadEnabledCategories() {
    config_->reload();
    auto configPath = config_->configURL();
    log()->info(std::string("[CATEGORIES] Config file exists: ") + boolText(fileExists(configPath)) + " at " +
                configPath.string());
    auto cats = config_->enabledCategories();
    std::string list = "[";
    for (auto c : cats) {
        // The text starts as "[", so a length above 1 means an entry is already there and a comma
        // is due, as in ["a", "b"].
        if (list.size() > 1) list += ", ";
        list += "\"" + std::string(c.rawValue()) + "\"";
    }
    list += "]";
    log()->info("[CATEGORIES] Enabled categories: " + list);
    auto bitmap = legacyBitmap(cats);
    auto suffixes = runtimeOnlySuffixes(cats);
    std::unique_lock lock(lock_);
    applyCategories(bitmap, std::move(suffixes));
}

// The bitmap and the suffixes come from one category set and are worked out before lock_ is taken,
// so checks wait only while both are put in place together.
void BlocklistFilter::reloadCategories() {
    config_->reload();
    auto cats = config_->enabledCategories();
    auto bitmap = legacyBitmap(cats);
    auto suffixes = runtimeOnlySuffixes(cats);
    std::unique_lock lock(lock_);
    applyCategories(bitmap, std::move(suffixes));
}

// The caller holds lock_ exclusively and has reloaded the config. The bitmap and the suffixes
// serve the legacy formats; the V4 engine filters by category keys and has to be told separately,
// or it would go on with the old ones.
void BlocklistFilter::applyCategories(uint32_t bitmap, std::vector<RuntimeSuffix> suffixes) {
    uint32_t old = enabledCategoriesBitmap_;
    enabledCategoriesBitmap_ = bitmap;
    enabledRuntimeSuffixes_ = std::move(suffixes);
    if (v4Engine_) v4Engine_->setEnabledKeys(config_->readConfig().enabledCategoryKeys);
    clearCache();
    log()->info("[CATEGORIES] Applied: 0x" + hex8(old) + " -> 0x" + hex8(bitmap) +
                ", runtime-only suffixes: " + std::to_string(enabledRuntimeSuffixes_.size()));
}

// MARK: - Availability watcher

void BlocklistFilter::startAvailabilityWatcher(std::function<void()> onAvailable) {
    // Runs on watcherQueue_, which the timer is bound to as well, so these tests and the start are
    // kept in order with its calls. A second start while one watcher runs does nothing, and its
    // onAvailable is dropped.
    watcherQueue_->sync([&] {
        if (isLoaded_) {
            log()->info("⏭️ [BLOCKLIST] Already loaded, skipping watcher");
            return;
        }
        if (watcherRunning_) {
            log()->info("⏭️ [BLOCKLIST] Watcher already running");
            return;
        }
        // Either format's list ends the wait; loadBlocklist prefers the selected one.
        std::vector<std::filesystem::path> paths = {supportDir_ / "blocklist-v4.bin", supportDir_ / "blocklist.bin"};
        // Both may be left over from an earlier watcher: an old count would shorten the new wait,
        // and a flag still true would make checkAvailability return at once.
        attemptCounter_.reset();
        isWatcherCancelled_ = false;
        log()->info("👀 [BLOCKLIST] Starting availability watcher (checking every " +
                    decimalText(options_.retryIntervalSeconds) + "s)");
        auto interval = std::chrono::duration_cast<platform::SteadyTimer::Duration>(
            std::chrono::duration<double>(options_.retryIntervalSeconds));
        retryTimer_->scheduleRepeating(interval, interval, [this, paths, onAvailable = std::move(onAvailable)] {
            checkAvailability(paths, onAvailable);
        });
        watcherRunning_ = true;
    });
}

void BlocklistFilter::stopWatcher() {
    // Set before the queue is entered, so a timer call already waiting there returns at its first
    // test. The flag stays true until the next start.
    isWatcherCancelled_ = true;
    watcherQueue_->sync([&] {
        if (!watcherRunning_) return;
        retryTimer_->cancel();
        watcherRunning_ = false;
        log()->info("🛑 [BLOCKLIST] Watcher stopped");
    });
}

// One try, called by the timer. An attempt counts even when no file is there, and the limit is
// tested at the end, so the last permitted attempt still looks for a file and can succeed.
void BlocklistFilter::checkAvailability(const std::vector<std::filesystem::path>& paths,
                                        const std::function<void()>& onAvailable) {
    if (isWatcherCancelled_) return;
    if (isLoaded_) {
        log()->info("✅ [BLOCKLIST] Already loaded by another path");
        stopWatcher();
        return;
    }
    int64_t attempt = attemptCounter_.increment();
    log()->info("👀 [BLOCKLIST] Retry attempt " + std::to_string(attempt) + "/" +
                std::to_string(options_.maxRetryAttempts));
    for (const auto& path : paths) {
        if (!fileExists(path)) continue;
        log()->info("📂 [BLOCKLIST] File found, attempting to load...");
        // loadBlocklist picks the format itself, so the path found says only that a try is
        // worthwhile. The break below keeps it to one load per attempt when both files exist.
        loadBlocklist();
        loadUserOverrides();
        loadEnabledCategories();
        if (isLoaded_) {
            log()->info("✅ [BLOCKLIST] Loaded after " + std::to_string(attempt) + " retry attempt(s)");
            stopWatcher();
            if (onAvailable) onAvailable();
            return;
        }
        break;
    }
    if (attempt >= options_.maxRetryAttempts) {
        // Adding 0.5 before the cut rounds to the nearest second: 5 attempts at 0.5 s give 2.5 +
        // 0.5 = 3.
        auto seconds = static_cast<int64_t>(static_cast<double>(attempt) * options_.retryIntervalSeconds + 0.5);
        log()->warning("⚠️ [BLOCKLIST] Gave up waiting after " + std::to_string(attempt) + " attempts (" +
                       std::to_string(seconds) + " seconds)");
        stopWatcher();
    }
}

// MARK: - Statistics

FilterStatistics BlocklistFilter::getStatistics() {
    // Shared is enough, as buildStatistics only reads; it takes no lock_ of its own and relies on
    // this one.
    std::shared_lock lock(lock_);
    return buildStatistics();
}

// The counts follow the order evaluate uses: V4 engine, version 3 header, then the tables. The
// cache figures can move on even while lock_ is held, because cache hits do not take it.
FilterStatistics BlocklistFilter::buildStatistics() const {
    auto cache = domainCache_.statistics();
    FilterStatistics s;
    if (v4Engine_) {
        const auto& header = v4Engine_->artifact().reader().header();
        s.exactDomainCount = header.exactDomainCount;
        s.wildcardSuffixCount = header.wildcardDomainCount;
        s.categoryCount = header.categoryCount;
    } else if (v3Header_) {
        s.exactDomainCount = v3Header_->exactDomainCount;
        s.wildcardSuffixCount = v3Header_->wildcardDomainCount;
        s.categoryCount = v3Header_->categoryCount;
    } else {
        s.exactDomainCount = static_cast<int64_t>(exactDomains_.size());
        s.wildcardSuffixCount = static_cast<int64_t>(wildcardSuffixes_.size());
        s.categoryCount = static_cast<int64_t>(categoryIndex_.size());
    }
    s.systemWhitelistCount = static_cast<int64_t>(shared::SystemWhitelist::domains().size());
    s.allowlistCount = static_cast<int64_t>(allowlist_.size());
    s.userBlocklistCount = static_cast<int64_t>(userBlocklist_.size());
    s.isEnabled = isEnabled_;
    s.isLoaded = isLoaded_;
    s.lastLoadTime = lastLoadTime_;
    s.cacheSize = cache.size;
    s.cacheHitRate = cache.hitRate;
    // Zero with versions 3 and 4, whose loading drops the in-memory trie.
    s.trieNodeCount = wildcardTrie_ ? wildcardTrie_->count() : 0;
    s.isV3Format = mappedLookup_ != nullptr;
    return s;
}

}  // namespace ferrow::filter
