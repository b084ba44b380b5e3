// The domain filter against a real support directory: config.json,
// daemon-config.json, exceptions.json and a compiled artifact or a legacy
// blocklist.bin.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FilterFixtures.h"
#include "filter/BlocklistFilter.h"
#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"
#include "shared/DaemonConfig.h"
#include "shared/ExceptionCatalog.h"
#include "shared/FilterLogger.h"
#include "shared/SharedConfig.h"
#include "support/TempDir.h"
#include "support/FileContents.h"

using namespace ferrow;
using filter::BlocklistFilter;
using filter::fixtures::ArtifactBuilder;
using filter::fixtures::CaptureFilterLogger;
using filter::fixtures::LegacyWriter;
using shared::BlockCheckResult;
using shared::BlockResult;

namespace {

// Builds a verdict with an empty category set and no name. Despite its name it also serves for
// blockedByUser, because a block from the user's list carries neither categories nor a name.
BlockCheckResult allowedAs(BlockResult r) { return {r, {}, std::nullopt}; }
// The name is the normalised query, not the list entry that matched: x.evil.test is blocked
// through the wildcard evil.test, yet the verdict must carry x.evil.test.
BlockCheckResult blockedBy(std::set<std::string> cats, std::string name) {
    return {BlockResult::blockedByList, std::move(cats), std::move(name)};
}

using ferrow::test::writeText;

// One temporary support directory with the config object that its filters share. A test changes
// the files through the write methods and then calls the matching load method on the filter, so it
// decides when a change takes effect.
class SupportDir {
public:
    // The initialiser of config uses both dir and sink, so the order in which the fields are
    // declared matters more than the order written here.
    SupportDir()
        : sink(std::make_shared<platform::CaptureLogSink>()),
          config(std::make_shared<shared::SharedConfig>(dir.path(), platform::Logger("test", "config", {sink}))) {}

    // Starts from a fresh Config, so a second call replaces the enabled set instead of adding to
    // it: after {"adsTrackersPro"}, a call with {"gambling"} leaves gambling alone enabled.
    void writeConfig(std::set<std::string> categories, bool filtering = true, int64_t format = 4) {
        shared::SharedConfig::Config c;
        c.configVersion = 2;  // past the read migration, which selects format 4
        c.filteringEnabled = filtering;
        c.enabledCategoryKeys = std::move(categories);
        c.blocklistFormatVersion = format;
        config->writeConfig(c);
    }

    // Encodes a new record on each call, so lists from an earlier call are not carried over. The
    // opt-in and opt-out lists stay unset unless given, which is different from passing an empty
    // list.
    void writeDaemonConfig(std::vector<std::string> allow, std::vector<std::string> block,
                           std::optional<std::vector<std::string>> optedIn = std::nullopt,
                           std::optional<std::vector<std::string>> optedOut = std::nullopt) {
        shared::DaemonConfig d;
        d.userAllowlist = std::move(allow);
        d.userBlocklist = std::move(block);
        d.exceptionBundlesOptedIn = std::move(optedIn);
        d.exceptionBundlesOptedOut = std::move(optedOut);
        writeText(dir / "daemon-config.json", d.encode());
    }

    // Runs every load step, so the filter comes back ready to answer. A file that was not written
    // beforehand counts as missing, and tests use that for fallbacks and empty lists. The overload
    // of loadUserOverrides that takes a path has applied the lists by the time it returns; the one
    // without arguments has not.
    std::unique_ptr<BlocklistFilter> loadedFilter(BlocklistFilter::Options options = {}) {
        auto filter = std::make_unique<BlocklistFilter>(dir.path(), config, options);
        filter->loadFilteringState();
        filter->loadBlocklist();
        filter->loadUserOverrides(dir / "daemon-config.json");
        filter->loadExceptions();
        filter->loadEnabledCategories();
        return filter;
    }

