// The blocklists screen's model: sections as drawn (counts, order, kinds,
// indent), category switches, selector choices, sending through the apply
// controller, and the focus request.

#include <gtest/gtest.h>

#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/BlocklistsScreenModel.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/DomainCountText.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "format/V4Manifest.h"
#include "shared/BlocklistCategory.h"
#include "shared/BlocklistCategoryGroup.h"
#include "shared/DarwinNotificationCenter.h"
#include "support/BlocklistWorld.h"
#include "support/ProtectionFakes.h"

using namespace ferrow;
using app::BlocklistsScreenModel;
using app::CategoryApplyController;
using test::ScriptedDaemon;

namespace {

std::string joined(const QStringList& list) { return list.join(',').toStdString(); }
std::string joined(const std::set<std::string>& keys) {
    std::string text;
    for (const auto& k : keys) text += (text.empty() ? "" : ",") + k;
    return text;
}

struct ScreenWorld : test::BlocklistWorld {
    explicit ScreenWorld(std::set<std::string> enabled, int format = 3) {
        writeConfig([&](auto& c) {
            c.enabledCategoryKeys = enabled;
            c.blocklistFormatVersion = format;
        });
    }
    void start() {
        version = std::make_unique<app::InstalledBlocklistVersionModel>(*config, supportDir());
        CategoryApplyController::Services services;
        services.setEnabledCategories = [this](const QStringList& keys, auto done) {
            daemon.categorySets.push_back(keys);
            daemon.recordAck("setEnabledCategories", std::move(done));
        };
        services.updateCategoriesWithAuth = [this](const QStringList&, auto done) {
            daemon.admin.push_back({"admin", std::move(done)});
        };
        apply = std::make_unique<CategoryApplyController>(services, &systemNotifications, log.logger);
        BlocklistsScreenModel::Services screen{*config, *prefs.preferences, *apply, *version, &blocklist, &lock,
                                               notifications.get(), &navigation, nullptr, nullptr};
        screen.systemNotifications = &systemNotifications;
        model = std::make_unique<BlocklistsScreenModel>(screen, log.logger);
        model->appear();
    }
    QVariantMap section(const QString& title) const {
        for (const auto& s : model->sections()) {
            if (s.toMap()["title"].toString() == title) return s.toMap();
        }
        return {};
    }
    std::string rows(const QString& title) const {
        std::string text;
        for (const auto& r : section(title)["rows"].toList()) {
            const auto row = r.toMap();
            text += (text.empty() ? "" : " ") + row["key"].toString().toStdString() + (row["isOn"].toBool() ? "+" : "") +
                    (row["isDynamic"].toBool() ? "~" : "") + (row["isDisabled"].toBool() ? "!" : "") +
                    (row["indent"].toInt() ? ">" : "");
        }
        return text;
    }

    test::protection::FakeBlocklistManager blocklist;
    test::protection::FakeParentalLock lock;
    app::BlocklistsNavigation navigation;
    std::unique_ptr<app::InstalledBlocklistVersionModel> version;
    std::unique_ptr<CategoryApplyController> apply;
    std::unique_ptr<BlocklistsScreenModel> model;
};

format::V4Manifest v4Manifest() {
    format::V4Manifest m;
    auto add = [&](const std::string& key, int64_t id) {
        m.categories.push_back(key);
        m.categoryStats[key] = {id, 1, 1};
    };
    add("adsTrackersPro", 1);
    add("adsTrackersUltimate", 2);
    add("gambling", 10);
    add("adultContent", 11);
    add("casinoAffiliates", 12);
    add("facebook", 20);
    m.blocks = {{"Ads & tracking", {0, 9}}, {"Content & safety", {10, 19}}, {"Social networks", {20, 29}}};
    m.parents = std::map<std::string, std::string>{{"casinoAffiliates", "gambling"}};
    return m;
}

}  // namespace

