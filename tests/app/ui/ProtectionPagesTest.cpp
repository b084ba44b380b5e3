// The protection pages over real models on fakes, drawn offscreen in both
// appearances: no warnings, not blank, the status and tile colours where
// they belong, and the blocklists page scrolled to a requested section.

#include <gtest/gtest.h>

#include <cmath>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "app/core/BlocklistsNavigation.h"
#include "app/core/BlocklistsScreenModel.h"
#include "app/core/CategoryApplyController.h"
#include "app/core/DomainOverrideSelectorModel.h"
#include "app/core/HomeTilesModel.h"
#include "app/core/InstalledBlocklistVersionModel.h"
#include "app/core/ProtectionStatusBarModel.h"
#include "app/ui/AppFonts.h"
#include "app/ui/PageHarness.h"
#include "app/ui/Palette.h"
#include "format/V4Manifest.h"
#include "support/BlocklistWorld.h"
#include "support/ColorChecks.h"
#include "support/EventLoop.h"
#include "support/ProtectionFakes.h"

using namespace ferrow;
using app::PageHarness;
using app::Palette;

using test::contrast;
using test::near;
using test::over;

namespace {

// An item anywhere in the visual tree (delegates are not QObject children).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    // Searches depth first, starting with the root itself, and returns the first match in child
    // order, or null when no item has the name.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// The variant holds just the pointer, so the object stays with the test and has to outlive the
// page that uses it.
QVariant object(QObject* o) { return QVariant::fromValue(o); }

PageHarness::Page protectionPage(const char* file, QSize size) {
    return {file, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/") + file), size};
}

// The home page's models over a support folder.
struct HomeWorld : test::BlocklistWorld {
    // The config is written before the models are built over it, so they start from the categories
    // passed in.
    explicit HomeWorld(std::set<std::string> enabled) {
        writeConfig([&](auto& c) {
            c.enabledCategoryKeys = enabled;
            c.blocklistFormatVersion = 3;
        });
        version = std::make_unique<app::InstalledBlocklistVersionModel>(*config, supportDir());
        app::CategoryApplyController::Services services;
        // Requests to change the categories end at the fake daemon, recorded as "set" together
        // with their completion callback. The lambda captures this, so the world must stay at its
        // address for as long as apply can call it.
        services.setEnabledCategories = [this](const QStringList&, auto done) { daemon.recordAck("set", std::move(done)); };
        apply = std::make_unique<app::CategoryApplyController>(services, nullptr, log.logger);
        blocklist.enabled = true;
        tiles = std::make_unique<app::HomeTilesModel>(
            app::HomeTilesModel::Services{*config, *prefs.preferences, *apply, version.get(), nullptr, nullptr, nullptr,
                                          &blocklist, &updates, &wifi, nullptr},
            log.logger);
    }
    // Members are destroyed in reverse order: tiles first, then apply and version, which it refers
    // to, and the fakes last. Moving a fake below the models would leave them with a dangling
    // reference during destruction.
    test::protection::FakeBlocklistManager blocklist;
    test::protection::FakeUpdateService updates;
    test::protection::FakeWiFiDetector wifi;
    std::unique_ptr<app::InstalledBlocklistVersionModel> version;
    std::unique_ptr<app::CategoryApplyController> apply;
    std::unique_ptr<app::HomeTilesModel> tiles;
};

class ProtectionPagesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no page is measured without
    // its fonts.
    void SetUp() override { ASSERT_TRUE(app::AppFonts::install()); }
    // The palette has to be declared before the harness, which is constructed from it.
    Palette palette{nullptr};
    PageHarness harness{palette};
};

}  // namespace