    // Must stay ahead of config: members are built in declaration order, and config is built from
    // this path. Destruction runs backwards, so the directory object outlives the config.
    test::TempDir dir;
    std::shared_ptr<platform::CaptureLogSink> sink;
    std::shared_ptr<shared::SharedConfig> config;
};

// Entries overlap on purpose. metrics.partner.com has its own exact entry and also falls under the
// wildcard partner.com, and userblocked.net and allowed.example are names that tests put in the
// user's lists too, which shows which source wins.
ArtifactBuilder sampleArtifact() {
    ArtifactBuilder b;
    b.keys = {"adsTrackersPro", "popUpAds", "malwarePhishing", "appleTracker", "gambling", "facebook"};
    b.exact = {{"ads.example.com", {"adsTrackersPro"}},
               {"mixed.cdn.partner.com", {"adsTrackersPro", "malwarePhishing"}},
               {"metrics.partner.com", {"adsTrackersPro"}},
               {"telemetry.apple.com", {"appleTracker"}},
               {"ads.icloud.com", {"adsTrackersPro"}},
               {"userblocked.net", {"adsTrackersPro"}},
               {"allowed.example", {"malwarePhishing"}},
               {"casino.test", {"gambling"}},
               {"popup.example.net", {"popUpAds"}}};
    b.wildcard = {{"partner.com", {"adsTrackersPro", "popUpAds"}},
                  {"shady.partner.com", {"adsTrackersPro", "malwarePhishing"}},
                  {"evil.test", {"malwarePhishing"}},
                  {"facebook.com", {"facebook"}}};
    return b;
}

// Bundles: "partner" in force by default, "optout" opted out, "optin" off by
// default and opted in.
void writeExceptions(const SupportDir& s) {
    shared::ExceptionCatalog catalog;
    auto bundle = [](std::string id, bool byDefault, std::vector<std::string> domains) {
        shared::ExceptionBundle b;
        b.id = std::move(id);
        // Copied from b.id because the parameter id has already been moved from.
        b.title = b.id;
        b.defaultEnabled = byDefault;
        b.domains = std::move(domains);
        return b;
    };
    // The domains are chosen against sampleArtifact: partner.com and shady.partner.com equal its
    // wildcard entries, while ads.example.com and popup.example.net equal exact entries.
    catalog.bundles = {bundle("partner", true, {"partner.com", "shady.partner.com"}),
                       bundle("optout", true, {"ads.example.com"}),
                       bundle("optin", false, {"popup.example.net"})};
    writeText(s.dir / "exceptions.json", catalog.encode());
}

// Captures the filter's log lines, since several tests can tell apart two paths with the same
// verdict only by what was logged.
class BlocklistFilterTest : public ::testing::Test {
protected:
    // The logger is process-wide state, so it is installed before the test body creates a filter;
    // otherwise the lines of the first loads would be lost.
    void SetUp() override {
        logger = std::make_shared<CaptureFilterLogger>();
        shared::FilterLogger::setShared(logger);
    }
    // Runs after the locals of the test body are destroyed, so the filters are gone before the
    // shared logger is cleared.
    void TearDown() override { shared::FilterLogger::setShared(nullptr); }

    std::shared_ptr<CaptureFilterLogger> logger;
};

}  // namespace