TEST(BlocklistsScreenModelTest, LegacySectionsCountsOrderAndKinds) {
    ScreenWorld world({"adsTrackersPro", "malwarePhishing", "socialNetworksAll", "drugs", "mysteryKey"});
    world.start();
    const auto sections = world.model->sections();
    ASSERT_EQ(sections.size(), 6);
    EXPECT_EQ(sections.back().toMap()["showsDivider"].toBool(), false);
    EXPECT_EQ(sections.front().toMap()["showsDivider"].toBool(), true);
    const auto ads = sections.front().toMap();
    EXPECT_EQ(ads["selector"].toString().toStdString(), "protectionLevel");
    EXPECT_EQ(ads["countText"].toString().toStdString(), "1/6 enabled");
    EXPECT_TRUE(ads["showsExceptionsRow"].toBool());
    EXPECT_EQ(world.rows(ads["title"].toString()), "popUpAds");
    const auto options = ads["options"].toList();
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(options[2].toMap()["name"].toString().toStdString(), "Pro Protection");
    EXPECT_EQ(options[2].toMap()["countText"].toString().toStdString(), "343K");
    EXPECT_TRUE(options[2].toMap()["isSelected"].toBool());
    EXPECT_TRUE(options[2].toMap()["isRecommended"].toBool());
    // Content: gambling selector, then adult, drugs, piracy, unsafe search (pending: disabled).
    const auto content = sections[2].toMap();
    EXPECT_EQ(content["selector"].toString().toStdString(), "gambling");
    EXPECT_TRUE(content["noneSelected"].toBool());
    EXPECT_EQ(world.rows(content["title"].toString()), "adultContent drugs+ piracy unsafeSearchEngines~!");
    // Social: the umbrella counts every available network.
    const auto social = sections[3].toMap();
    EXPECT_EQ(social["selector"].toString().toStdString(), "social");
    EXPECT_EQ(social["badge"].toString().toStdString(), "All blocked");
    EXPECT_EQ(social["countText"].toString().toStdString(), "6/6 enabled");
    // Networks of the newer format only: disabled rows, never shown on.
    EXPECT_EQ(world.rows(social["title"].toString()),
              "linkedin~! reddit~! pinterest~! threads~! tumblr~! bluesky~! bereal~! vk~! discord~! otherSocialNetworks~!");
    // Nothing was sent by appearing, the unknown key is kept as an extra.
    EXPECT_TRUE(world.daemon.sent.empty());
    EXPECT_EQ(joined(world.model->extraEnabledKeys()), "mysteryKey");
}

TEST(BlocklistsScreenModelTest, V4SectionsFollowTheManifest) {
    ScreenWorld world({"casinoAffiliates", "gambling"}, 4);
    world.writeFile("blocklist-v4-manifest.json", v4Manifest().encode());
    world.start();
    const auto sections = world.model->sections();
    ASSERT_EQ(sections.size(), 3);
    const auto content = sections[1].toMap();
    EXPECT_EQ(content["selector"].toString().toStdString(), "gambling");
    // Catalogue order; the child of gambling is shown on and a dynamic row,
    // not indented (gambling is the selector, not a row above it) and drawn
    // with its parent's symbol rather than a question mark.
    EXPECT_EQ(world.rows(content["title"].toString()), "adultContent casinoAffiliates+~");
    const auto row = content["rows"].toList()[1].toMap();
    EXPECT_TRUE(row["isNew"].toBool());
    EXPECT_EQ(row["name"].toString().toStdString(), "Casino Affiliates");
    EXPECT_EQ(row["icon"].toString().toStdString(), shared::BlocklistCategory(shared::BlocklistCategory::gambling).iconName());
}

