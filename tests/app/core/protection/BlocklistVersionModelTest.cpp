// The blocklist version model over a support folder, and the navigation request.

#include <gtest/gtest.h>

#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "support/BlocklistWorld.h"

using namespace ferrow;
using app::InstalledBlocklistVersionModel;

// The configured version comes from the configuration and the loaded one from proxy-status.json,
// so with no such file the first is known and the second is not.
TEST(BlocklistVersionModelTest, FreshInstallationKnowsNoLoadedVersion) {
    test::BlocklistWorld world;
    InstalledBlocklistVersionModel model(*world.config, world.supportDir());
    EXPECT_EQ(model.configuredVersion(), 4);
    EXPECT_EQ(model.loadedVersion(), std::nullopt);
    EXPECT_FALSE(model.manifest());
    EXPECT_EQ(model.sections().size(), 6u);  // the application's own, no AI section
}

TEST(BlocklistVersionModelTest, DamagedFilesFallBack) {
    // Unparsable text, a timestamp of the wrong type and a missing key all leave the version
    // unknown. A recorded 3 is reported as 3, although the configuration says otherwise.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> statuses = {
        {"{", std::nullopt},
        {R"({"timestamp": "yesterday"})", std::nullopt},
        {R"({"isPaused": false})", std::nullopt},
        {R"({"blocklistFormatLoaded": 4})", 4},
        {R"({"blocklistFormatLoaded": 3})", 3}};
    for (const auto& [text, expected] : statuses) {
        SCOPED_TRACE(text);
        test::BlocklistWorld world;
        world.writeFile("proxy-status.json", text);
        // Parses as JSON but declares format 3, so the model treats it as no manifest in every
        // row, whatever the status file holds.
        world.writeFile("blocklist-v4-manifest.json", R"({"formatVersion": 3})");
        InstalledBlocklistVersionModel model(*world.config, world.supportDir());
        EXPECT_EQ(model.loadedVersion(), expected);
        EXPECT_FALSE(model.manifest());
    }
}

// The installed manifest is read only up to its limit: a larger file, even a
// valid manifest padded out, counts as damaged (read whole, 100 MB of it had
// the application peak at about half a gigabyte).
TEST(BlocklistVersionModelTest, AManifestOverItsLimitIsNotRead) {
    format::V4Manifest manifest;
    manifest.categories = {"adsTrackersPro"};
    manifest.categoryStats = {{"adsTrackersPro", {1, 1, 1}}};
    const std::string text = manifest.encode();
    // Both sizes use the same valid manifest, padded with trailing spaces that JSON allows, so the
    // length alone decides. A file of exactly maxFileBytes is still read.
    for (const size_t size : {format::V4Manifest::maxFileBytes, format::V4Manifest::maxFileBytes + 1}) {
        SCOPED_TRACE(size);
        test::BlocklistWorld world;
        world.writeFile("blocklist-v4-manifest.json", text + std::string(size - text.size(), ' '));
        InstalledBlocklistVersionModel model(*world.config, world.supportDir());
        EXPECT_EQ(model.manifest().has_value(), size <= format::V4Manifest::maxFileBytes);
    }
}

TEST(BlocklistVersionModelTest, ManifestSectionsOnlyWithFormatFourConfigured) {
    test::BlocklistWorld world;
    format::V4Manifest manifest;
    // The second key is unknown to the application. With format 4 configured it appears beside the
    // known one in the manifest's single section.
    manifest.categories = {"adsTrackersPro", "brandNew"};
    manifest.categoryStats = {{"adsTrackersPro", {1, 1, 1}}, {"brandNew", {2, 1, 1}}};
    manifest.blocks = {{"Ads & tracking", {0, 9}}};
    world.writeFile("blocklist-v4-manifest.json", manifest.encode());
    InstalledBlocklistVersionModel model(*world.config, world.supportDir());
    ASSERT_EQ(model.sections().size(), 1u);
    EXPECT_EQ(model.sections()[0].descriptors.size(), 2u);
    // The model does not watch the file: both signals are connected after this write and still
    // fire, because refresh() is what picks up the change.
    world.writeConfig([](auto& c) { c.blocklistFormatVersion = 3; });
    int configured = 0, sections = 0;
    QObject::connect(&model, &app::BlocklistVersionModel::configuredVersionChanged, [&] { ++configured; });
    QObject::connect(&model, &app::BlocklistVersionModel::sectionsChanged, [&] { ++sections; });
    model.refresh();
    EXPECT_EQ(configured, 1);
    EXPECT_EQ(sections, 1);
    // The sections now come from the application's own six groups, but the manifest on disk still
    // contributes the key that none of them covers, hence 6 + 1.
    EXPECT_EQ(model.sections().size(), 7u);  // six groups and the unknown key
}

TEST(BlocklistVersionModelTest, UnchangedRefreshNotifiesNobody) {
    test::BlocklistWorld world;
    // Written before the model is built, so the constructor already holds version 4 and refresh()
    // finds nothing different.
    world.writeFile("proxy-status.json", R"({"blocklistFormatLoaded": 4})");
    InstalledBlocklistVersionModel model(*world.config, world.supportDir());
    int notified = 0;
    // The four signals share one member pointer type, which is what lets a braced list deduce it;
    // a signal with another signature would not compile here.
    for (auto signal : {&app::BlocklistVersionModel::configuredVersionChanged,
                        &app::BlocklistVersionModel::loadedVersionChanged, &app::BlocklistVersionModel::manifestChanged,
                        &app::BlocklistVersionModel::sectionsChanged}) {
        QObject::connect(&model, signal, [&] { ++notified; });
    }
    model.refresh();
    model.refresh();
    EXPECT_EQ(notified, 0);
}

TEST(BlocklistVersionModelTest, NavigationRequestNotifiesOnlyOnChange) {
    app::BlocklistsNavigation navigation;
    int notified = 0;
    QObject::connect(&navigation, &app::BlocklistsNavigation::pendingFocusChanged, [&] { ++notified; });
    // Nothing is pending at the start, so clearing it again is no change and stays silent.
    navigation.setPendingFocus(std::nullopt);
    EXPECT_EQ(notified, 0);
    navigation.setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
    navigation.setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(navigation.pendingFocusName().toStdString(), "socialMedia");
    // Clearing a real request does count as a change, so observers also hear when the focus has
    // been used up.
    navigation.setPendingFocus(std::nullopt);
    EXPECT_EQ(notified, 2);
}