// Two filters run side by side, one on a V4 artifact and one on a legacy list, so one table of
// names can pin the precedence of the rules for both formats.
TEST_F(BlocklistFilterTest, DecisionOrder) {
    // V4 artifact in force.
    SupportDir v4;
    v4.writeConfig({"adsTrackersPro", "popUpAds", "malwarePhishing", "appleTracker", "facebook"});
    // The odd spelling is deliberate: surrounding spaces, capitals and a trailing dot must vanish
    // on loading, so " Allowed.Example " matches allowed.example and "Parent.org." covers
    // deep.sub.parent.org.
    v4.writeDaemonConfig({" Allowed.Example ", "Parent.org.", "mixed.cdn.partner.com"},
                         {"userblocked.net", "mixed.cdn.partner.com", "Upper.Blocked.NET"}, std::vector<std::string>{"optin"},
                         std::vector<std::string>{"optout"});
    writeExceptions(v4);
    sampleArtifact().write(v4.dir.file("blocklist-v4.bin"));
    auto v4Filter = v4.loadedFilter();

    // A legacy list (version 2) in force: no V4 artifact, format 3 selected.
    SupportDir legacy;
    // gambling is left out of the enabled set, so legacy-casino.com is listed but must still be
    // allowed.
    legacy.writeConfig({"adsTrackersPro", "malwarePhishing", "appleTracker", "facebook"}, true, 3);
    legacy.writeDaemonConfig({}, {});
    // The file numbers its categories in its own order.
    auto v2 = LegacyWriter::v2({{0, "malwarePhishing"}, {1, "adsTrackersPro"}, {2, "appleTracker"}, {3, "gambling"}},
                               {{"legacy-ads.com", 2u}, {"legacy-malware.com", 1u}, {"legacy-casino.com", 8u},
                                {"telemetry.apple.com", 4u}, {"ads.icloud.com", 2u}},
                               {{"legacy-zone.net", 2u}, {"facebook.com", 8u}});
    legacy.dir.write("blocklist.bin", v2);
    auto legacyFilter = legacy.loadedFilter();

    // The filter pointer does not own; both filters are locals declared earlier and outlive the
    // table.
    struct Row {
        BlocklistFilter* filter;
        const char* name;
        BlockCheckResult expected;
    };
    // Worked example for the exception rows: metrics.partner.com collects adsTrackersPro from its
    // exact entry and popUpAds from the wildcard partner.com, and keeps both because the exact
    // entry is more specific than the exception partner.com. cdn.partner.com matches only the
    // wildcard, which is as specific as the exception, so both advertising categories drop out and
    // nothing is left to block it. x.shady.partner.com loses adsTrackersPro the same way but keeps
    // malwarePhishing.
    const Row rows[] = {
        // User allow list: the name and its parents, entries normalised when loaded.
        {v4Filter.get(), "allowed.example", allowedAs(BlockResult::allowedByUser)},
        {v4Filter.get(), "deep.sub.parent.org", allowedAs(BlockResult::allowedByUser)},
        {v4Filter.get(), "mixed.cdn.partner.com", allowedAs(BlockResult::allowedByUser)},  // in both lists
        // User block list: exact names only.
        {v4Filter.get(), "userblocked.net", allowedAs(BlockResult::blockedByUser)},
        {v4Filter.get(), "upper.blocked.net.", allowedAs(BlockResult::blockedByUser)},
        {v4Filter.get(), "sub.userblocked.net", allowedAs(BlockResult::allowed)},
        // The maker's service domains: allowed unless an enabled tracker category lists them.
        {v4Filter.get(), "ads.icloud.com", allowedAs(BlockResult::allowedBySystem)},
        {v4Filter.get(), "www.apple.com", allowedAs(BlockResult::allowedBySystem)},
        {v4Filter.get(), "Telemetry.Apple.com.", blockedBy({"appleTracker"}, "telemetry.apple.com")},
        // Categories of the artifact.
        {v4Filter.get(), "ADS.example.com.", blockedBy({"adsTrackersPro"}, "ads.example.com")},
        {v4Filter.get(), "x.evil.test", blockedBy({"malwarePhishing"}, "x.evil.test")},
        // Exceptions: a rule more specific than the entry keeps every category...
        {v4Filter.get(), "metrics.partner.com", blockedBy({"adsTrackersPro", "popUpAds"}, "metrics.partner.com")},
        // ...one no more specific loses the advertising categories only.
        {v4Filter.get(), "cdn.partner.com", allowedAs(BlockResult::allowedByException)},
        {v4Filter.get(), "x.shady.partner.com", blockedBy({"malwarePhishing"}, "x.shady.partner.com")},
        {v4Filter.get(), "popup.example.net", allowedAs(BlockResult::allowedByException)},  // opted in
        {v4Filter.get(), "telemetry.apple.com.", blockedBy({"appleTracker"}, "telemetry.apple.com")},
        {v4Filter.get(), "casino.test", allowedAs(BlockResult::allowed)},  // category off
        {v4Filter.get(), "badevil.test", allowedAs(BlockResult::allowed)},
        {v4Filter.get(), "unlisted.org", allowedAs(BlockResult::allowed)},
        // Runtime-only suffixes do not apply while the artifact is loaded.
        {v4Filter.get(), "fbcdn.net", allowedAs(BlockResult::allowed)},
        // Runtime-only suffixes, then the legacy tables.
        {legacyFilter.get(), "www.fbcdn.net", blockedBy({"facebook"}, "www.fbcdn.net")},
        {legacyFilter.get(), "notfbcdn.net", allowedAs(BlockResult::allowed)},
        {legacyFilter.get(), "legacy-ads.com", blockedBy({"adsTrackersPro"}, "legacy-ads.com")},
        {legacyFilter.get(), "legacy-malware.com", blockedBy({"malwarePhishing"}, "legacy-malware.com")},
        {legacyFilter.get(), "legacy-casino.com", allowedAs(BlockResult::allowed)},
        {legacyFilter.get(), "a.legacy-zone.net", blockedBy({"adsTrackersPro"}, "a.legacy-zone.net")},
        {legacyFilter.get(), "badlegacy-zone.net", allowedAs(BlockResult::allowed)},
        {legacyFilter.get(), "telemetry.apple.com", blockedBy({"appleTracker"}, "telemetry.apple.com")},
        {legacyFilter.get(), "ads.icloud.com", allowedAs(BlockResult::allowedBySystem)},
    };
    // The second check must equal the first in full, categories and name included, so a cached
    // verdict may not lose any part.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.filter->checkDomain(row.name), row.expected);
        EXPECT_EQ(row.filter->checkDomain(row.name), row.expected);  // from the cache
    }
    // Three rows ask for this name, twice each, yet two lines are expected. Both V4 spellings
    // normalise to one cache key, so that filter logs once, and the legacy filter has its own
    // cache and logs once. A third line would mean a check missed the cache.
    EXPECT_EQ(logger->count("[WHITELIST-OVERRIDE] Blocking whitelisted domain telemetry.apple.com"), 2);
    EXPECT_EQ(v4Filter->artifactInfo().formatVersion, 4);
    // A legacy list leaves the artifact info at its default value, although the file itself is
    // version 2.
    EXPECT_EQ(legacyFilter->artifactInfo(), BlocklistFilter::LoadedArtifactInfo{});
}