TEST(BlocklistsScreenModelTest, RegistryBlockKeysShowAsDisplayNames) {
    // Blocks named by the registry's group keys, as the bundled demo list has
    // them, and blocks of names the application does not know.
    format::V4Manifest m;
    auto add = [&](const std::string& key, int64_t id) {
        m.categories.push_back(key);
        m.categoryStats[key] = {id, 1, 1};
    };
    add("adsTrackersPro", 1);
    add("malwarePhishing", 10);
    add("gambling", 20);
    add("brandNewThing", 40);
    add("otherNewThing", 41);
    add("plainParent", 50);
    add("plainChild", 51);
    m.blocks = {{"adsTracking", {0, 9}},   {"security", {10, 19}},         {"contentFiltering", {20, 29}},
                {"futureBlock", {40, 49}}, {"Named by hand", {50, 59}}};
    m.parents = std::map<std::string, std::string>{{"plainChild", "plainParent"}};
    ScreenWorld world({"adsTrackersPro"}, 4);
    world.writeFile("blocklist-v4-manifest.json", m.encode());
    world.start();

    struct Expected {
        const char* anchor;
        std::string title;
        const char* icon;
    };
    using G = shared::BlocklistCategoryGroup;
    const std::vector<Expected> expected = {
        {"adsTracking", G(G::adsTracking).displayName(), "eye.slash.fill"},
        {"security", G(G::security).displayName(), "shield.fill"},
        {"contentFiltering", G(G::contentFiltering).displayName(), "hand.raised.fill"},
        {"futureBlock", "Future Block", "square.grid.2x2"},
        {"Named by hand", "Named by hand", "square.grid.2x2"},
    };
    const auto sections = world.model->sections();
    ASSERT_EQ(sections.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto section = sections[static_cast<qsizetype>(i)].toMap();
        EXPECT_EQ(section["anchor"].toString().toStdString(), expected[i].anchor);
        EXPECT_EQ(section["title"].toString().toStdString(), expected[i].title) << expected[i].anchor;
        EXPECT_EQ(section["icon"].toString().toStdString(), expected[i].icon) << expected[i].anchor;
    }
    // The groups behave as the application's own: the level selector is there.
    EXPECT_EQ(sections[0].toMap()["selector"].toString().toStdString(), "protectionLevel");
    // Unknown keys get the section's symbol; a child nests under its parent's row.
    const auto future = sections[3].toMap()["rows"].toList();
    ASSERT_EQ(future.size(), 2);
    EXPECT_EQ(future[0].toMap()["icon"].toString().toStdString(), "square.grid.2x2");
    EXPECT_EQ(world.rows(sections[4].toMap()["title"].toString()), "plainParent~ plainChild~>");
}