TEST_F(ProtectionPagesTest, HomeStatusCardAndTileColours) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        for (bool downloading : {true, false}) {
            HomeWorld world({"threatIntelligenceMini", "malwarePhishing", "adsTrackersPro", "facebook", "tiktok"});
            // The status is set on the fake after the tiles model was built, so the amber card
            // depends on the model picking it up later than its construction.
            if (downloading) world.updates.status = app::BlocklistDownloadStatus::downloading(0.3);
            const auto result = harness.render(protectionPage("HomePage.qml", QSize(460, 760)), dark,
                                               {{"tilesModel", object(world.tiles.get())}});
            ASSERT_TRUE(result.ok()) << result.warnings.join('\n').toStdString();
            // Taken after the render, the call that is told which appearance to use; a palette
            // colour read earlier could belong to the previous pass.
            const QColor window = palette.windowBackground();
            // The status card: amber while the blocklist is pending, sage once protected.
            const QRect card = result.namedItems.value("statusCard");
            // A name that is not in the result yields a default rectangle, which is empty, so this
            // catches a missing item as well as one without a size.
            ASSERT_FALSE(card.isEmpty());
            const QColor status = downloading ? Palette::sand() : palette.sage();
            QColor fill = status;
            // The card's face is the status colour at 8 % over the window, so a channel is 0.08 of
            // the status plus 0.92 of the background.
            fill.setAlphaF(0.08f);
            EXPECT_TRUE(near(result.image.pixelColor(card.right() - 8, card.center().y()), over(fill, window)));
            // An enabled tile in its colour, an off tile in the grey.
            const QRect threats = result.namedItems.value("tile_threatsAndMalware");
            const QRect adult = result.namedItems.value("tile_adultContent");
            ASSERT_FALSE(threats.isEmpty());
            // The two appearances differ in both base colour and strength: 15 % in light, 30 % in
            // dark. The grey of an off tile below is opaque and is compared without blending.
            QColor tile = dark ? QColor::fromRgbF(0.65f, 0.2f, 0.2f) : QColor::fromRgbF(0.9f, 0.3f, 0.3f);
            tile.setAlphaF(dark ? 0.3f : 0.15f);
            EXPECT_TRUE(near(result.image.pixelColor(threats.left() + 8, threats.top() + 8), over(tile, window)));
            const QColor grey = dark ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor::fromRgbF(0.97f, 0.97f, 0.97f);
            EXPECT_TRUE(near(result.image.pixelColor(adult.left() + 8, adult.top() + 8), grey));
            EXPECT_FALSE(result.namedItems.value("badge_socialMedia").isEmpty());
            // The enabled tile's symbol stands out from its tinted face.
            const QRect symbol = result.namedItems.value("tileSymbol_threatsAndMalware");
            ASSERT_FALSE(symbol.isEmpty());
            const QColor face = result.image.pixelColor(threats.left() + 8, threats.top() + 8);
            // The symbol's rectangle also holds bare face and smoothed edge pixels, so only the
            // strongest contrast found counts. The loops include bottom() and right() because
            // QRect's are the last pixels inside: left 5 and width 10 end at 14.
            double best = 0;
            for (int y = symbol.top(); y <= symbol.bottom(); ++y)
                for (int x = symbol.left(); x <= symbol.right(); ++x)
                    best = std::max(best, contrast(result.image.pixelColor(x, y), face));
            EXPECT_GE(best, 3.0);
        }
    }
}

TEST_F(ProtectionPagesTest, BlocklistsPageLegacyV4AndLocked) {
    struct Case {
        const char* name;
        int format;
        bool manifest;
        bool locked;
    };
    // The locked case is the legacy one with the parental lock on, so the two differ in nothing
    // but the lock.
    for (const Case& c : {Case{"legacy", 3, false, false}, Case{"v4", 4, true, false}, Case{"locked", 3, false, true}}) {
        SCOPED_TRACE(c.name);
        test::BlocklistWorld world;
        world.writeConfig([&](auto& config) {
            config.enabledCategoryKeys = {"adsTrackersPro", "drugs", "facebook"};
            config.blocklistFormatVersion = c.format;
        });
        if (c.manifest) {
            format::V4Manifest m;
            int64_t id = 1;
            // Ids run from 1 to 5 in the order of the keys. The config above also enables
            // facebook, which this manifest does not list, so the v4 page is drawn with an enabled
            // key that has no entry here.
            for (const char* key : {"adsTrackersPro", "adsTrackersUltimate", "gambling", "drugs", "brandNewList"}) {
                m.categories.push_back(key);
                m.categoryStats[key] = {id++, 1, 1};
            }
            m.blocks = {{"Ads & tracking", {0, 2}}, {"Content & safety", {3, 9}}};
            // The manifest has to be on disk before the version model is built over the support
            // folder.
            world.writeFile("blocklist-v4-manifest.json", m.encode());
        }
        app::InstalledBlocklistVersionModel version(*world.config, world.supportDir());
        app::CategoryApplyController apply({}, nullptr, world.log.logger);
        test::protection::FakeParentalLock lock;
        lock.setLocked(c.locked);
        test::protection::FakeBlocklistManager blocklist;
        app::BlocklistsScreenModel model({*world.config, *world.prefs.preferences, apply, version, &blocklist, &lock,
                                          nullptr, nullptr, nullptr, nullptr},
                                         world.log.logger);
        // Both appearances are drawn from the same model, so the second render also shows that the
        // first left it usable.
        for (bool dark : {false, true}) {
            const auto result = harness.render(protectionPage("BlocklistsPage.qml", QSize(560, 900)), dark,
                                               {{"screenModel", object(&model)}, {"blocklistManager", object(&blocklist)}});
            EXPECT_TRUE(result.ok()) << result.warnings.join('\n').toStdString();
        }
        EXPECT_TRUE(world.daemon.sent.empty());  // appearing sends nothing
    }
}