// No list file is written, so loadBlocklist finds nothing to install. The user's lists must still
// be consulted, and before the branch that allows everything for want of a list.
TEST_F(BlocklistFilterTest, NothingLoadedKeepsTheUserListsAndAllowsTheRest) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    // ok.userblocked.net stands in both lists, so the allow list has to be asked first.
    s.writeDaemonConfig({"ok.userblocked.net"}, {"userblocked.net", "ok.userblocked.net"});
    BlocklistFilter filter(s.dir.path(), s.config);
    filter.loadFilteringState();
    filter.loadBlocklist();
    filter.loadUserOverrides(s.dir / "daemon-config.json");
    EXPECT_EQ(filter.checkDomain("userblocked.net"), (BlockCheckResult{BlockResult::blockedByUser, {}, std::nullopt}));
    EXPECT_EQ(filter.checkDomain("ok.userblocked.net"), allowedAs(BlockResult::allowedByUser));
    EXPECT_EQ(filter.checkDomain("www.facebook.com"), allowedAs(BlockResult::allowed));
    EXPECT_TRUE(logger->contains("🔍 [CHECK] Blocklist NOT LOADED - allowing www.facebook.com"));

    // The user block list counts both entries, including the one the allow list overrides. The
    // system whitelist count is above zero although no file supplied it, and the load time stays
    // unset because nothing was loaded.
    auto stats = filter.getStatistics();
    EXPECT_FALSE(stats.isLoaded);
    EXPECT_EQ(stats.systemWhitelistCount, 11);
    EXPECT_EQ(stats.exactDomainCount, 0);
    EXPECT_EQ(stats.userBlocklistCount, 2);
    EXPECT_FALSE(stats.lastLoadTime);
}

TEST_F(BlocklistFilterTest, SwitchingFilteringOffUnblocksCachedNamesAtOnce) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    s.writeDaemonConfig({}, {"userblocked.net"});
    sampleArtifact().write(s.dir.file("blocklist-v4.bin"));
    auto filter = s.loadedFilter();
    // These two checks do more than confirm the setup: they put both blocked verdicts in the
    // cache, which the switch must then overrule.
    ASSERT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::blockedByList);
    ASSERT_EQ(filter->checkDomain("userblocked.net").outcome, BlockResult::blockedByUser);

    s.writeConfig({"adsTrackersPro"}, false);
    // No other load follows, so this call alone must make the change visible. It covers the user's
    // own block list as well as the artifact.
    filter->loadFilteringState();
    EXPECT_EQ(filter->checkDomain("ads.example.com"), allowedAs(BlockResult::allowed));
    EXPECT_EQ(filter->checkDomain("userblocked.net"), allowedAs(BlockResult::allowed));

    s.writeConfig({"adsTrackersPro"}, true);
    // Switching back on must restore blocking without loading the blocklist again, so the tables
    // have to survive while filtering is off.
    filter->loadFilteringState();
    EXPECT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::blockedByList);
}

TEST_F(BlocklistFilterTest, RewritingTheUserListsFlipsCachedVerdicts) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    // userblocked.net is also in the artifact under adsTrackersPro. Dropping it from the user list
    // therefore leaves it blocked, and the outcome moves from blockedByUser to blockedByList.
    s.writeDaemonConfig({}, {"userblocked.net"});
    sampleArtifact().write(s.dir.file("blocklist-v4.bin"));
    auto filter = s.loadedFilter();
    ASSERT_EQ(filter->checkDomain("userblocked.net").outcome, BlockResult::blockedByUser);
    ASSERT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::blockedByList);

    // The reload the host runs on userListsChanged reads the file later, on the loader queue.
    s.writeDaemonConfig({"ads.example.com"}, {});
    filter->loadUserOverrides();
    // The reload finishes at an unknown time, so the loop polls until the new verdict shows. The
    // limit of ten seconds turns a lost reload into a failed expectation below instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (filter->checkDomain("ads.example.com").outcome != BlockResult::allowedByUser &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(filter->checkDomain("ads.example.com"), allowedAs(BlockResult::allowedByUser));
    EXPECT_EQ(filter->checkDomain("userblocked.net").outcome, BlockResult::blockedByList);  // now the artifact's verdict
}