TEST(BlocklistsScreenModelTest, ToggleTable) {
    struct Case {
        std::set<std::string> before;
        const char* key;
        bool on;
        std::string after;
    };
    const std::string allButFacebook = "bereal,bluesky,discord,instagram,linkedin,otherSocialNetworks,pinterest,reddit,"
                                       "snapchat,threads,tiktok,tumblr,twitter,vk";
    const std::vector<Case> cases = {
        {{"adsTrackersPro"}, "adsTrackersUltimate", true, "adsTrackersUltimate"},
        {{"adsTrackersPro"}, "adsTrackersPro", false, ""},
        {{"facebook", "twitter"}, "socialNetworksAll", true, "socialNetworksAll"},
        {{"socialNetworksAll"}, "socialNetworksAll", false, ""},
        {{"openai", "gambling"}, "aiLlmServices", true, "aiLlmServices,gambling"},
        {{"threatIntelligence"}, "threatIntelligenceMini", true, "threatIntelligenceMini"},
        {{"mysteryKey"}, "drugs", true, "drugs,mysteryKey"},
        {{"mysteryKey"}, "mysteryKey", false, ""},
        {{}, "newV4Key", true, "newV4Key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.on ? " on" : " off"));
        ScreenWorld world(c.before);
        world.start();
        world.model->toggleCategory(c.key, c.on);
        EXPECT_EQ(joined(world.model->enabledKeys()), c.after);
        ASSERT_EQ(world.daemon.categorySets.size(), 1u);
        EXPECT_EQ(joined(world.daemon.categorySets[0]), c.after);
    }
    // With every network a child (the full social catalogue of format 4), one off leaves the others.
    ScreenWorld world({"socialNetworksAll"}, 4);
    format::V4Manifest m;
    int64_t id = 20;
    for (const auto& network : app::CategoryCatalog::socialNetworkOrder()) {
        const std::string key(network.rawValue());
        m.categories.push_back(key);
        m.categoryStats[key] = {id++, 1, 1};
    }
    m.categories.push_back("socialNetworksAll");
    m.categoryStats["socialNetworksAll"] = {id, 1, 1};
    m.blocks = {{"Social networks", {20, 49}}};
    world.writeFile("blocklist-v4-manifest.json", m.encode());
    world.start();
    world.model->toggleCategory("facebook", false);
    EXPECT_EQ(joined(world.model->enabledKeys()), allButFacebook);
    world.model->toggleCategory("facebook", true);
    EXPECT_EQ(joined(world.model->enabledKeys()), "socialNetworksAll");
}

TEST(BlocklistsScreenModelTest, SelectorChoiceIsOneWrite) {
    ScreenWorld world({"adsTrackersLight", "adsTrackersUltimate", "malwarePhishing", "threatIntelligenceMedium"});
    world.start();
    int changes = 0;
    QObject::connect(world.model.get(), &BlocklistsScreenModel::sectionsChanged, [&] { ++changes; });
    world.model->chooseExclusive("protectionLevel", "adsTrackersPro");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(world.daemon.categorySets.size(), 1u);
    EXPECT_EQ(joined(world.daemon.categorySets[0]), "adsTrackersPro,malwarePhishing,threatIntelligenceMedium");
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->chooseExclusive("threatIntelligence", "");
    EXPECT_EQ(joined(world.model->enabledKeys()), "adsTrackersPro,malwarePhishing");
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->chooseExclusive("protectionLevel", "");           // no way back to none
    world.model->chooseExclusive("gambling", "adsTrackersPro");    // not a member
    world.model->chooseExclusive("threatIntelligence", "");        // nothing changes: nothing sent
    EXPECT_EQ(world.daemon.categorySets.size(), 2u);
}

TEST(BlocklistsScreenModelTest, RapidEditsKeepOneSendInFlightAndEndWithTheLast) {
    ScreenWorld world({});
    world.start();
    const std::vector<std::pair<const char*, bool>> edits = {
        {"drugs", true}, {"piracy", true}, {"drugs", false}, {"gambling", true}, {"adultContent", true}};
    for (const auto& [key, on] : edits) world.model->toggleCategory(key, on);
    EXPECT_EQ(world.daemon.maxAcksInFlight, 1);
    while (!world.daemon.acks.empty()) world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_EQ(world.daemon.maxAcksInFlight, 1);
    ASSERT_EQ(world.daemon.categorySets.size(), 2u);  // the first, then only the latest waiting set
    EXPECT_EQ(joined(world.daemon.categorySets.back()), "adultContent,gambling,piracy");
    EXPECT_EQ(world.sink.shown.size(), 2u);
}

TEST(BlocklistsScreenModelTest, FailuresReloadAndPostNothing) {
    ScreenWorld world({"drugs"});
    world.start();
    // A refusal: back to config.json, the daemon's text shown.
    world.model->toggleCategory("piracy", true);
    world.daemon.answerAck(ScriptedDaemon::refused("Settings are locked. Unlock parental controls to make changes."));
    EXPECT_EQ(joined(world.model->enabledKeys()), "drugs");
    EXPECT_EQ(world.model->errorText().toStdString(), "Settings are locked. Unlock parental controls to make changes.");
    // A fallback that fails or is cancelled: nothing posted or notified.
    for (auto error : {app::AdminError::userCancelled(), app::AdminError::scriptExecutionFailed("no")}) {
        world.model->toggleCategory("piracy", true);
        world.daemon.answerAck(ScriptedDaemon::unreachable());
        world.daemon.answerAdmin(error);
        EXPECT_EQ(joined(world.model->enabledKeys()), "drugs");
    }
    EXPECT_TRUE(world.systemNotifications.posted.empty());
    EXPECT_TRUE(world.sink.shown.empty());
    // Success through the fallback: posted and notified (also for an empty set).
    world.model->toggleCategory("drugs", false);
    world.daemon.answerAck(ScriptedDaemon::unreachable());
    world.daemon.answerAdmin(std::nullopt);
    EXPECT_EQ(world.systemNotifications.posted.size(), 1u);
    EXPECT_EQ(world.sink.shown.size(), 1u);
    EXPECT_TRUE(world.model->errorText().isEmpty());
}

// Another client changed the categories: the switches follow the daemon's
// announcement, except while a change of this screen is on its way.
TEST(BlocklistsScreenModelTest, AnotherClientsCategoryChangeReloadsTheSwitches) {
    ScreenWorld world({"adultContent"});
    world.start();
    auto isOn = [&](const char* key) { return world.model->enabledKeys().count(key) > 0; };
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"gambling"}; });
    EXPECT_TRUE(isOn("adultContent"));
    world.systemNotifications.deliver(shared::DarwinNotificationCenter::Name::categoriesChanged);
    EXPECT_FALSE(isOn("adultContent"));
    EXPECT_TRUE(isOn("gambling"));

    world.model->toggleCategory("drugs", true);
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"adultContent"}; });
    world.systemNotifications.deliver(shared::DarwinNotificationCenter::Name::categoriesChanged);
    EXPECT_TRUE(isOn("drugs"));
    EXPECT_TRUE(isOn("gambling"));
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_TRUE(isOn("drugs"));
}