TEST_F(ProtectionPagesTest, PendingFocusScrollsTheSocialSectionToTheTop) {
    test::BlocklistWorld world;
    world.writeConfig([](auto& c) { c.blocklistFormatVersion = 3; });
    app::InstalledBlocklistVersionModel version(*world.config, world.supportDir());
    app::CategoryApplyController apply({}, nullptr, world.log.logger);
    app::BlocklistsNavigation navigation;
    app::BlocklistsScreenModel model({*world.config, *world.prefs.preferences, apply, version, nullptr, nullptr, nullptr,
                                      &navigation, nullptr, nullptr},
                                     world.log.logger);
    // This page is loaded without the harness, because the test needs a live view to scroll; the
    // shared palette and the import path are therefore set by hand before anything loads.
    Palette::setShared(&palette);
    // Declared after the models and before the view, so the view goes first, then the engine, and
    // the models outlive both.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties have to be in place before setSource, which creates the root object.
    view.setInitialProperties({{"screenModel", object(&model)}});
    view.resize(560, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/BlocklistsPage.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    auto* flick = findItem(view.rootObject(), "blocklistsFlick");
    auto* social = findItem(view.rootObject(), "section_socialMedia");
    ASSERT_TRUE(flick && social);
    // Starting from 0 is what lets the later wait for a positive contentY prove that the request
    // caused the scroll.
    EXPECT_EQ(flick->property("contentY").toReal(), 0.0);

    navigation.setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
    // No event loop turn lies between the two lines, so the request has to be taken during the
    // call itself.
    EXPECT_FALSE(navigation.pendingFocus());  // the request is consumed
    // Measured against the content item, the position does not change with scrolling and equals
    // the contentY that puts the section at the top: a section 400 pixels down needs contentY 400.
    const QPointF top = social->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
    // The scroll may arrive in a later event loop turn. The check after it reads the position as
    // soon as it has left 0, so the page has to jump there; an animated scroll would be caught
    // midway.
    ASSERT_TRUE(test::spinUntil([&] { return flick->property("contentY").toReal() > 0; }));
    EXPECT_NEAR(flick->property("contentY").toReal(), top.y(), 0.5);
}

TEST_F(ProtectionPagesTest, StatusBarAndOverrideSelectorOverRealModels) {
    test::protection::FakeBlocklistManager blocklist;
    blocklist.enabled = true;
    test::protection::FakeUpdateService updates;
    updates.status = app::BlocklistDownloadStatus::downloading(0.427);
    app::ProtectionStatusBarModel::Sources sources;
    sources.blocklist = &blocklist;
    sources.updates = &updates;
    palette.setReduceMotion(true);  // the progress line without its animation
    app::ProtectionStatusBarModel bar(sources);
    bar.setExtensionReady(true);
    // The percentage is cut, not rounded: 0.427 shows as 42 %, where rounding would give 43 %.
    ASSERT_EQ(bar.statusTitle().toStdString(), "Downloading blocklist \u2022 42%");
    const auto result = harness.render(protectionPage("ProtectionStatusBar.qml", QSize(500, 36)), false, {{"model", object(&bar)}});
    ASSERT_TRUE(result.ok()) << result.warnings.join('\n').toStdString();
    const QRect line = result.namedItems.value("downloadLine");
    // The line follows the exact fraction, not the cut percentage: 500 × 0.427 is 213.5, so widths
    // from 212 to 215 pass.
    EXPECT_NEAR(line.width(), 500 * 0.427, 2);

    const auto selector = harness.render(protectionPage("DomainStateSelector.qml", QSize(90, 28)), true,
                                         {{"domain", "example.com"}, {"blocklistManager", object(&blocklist)}});
    EXPECT_TRUE(selector.ok()) << selector.warnings.join('\n').toStdString();
}