// Separates a file that is absent, which means no lists, from one that exists but cannot be used,
// which must not drop the user's choices.
TEST_F(BlocklistFilterTest, OnlyAMissingDaemonConfigEmptiesTheLists) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    s.writeDaemonConfig({"ads.example.com"}, {"userblocked.net"});
    sampleArtifact().write(s.dir.file("blocklist-v4.bin"));
    auto filter = s.loadedFilter();
    auto path = s.dir / "daemon-config.json";
    ASSERT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::allowedByUser);

    // Unreadable (a directory in its place), not JSON, not an object: the lists stay.
    std::filesystem::remove(path);
    // A directory at the path exists but cannot be read as a file, which gives a read failure
    // without depending on permissions.
    std::filesystem::create_directory(path);
    filter->loadUserOverrides(path);
    EXPECT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::allowedByUser);
    EXPECT_TRUE(logger->contains("Failed to read daemon config"));
    // The directory has to go before writeText can create a file with the same name.
    std::filesystem::remove(path);
    // The two texts fail at different stages: the first does not parse, the second parses but is
    // an array. Each has its own log line, checked after the loop.
    for (const char* text : {"{not json", "[1, 2]"}) {
        writeText(path, text);
        filter->loadUserOverrides(path);
        EXPECT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::allowedByUser) << text;
        EXPECT_EQ(filter->checkDomain("userblocked.net").outcome, BlockResult::blockedByUser) << text;
    }
    EXPECT_TRUE(logger->contains("Failed to parse daemon config: "));
    EXPECT_TRUE(logger->contains("Daemon config is not a valid JSON object"));

    // A record with only one list replaces only that list.
    writeText(path, R"({"userAllowlist": []})");
    filter->loadUserOverrides(path);
    EXPECT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::blockedByList);
    EXPECT_EQ(filter->checkDomain("userblocked.net").outcome, BlockResult::blockedByUser);

    // Gone: both lists empty, and the cached verdict with them.
    std::filesystem::remove(path);
    // userblocked.net stays blocked afterwards, but by the artifact's entry, so the outcome and
    // the count of zero together show that the user list is empty.
    filter->loadUserOverrides(path);
    EXPECT_EQ(filter->checkDomain("userblocked.net").outcome, BlockResult::blockedByList);
    EXPECT_EQ(filter->getStatistics().userBlocklistCount, 0);
}

TEST_F(BlocklistFilterTest, CategoryChangesApplyToCachedNames) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    sampleArtifact().write(s.dir.file("blocklist-v4.bin"));
    auto filter = s.loadedFilter();
    // Caches the allowed verdict while gambling is off; without this check the reload would have
    // no stale entry to overcome.
    ASSERT_EQ(filter->checkDomain("casino.test").outcome, BlockResult::allowed);
    s.writeConfig({"gambling"});
    // The enabled set is replaced as a whole: gambling starts to block and adsTrackersPro stops,
    // with no reload of the artifact.
    filter->loadEnabledCategories();
    EXPECT_EQ(filter->checkDomain("casino.test"), blockedBy({"gambling"}, "casino.test"));
    EXPECT_EQ(filter->checkDomain("ads.example.com").outcome, BlockResult::allowed);
    EXPECT_TRUE(logger->contains("[CATEGORIES] Enabled categories: [\"gambling\"]"));
}

// Checks race reloads that flip a name's verdict; once the last reload has
// returned, the verdict must be the last state's, whatever was cached.
TEST_F(BlocklistFilterTest, ReloadsRacingChecksLeaveNoStaleVerdict) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    s.writeDaemonConfig({}, {});
    sampleArtifact().write(s.dir.file("blocklist-v4.bin"));
    auto filter = s.loadedFilter();
    auto path = s.dir / "daemon-config.json";
    std::atomic<bool> running{true};
    std::vector<std::thread> checkers;
    // Three threads ask for one name without pause, so a check is likely to be under way whenever
    // a reload swaps the lists.
    for (int t = 0; t < 3; ++t) {
        checkers.emplace_back([&] {
            while (running) filter->checkDomain("ads.example.com");
        });
    }
    for (int i = 0; i < 100; ++i) {
        // Even rounds allow the name and odd rounds leave it to the artifact, so each reload flips
        // the verdict and a leftover from the round before is visible.
        bool allow = i % 2 == 0;
        s.writeDaemonConfig(allow ? std::vector<std::string>{"ads.example.com"} : std::vector<std::string>{}, {});
        filter->loadUserOverrides(path);
        auto expected = allow ? BlockResult::allowedByUser : BlockResult::blockedByList;
        // Let the checkers race the fresh state for a moment, then look.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // EXPECT rather than ASSERT: an ASSERT would return from the test with the threads still
        // joinable, and destroying them in that state ends the process.
        EXPECT_EQ(filter->checkDomain("ads.example.com").outcome, expected) << i;
    }
    // Has to come before the joins, since the checkers loop until the flag falls.
    running = false;
    for (auto& t : checkers) t.join();
}