TEST(BlocklistsScreenModelTest, ExceptionsNoteOnceAndPartialSocialRecorded) {
    ScreenWorld world({});
    world.start();
    world.model->chooseExclusive("protectionLevel", "adsTrackersProPlus");
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_TRUE(world.model->showExceptionsNote());
    world.model->setShowExceptionsNote(false);
    world.model->toggleCategory("facebook", true);
    world.daemon.answerAck(ScriptedDaemon::ok());
    world.model->chooseExclusive("protectionLevel", "adsTrackersUltimate");
    world.daemon.answerAck(ScriptedDaemon::ok());
    EXPECT_FALSE(world.model->showExceptionsNote());
    EXPECT_EQ(world.prefs.preferences->stringListValue("basicTile.partial.socialNetworksAll"), QStringList({"facebook"}));
}

TEST(BlocklistsScreenModelTest, LockedScreenEditsNothing) {
    ScreenWorld world({"drugs"});
    world.start();
    world.lock.setLocked(true);
    world.model->toggleCategory("piracy", true);
    world.model->chooseExclusive("gambling", "gambling");
    EXPECT_EQ(joined(world.model->enabledKeys()), "drugs");
    EXPECT_TRUE(world.daemon.sent.empty());
    for (const auto& s : world.model->sections()) {
        EXPECT_TRUE(s.toMap()["selectorDisabled"].toBool());
        for (const auto& r : s.toMap()["rows"].toList()) EXPECT_TRUE(r.toMap()["isDisabled"].toBool());
    }
}

TEST(BlocklistsScreenModelTest, FocusRequestScrollsOnceSectionsExist) {
    ScreenWorld world({});
    world.start();
    std::vector<std::string> focused;
    QObject::connect(world.model.get(), &BlocklistsScreenModel::focusRequested,
                     [&](const QString& title) { focused.push_back(title.toStdString()); });
    world.navigation.setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
    EXPECT_EQ(focused, std::vector<std::string>{"Social Media"});
    EXPECT_FALSE(world.navigation.pendingFocus());
    // A group no section carries is dropped.
    world.navigation.setPendingFocus(shared::BlocklistCategoryGroup::aiServices);
    EXPECT_EQ(focused.size(), 1u);
    EXPECT_FALSE(world.navigation.pendingFocus());
}

TEST(BlocklistsScreenModelTest, AppearingAgainReloadsWithoutSending) {
    ScreenWorld world({"drugs"});
    world.start();
    world.writeConfig([](auto& c) { c.enabledCategoryKeys = {"drugs", "piracy"}; });  // changed elsewhere
    world.model->appear();
    EXPECT_EQ(joined(world.model->enabledKeys()), "drugs,piracy");
    EXPECT_TRUE(world.daemon.sent.empty());
    // The first edit right after appearing is sent (no settling delay).
    world.model->toggleCategory("gambling", true);
    EXPECT_EQ(world.daemon.categorySets.size(), 1u);
}

TEST(BlocklistsScreenModelTest, CountTexts) {
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {999, "999"}, {1000, "1K"}, {343000, "343K"}, {999999, "1000K"}, {1000000, "1.0M"}, {1500000, "1.5M"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(app::DomainCountText::compact(count).toStdString(), text) << count;
        EXPECT_EQ(app::DomainCountText::entries(count).toStdString(), text + " entries") << count;
    }
}