// One filter goes through a damaged file, version 3, version 1 and no file at all. Each load must
// leave nothing of the list before it.
TEST_F(BlocklistFilterTest, LegacyLoadsAndFailures) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro", "malwarePhishing"}, true, 3);
    // Seven bytes are too few for a legacy list, so the load must report the short data and leave
    // the filter without a list.
    s.dir.write("blocklist.bin", {1, 2, 3, 4, 5, 6, 7});
    auto filter = s.loadedFilter();
    EXPECT_TRUE(logger->contains("❌ [BLOCKLIST] Failed to load: Invalid blocklist format: Data too short"));
    EXPECT_FALSE(filter->getStatistics().isLoaded);

    // Version 3, categories numbered by the file's own table.
    s.dir.write("blocklist.bin", LegacyWriter::v3({{0, "malwarePhishing"}, {1, "adsTrackersPro"}},
                                                  {{"v3-ads.com", 2u}, {"v3-malware.com", 1u}},
                                                  {{"v3zone.org", 2u}}));
    filter->loadBlocklist();
    EXPECT_EQ(filter->checkDomain("v3-ads.com"), blockedBy({"adsTrackersPro"}, "v3-ads.com"));
    EXPECT_EQ(filter->checkDomain("v3-malware.com"), blockedBy({"malwarePhishing"}, "v3-malware.com"));
    EXPECT_EQ(filter->checkDomain("www.v3zone.org"), blockedBy({"adsTrackersPro"}, "www.v3zone.org"));
    EXPECT_EQ(filter->checkDomain("notv3zone.org").outcome, BlockResult::allowed);
    auto v3Stats = filter->getStatistics();
    EXPECT_TRUE(v3Stats.isV3Format);
    EXPECT_EQ(v3Stats.exactDomainCount, 2);
    EXPECT_EQ(v3Stats.categoryCount, 2);
    EXPECT_TRUE(logger->contains("✅ [BLOCKLIST] Loaded (mmap, V3): 2 exact, 1 wildcard domains"));

    // Version 1 has no categories: its names count as listed in every category.
    s.dir.write("blocklist.bin", LegacyWriter::v1({"v1.com"}, {"v1zone.net"}));
    filter->loadBlocklist();
    // Every category is narrowed to the enabled ones, so the verdict names exactly the two that
    // writeConfig switched on.
    EXPECT_EQ(filter->checkDomain("v1.com"), blockedBy({"adsTrackersPro", "malwarePhishing"}, "v1.com"));
    EXPECT_EQ(filter->checkDomain("a.v1zone.net").outcome, BlockResult::blockedByList);
    // The version 3 tables were replaced, not merged, so a name found only there is allowed again.
    EXPECT_EQ(filter->checkDomain("v3-ads.com").outcome, BlockResult::allowed);
    auto v1Stats = filter->getStatistics();
    EXPECT_FALSE(v1Stats.isV3Format);
    // The single wildcard v1zone.net accounts for the one node.
    EXPECT_EQ(v1Stats.trieNodeCount, 1);

    // The file disappears: nothing is in force any more.
    std::filesystem::remove(s.dir / "blocklist.bin");
    // Loading with the file gone must drop the tables in memory; keeping the last good list would
    // leave v1.com blocked.
    filter->loadBlocklist();
    EXPECT_EQ(filter->checkDomain("v1.com").outcome, BlockResult::allowed);
    EXPECT_TRUE(logger->contains("⚠️ [BLOCKLIST] File not found at "));
}

// Starts on the legacy fallback and then moves the same filter to an artifact, to show that the
// statistics and artifact info follow whichever list is in force.
TEST_F(BlocklistFilterTest, FormatFourFallsBackAndStatisticsFollowTheArtifact) {
    SupportDir s;
    // Format 4 is selected by default here, while blocklist.bin is the one list present.
    s.writeConfig({"adsTrackersPro"});
    s.dir.write("blocklist.bin", LegacyWriter::v1({"v1.com"}, {}));
    auto filter = s.loadedFilter();
    EXPECT_TRUE(logger->contains("⚠️ [BLOCKLIST] V4 selected but unavailable ("));
    EXPECT_EQ(filter->artifactInfo().formatVersion, 3);
    EXPECT_EQ(filter->checkDomain("v1.com").outcome, BlockResult::blockedByList);

    auto builder = sampleArtifact();
    builder.write(s.dir.file("blocklist-v4.bin"));
    // The config did not change; the artifact's arrival alone is enough for this load to prefer it
    // over the fallback.
    filter->loadBlocklist();
    EXPECT_EQ(filter->checkDomain("v1.com").outcome, BlockResult::allowed);  // legacy tables dropped
    auto info = filter->artifactInfo();
    EXPECT_EQ(info.formatVersion, 4);
    // sampleArtifact has 9 exact and 4 wildcard entries, so the expected text is "V4 13 domains".
    // Taking the sizes from the builder keeps this right when entries are added.
    EXPECT_EQ(info.buildInfo, "V4 " + std::to_string(builder.exact.size() + builder.wildcard.size()) + " domains");
    auto stats = filter->getStatistics();
    EXPECT_EQ(stats.exactDomainCount, static_cast<int64_t>(builder.exact.size()));
    EXPECT_EQ(stats.wildcardSuffixCount, static_cast<int64_t>(builder.wildcard.size()));
    EXPECT_EQ(stats.categoryCount, static_cast<int64_t>(builder.keys.size()));
    EXPECT_FALSE(stats.isV3Format);
    // Trie nodes belong to the legacy tables, so the count must return to zero once these are
    // dropped.
    EXPECT_EQ(stats.trieNodeCount, 0);
    EXPECT_TRUE(stats.lastLoadTime);
}

// Whatever format is selected, a list that is installed stays in force
// together with the user's lists.
TEST_F(BlocklistFilterTest, SelectedFormatWithoutAListFallsBackToTheInstalledOne) {
    // One installation: the selected format, the files present, and the format and warning
    // expected from the load.
    struct Row {
        std::string name;
        int64_t format;
        // Unset means that no file is written, which differs from a damaged file: the two lead to
        // different warnings.
        std::optional<std::vector<uint8_t>> legacy;  // blocklist.bin
        bool v4;                                      // blocklist-v4.bin
        int64_t loadedFormat;
        // Matched as a part of the log, so a row may give only the beginning when the message goes
        // on with a reason, as the format 4 row does.
        std::string logLine;
    };
    const auto legacyList = LegacyWriter::v1({"v1.com"}, {});
    const std::vector<Row> rows = {
        {"format 3, only V4 installed", 3, std::nullopt, true, 4,
         "⚠️ [BLOCKLIST] Format 3 selected but blocklist.bin is missing — filtering with the installed V4 artifact"},
        {"format 3, damaged blocklist.bin", 3, std::vector<uint8_t>{1, 2, 3}, true, 4,
         "⚠️ [BLOCKLIST] Format 3 selected but blocklist.bin could not be loaded — filtering with the installed V4 "
         "artifact"},
        {"format 4, only blocklist.bin installed", 4, legacyList, false, 3,
         "⚠️ [BLOCKLIST] V4 selected but unavailable ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share the fixture's logger, so without clearing it a warning from an earlier
        // row could satisfy this one.
        logger->clear();
        SupportDir s;
        s.writeConfig({"adsTrackersPro"}, true, row.format);
        s.writeDaemonConfig({}, {"user-blocked.example"});
        if (row.legacy) s.dir.write("blocklist.bin", *row.legacy);
        if (row.v4) sampleArtifact().write(s.dir.file("blocklist-v4.bin"));
        auto filter = s.loadedFilter();
        EXPECT_TRUE(filter->getStatistics().isLoaded);
        EXPECT_EQ(filter->artifactInfo().formatVersion, row.loadedFormat);
        EXPECT_TRUE(logger->contains(row.logLine)) << row.logLine;
        // The name is listed only in the file expected to be in force, so a block proves which
        // list was loaded.
        const std::string listed = row.v4 ? "ads.example.com" : "v1.com";
        EXPECT_EQ(filter->checkDomain(listed).outcome, BlockResult::blockedByList);
        EXPECT_EQ(filter->checkDomain("user-blocked.example").outcome, BlockResult::blockedByUser);
        EXPECT_EQ(filter->checkDomain("unlisted.example").outcome, BlockResult::allowed);
    }
}

TEST_F(BlocklistFilterTest, WatcherWaitsForEitherFormat) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"}, true, 3);
    // The second option is the number of attempts and the third the seconds between them: 200
    // attempts at 0.02 s wait about 4 seconds for a file.
    BlocklistFilter filter(s.dir.path(), s.config, {5000, 200, 0.02});
    filter.loadFilteringState();
    filter.loadBlocklist();
    ASSERT_FALSE(filter.getStatistics().isLoaded);
    std::atomic<int> calls{0};
    filter.startAvailabilityWatcher([&] { ++calls; });
    // The artifact is written under another name and then renamed within the directory, so the
    // watcher sees either no file or a complete one and cannot load a half-written list.
    sampleArtifact().write(s.dir.file("blocklist-v4.bin.new"));
    std::filesystem::rename(s.dir / "blocklist-v4.bin.new", s.dir / "blocklist-v4.bin");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(filter.checkDomain("ads.example.com").outcome, BlockResult::blockedByList);
    // The callback holds a reference to calls, which is destroyed before filter. Stopping here
    // keeps a watcher that is still running from touching it.
    filter.stopWatcher();
}

TEST_F(BlocklistFilterTest, WatcherPicksUpAListCopiedInLater) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    // 40 attempts at 0.1 s give about 4 seconds, well beyond the pause before the file appears.
    BlocklistFilter filter(s.dir.path(), s.config, {5000, 40, 0.1});
    filter.loadFilteringState();
    filter.loadBlocklist();
    ASSERT_FALSE(filter.getStatistics().isLoaded);

    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    // The callback changes calls under the mutex that the waiting test holds when it tests its
    // predicate, so the wake-up cannot be missed.
    filter.startAvailabilityWatcher([&] {
        std::lock_guard lock(mutex);
        ++calls;
        cv.notify_all();
    });
    // A second start while one is running must be ignored; a second watcher could report the same
    // load twice.
    filter.startAvailabilityWatcher();
    EXPECT_TRUE(logger->contains("⏭️ [BLOCKLIST] Watcher already running"));
    EXPECT_TRUE(logger->contains("👀 [BLOCKLIST] Starting availability watcher (checking every 0.1s)"));

    // About three periods pass with nothing to load, so the watcher has to survive failed attempts
    // before it succeeds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto bytes = sampleArtifact().bytes();
    s.dir.write("blocklist-v4.bin.new", bytes);
    std::filesystem::rename(s.dir / "blocklist-v4.bin.new", s.dir / "blocklist-v4.bin");
    {
        std::unique_lock lock(mutex);
        // The predicate covers a callback that ran before the wait began, as well as spurious
        // wake-ups.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; }));
    }
    // Success must end the watcher: one that kept running would have about three more periods in
    // which to raise calls above 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));  // a few more periods
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(filter.checkDomain("ads.example.com").outcome, BlockResult::blockedByList);
    EXPECT_EQ(logger->count("🛑 [BLOCKLIST] Watcher stopped"), 1);
    EXPECT_TRUE(logger->contains("✅ [BLOCKLIST] Loaded after "));

    logger->clear();
    // With a list already in force the watcher is not started and the callback is not run, so
    // calls stays at 1. A caller cannot count on the callback in this case.
    filter.startAvailabilityWatcher([&] { ++calls; });
    EXPECT_TRUE(logger->contains("⏭️ [BLOCKLIST] Already loaded, skipping watcher"));
    EXPECT_EQ(calls, 1);
}

// Nothing is ever installed, so the callback must stay silent and the watcher must end by itself.
TEST_F(BlocklistFilterTest, WatcherGivesUpAfterItsAttempts) {
    SupportDir s;
    s.writeConfig({"adsTrackersPro"});
    // Three attempts at 0.05 s are over in about 0.15 seconds, far inside the polling limit below.
    BlocklistFilter filter(s.dir.path(), s.config, {5000, 3, 0.05});
    filter.startAvailabilityWatcher([] { ADD_FAILURE() << "nothing to load"; });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logger->contains("Gave up waiting") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(logger->contains("⚠️ [BLOCKLIST] Gave up waiting after 3 attempts ("));
    // Four further periods, enough for an attempt beyond the limit to show up in the count of
    // retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(logger->count("Retry attempt"), 3);
    // Giving up has already logged the stop, so stopping again must do nothing and the line still
    // appears once.
    filter.stopWatcher();  // nothing running: no second stop line
    EXPECT_EQ(logger->count("🛑 [BLOCKLIST] Watcher stopped"), 1);
}
