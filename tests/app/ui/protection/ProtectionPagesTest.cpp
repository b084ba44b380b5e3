// The protection pages over real models on fakes, drawn offscreen in both
// appearances: no warnings, not blank, the status and tile colours where
// they belong, the blocklists page scrolled to a requested section, the
// tiles' level dots, the page's tip, hints and the user lists' menus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QGuiApplication>
#include <QCursor>
#include <QLocale>

#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/BlocklistsScreenModel.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/DomainOverrideSelectorModel.h"
#include "app/core/protection/HomeTilesModel.h"
#include "app/core/protection/InstalledBlocklistVersionModel.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "app/core/protection/ProtectionSwitch.h"
#include "app/core/protection/SwitchRefusalText.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "format/V4Manifest.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/BlocklistWorld.h"
#include "support/ColorChecks.h"
#include "support/EventLoop.h"
#include "support/GermanTexts.h"
#include "support/MouseInput.h"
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
    // Depth first, the root itself included, and the first match in child order wins. Names such
    // as "radio" or "radioDot" repeat in every radio row, so a caller after one row's part must
    // pass that row as root. The root must not be null: it is read before anything else. A name
    // that is not in the tree gives nullptr.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// The variant carries the bare pointer and no ownership, so the object has to outlive the page
// whose property it becomes.
QVariant object(QObject* o) { return QVariant::fromValue(o); }

// An attached property is named through its type ("ToolTip.text"), and that type name resolves
// through the imports of a QML context. The item's own context is passed for that; a plain read by
// object and name could not find the type.
QVariant attached(QQuickItem* item, const char* name) {
    return QQmlProperty::read(item, QString::fromLatin1(name), qmlContext(item));
}

// A page in a window of its own, for pointer and accessibility actions.
struct PageWindow {
    // The order matters here. The palette is shared and its appearance set before setSource,
    // because the page's bindings run while it loads, and initial properties have an effect only
    // when they are given before the source. The palette is the caller's and must outlive the
    // window.
    PageWindow(Palette& palette, const char* file, QSize size, const QVariantMap& properties, bool dark = false) {
        Palette::setShared(&palette);
        palette.setDark(dark);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        Palette::themeWindow(view.get());
        // The root item takes the window's size, so the size passed in is the size the page is
        // laid out at, and positions in the window are positions in the page.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(properties);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/") + QLatin1String(file)));
        // A page that fails to load leaves the window hidden and without a root item, so a test
        // asserts the Ready status before it looks for items.
        if (view->status() == QQuickView::Ready) view->show();
    }
    // Popups (menus) live in the window's overlay, beside the page.
    QQuickItem* item(const QString& name) const { return findItem(view->contentItem(), name); }
    // Where an item is once the window has laid out its latest changes.
    QPoint centre(QQuickItem* item) const {
        // The grab is made for its side effect: rendering a frame first polishes the items, which
        // runs pending layouts. Without it a position read just after a change could still be the
        // old one, and a click would land beside its target.
        view->grabWindow();
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Each call renders a fresh frame, so a colour read after a change shows that change. The
    // point counts pixels of the grabbed image, which match window coordinates at a device pixel
    // ratio of 1.
    QColor pixel(QPoint at) const { return view->grabWindow().pixelColor(at); }
    void click(QPointF at, Qt::MouseButton button = Qt::LeftButton) const { test::MouseInput::click(*view, at, button); }
    // The platform's pointer moves there (the window checks hover against it on each frame).
    void move(QPoint at) const { QCursor::setPos(view->screen(), view->mapToGlobal(at)); }

    // Declared before the view so that it is destroyed after it: the view and its items use the
    // engine until they are gone.
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

// The file name serves twice, as the page's name and as the end of its resource address.
PageHarness::Page protectionPage(const char* file, QSize size) {
    return {file, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/") + file), size};
}

// The home page's models over a support folder.
struct HomeWorld : test::BlocklistWorld {
    // The configuration is written before the models are built over it, so they start from these
    // categories and need no later change to be noticed.
    explicit HomeWorld(std::set<std::string> enabled) {
        writeConfig([&](auto& c) {
            c.enabledCategoryKeys = enabled;
            c.blocklistFormatVersion = 3;
        });
        version = std::make_unique<app::InstalledBlocklistVersionModel>(*config, supportDir());
        app::CategoryApplyController::Services services;
        // The chosen keys are ignored. Only the name "set" and the completion are handed to the
        // fake daemon, where the completion waits until the test answers it, so a test can look at
        // the state between sending and acknowledgement.
        services.setEnabledCategories = [this](const QStringList&, auto done) { daemon.recordAck("set", std::move(done)); };
        apply = std::make_unique<app::CategoryApplyController>(services, nullptr, log.logger);
        blocklist.enabled = true;
        tiles = std::make_unique<app::HomeTilesModel>(
            app::HomeTilesModel::Services{*config, *prefs.preferences, *apply, version.get(), nullptr, nullptr, nullptr,
                                          &blocklist, &updates, &wifi, nullptr},
            log.logger);
    }
    // The tiles model is given pointers and references to the members above it, so it stays last:
    // members are destroyed in reverse order, and it must go before the fakes, the version model
    // and the apply controller.
    test::protection::FakeBlocklistManager blocklist;
    test::protection::FakeUpdateService updates;
    test::protection::FakeWiFiDetector wifi;
    std::unique_ptr<app::InstalledBlocklistVersionModel> version;
    std::unique_ptr<app::CategoryApplyController> apply;
    std::unique_ptr<app::HomeTilesModel> tiles;
};

class ProtectionPagesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no page is measured with other
    // fonts, whose text sizes would differ.
    void SetUp() override { ASSERT_TRUE(app::AppFonts::install()); }
    // Declared before the harness, which is built from a reference to it.
    Palette palette{nullptr};
    PageHarness harness{palette};
};

}  // namespace

// Draws Home in four combinations, light and dark, download pending and finished, each over a
// world of its own, and compares single pixels with colours worked out by blending a translucent
// tint over the window's background.
TEST_F(ProtectionPagesTest, HomeStatusCardAndTileColours) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        for (bool downloading : {true, false}) {
            HomeWorld world({"threatIntelligenceMini", "malwarePhishing", "adsTrackersPro", "facebook", "tiktok"});
            if (downloading) world.updates.status = app::BlocklistDownloadStatus::downloading(0.3);
            const auto result = harness.render(protectionPage("HomePage.qml", QSize(460, 760)), dark,
                                               {{"tilesModel", object(world.tiles.get())}});
            // Fatal, because everything below reads the rendered image and the rectangles of its
            // named items. An item that was not found yields an empty QRect, which is why each
            // rectangle is tested for emptiness before pixels are taken from it.
            ASSERT_TRUE(result.ok()) << result.problems().toStdString();
            const QColor window = palette.windowBackground();
            // The status card: amber while the blocklist is pending, sage once protected.
            const QRect card = result.namedItems.value("statusCard");
            ASSERT_FALSE(card.isEmpty());
            const QColor status = downloading ? palette.sand() : palette.sage();
            // The card is the status colour at 8 %, so the expected pixel is 0.08 of that colour
            // plus 0.92 of the window's. The probe sits 8 px in from the right edge at mid-height,
            // clear of the symbol and the text.
            QColor fill = status;
            fill.setAlphaF(0.08f);
            EXPECT_TRUE(near(result.image.pixelColor(card.right() - 8, card.center().y()), over(fill, window)));
            // An enabled tile in its colour, an off tile in the grey.
            const QRect threats = result.namedItems.value("tile_threatsAndMalware");
            // No key in the enabled set above belongs to this category, so it stands for the tiles
            // that are off.
            const QRect adult = result.namedItems.value("tile_adultContent");
            ASSERT_FALSE(threats.isEmpty());
            // The tile's own colour is spelled out here for both appearances, as is its strength:
            // 15 % over a light window but 30 % over a dark one. A change to either in the page
            // has to be made here too.
            QColor tile = dark ? QColor::fromRgbF(0.65f, 0.2f, 0.2f) : QColor::fromRgbF(0.9f, 0.3f, 0.3f);
            tile.setAlphaF(dark ? 0.3f : 0.15f);
            EXPECT_TRUE(near(result.image.pixelColor(threats.left() + 8, threats.top() + 8), over(tile, window)));
            // The grey of an off tile is opaque, so it is compared directly, with no blending:
            // 0.97 is roughly 247 of 255 in light, 0.12 roughly 31 in dark.
            const QColor grey = dark ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor::fromRgbF(0.97f, 0.97f, 0.97f);
            EXPECT_TRUE(near(result.image.pixelColor(adult.left() + 8, adult.top() + 8), grey));
            EXPECT_FALSE(result.namedItems.value("badge_socialMedia").isEmpty());
            // The enabled tile's symbol stands out from its tinted face.
            const QRect symbol = result.namedItems.value("tileSymbol_threatsAndMalware");
            ASSERT_FALSE(symbol.isEmpty());
            // The face is sampled at the same spot whose tint was checked above, so the contrast
            // is measured against a colour known to be right.
            const QColor face = result.image.pixelColor(threats.left() + 8, threats.top() + 8);
            // The symbol's shape and its softened edges make any fixed pixel unreliable, so its
            // whole rectangle is searched for the pixel that stands out most. One strong pixel is
            // enough to pass.
            double best = 0;
            for (int y = symbol.top(); y <= symbol.bottom(); ++y)
                for (int x = symbol.left(); x <= symbol.right(); ++x)
                    best = std::max(best, contrast(result.image.pixelColor(x, y), face));
            EXPECT_GE(best, 3.0);
        }
    }
}

// The statistics band keeps the page's 16 px margins like every card, and
// its two cards line up with the tiles below.
TEST_F(ProtectionPagesTest, StatisticsBandKeepsThePageMargins) {
    // A single enabled category will do, since the test is about geometry alone, and one
    // appearance is enough for the same reason.
    HomeWorld world({"malwarePhishing"});
    const QSize size(460, 760);
    const auto result =
        harness.render(protectionPage("HomePage.qml", size), false, {{"tilesModel", object(world.tiles.get())}});
    ASSERT_TRUE(result.ok()) << result.problems().toStdString();
    const QRect band = result.namedItems.value("statsSection");
    const QRect grid = result.namedItems.value("tileGrid");
    const QRect blocked = result.namedItems.value("blockedCard");
    const QRect total = result.namedItems.value("totalCard");
    ASSERT_FALSE(band.isEmpty());
    ASSERT_FALSE(grid.isEmpty());
    EXPECT_EQ(band.left(), 16);
    // QRect::right() is left + width - 1. A band 428 px wide that starts at 16 ends at 443, not
    // 444. Both sides of the comparison use the same convention, so equal values do mean equal
    // edges.
    EXPECT_EQ(band.right(), grid.right());
    EXPECT_EQ(blocked.left(), grid.left());
    // One pixel of slack: two cards share the width with a gap between them, and a fractional
    // width can round either way at the far end.
    EXPECT_NEAR(total.right(), grid.right(), 1);
}

// Opens the blocklists page over three kinds of installed state, in light and dark, and expects it
// to draw without problems and to send the daemon nothing.
TEST_F(ProtectionPagesTest, BlocklistsPageLegacyV4AndLocked) {
    struct Case {
        const char* name;
        int format;
        bool manifest;
        bool locked;
    };
    // The fields are name, format, manifest and locked. Only the "v4" case has a manifest file
    // beside its configuration; the locked case is the legacy one with the parental lock on.
    for (const Case& c : {Case{"legacy", 3, false, false}, Case{"v4", 4, true, false}, Case{"locked", 3, false, true}}) {
        SCOPED_TRACE(c.name);
        test::BlocklistWorld world;
        world.writeConfig([&](auto& config) {
            config.enabledCategoryKeys = {"adsTrackersPro", "drugs", "facebook"};
            config.blocklistFormatVersion = c.format;
        });
        // The manifest has to be on disk before the version model below is built over the same
        // support folder.
        if (c.manifest) {
            format::V4Manifest m;
            int64_t id = 1;
            // The ids run from 1 in this order, so "drugs" gets 4. The keys deliberately do not
            // match the enabled ones: "facebook" is enabled above but missing here, while
            // "brandNewList" is here but not enabled, so the page meets both kinds of mismatch.
            for (const char* key : {"adsTrackersPro", "adsTrackersUltimate", "gambling", "drugs", "brandNewList"}) {
                m.categories.push_back(key);
                m.categoryStats[key] = {id++, 1, 1};
            }
            m.blocks = {{"Ads & tracking", {0, 2}}, {"Content & safety", {3, 9}}};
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
        // Both appearances use the same model, so the second render also covers a page opened over
        // a model that has already served one.
        for (bool dark : {false, true}) {
            const auto result = harness.render(protectionPage("BlocklistsPage.qml", QSize(560, 900)), dark,
                                               {{"screenModel", object(&model)}, {"blocklistManager", object(&blocklist)}});
            // Not fatal: nothing below reads the result, so a problem in light still lets dark be
            // drawn and reported.
            EXPECT_TRUE(result.ok()) << result.problems().toStdString();
        }
        EXPECT_TRUE(world.daemon.sent.empty());  // appearing sends nothing
    }
}

// Follows one request from the navigation object to the page's scroll position, first animated,
// then with reduced motion. It drives a live window because the positions on the way matter, which
// a single rendered image cannot show.
TEST_F(ProtectionPagesTest, PendingFocusScrollsTheSocialSectionToTheTop) {
    test::BlocklistWorld world;
    world.writeConfig([](auto& c) { c.blocklistFormatVersion = 3; });
    app::InstalledBlocklistVersionModel version(*world.config, world.supportDir());
    app::CategoryApplyController apply({}, nullptr, world.log.logger);
    // Declared before the model, which keeps a pointer to it, and so destroyed after it.
    app::BlocklistsNavigation navigation;
    app::BlocklistsScreenModel model({*world.config, *world.prefs.preferences, apply, version, nullptr, nullptr, nullptr,
                                      &navigation, nullptr, nullptr},
                                     world.log.logger);
    Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // As with any QQuickView, the initial properties must be set before the source is loaded.
    view.setInitialProperties({{"screenModel", object(&model)}});
    view.resize(560, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/BlocklistsPage.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    auto* flick = findItem(view.rootObject(), "blocklistsFlick");
    auto* social = findItem(view.rootObject(), "section_socialMedia");
    ASSERT_TRUE(flick && social);
    // The page starts at the top. The checks for positions on the way, and the wait for a contentY
    // above 0 further down, both rest on this.
    EXPECT_EQ(flick->property("contentY").toReal(), 0.0);

    // The page eases there: positions between the start and the section pass by.
    std::vector<qreal> positions;
    navigation.setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
    // Checked without running the event loop in between: the request is taken within the setter's
    // own call, so it cannot be acted on a second time later.
    EXPECT_FALSE(navigation.pendingFocus());  // the request is consumed
    // The section's top in the flickable's content coordinates, which is just the contentY that
    // brings it to the top of the window. Scrolling does not change it but layout can, so it is
    // worked out anew at each use rather than stored.
    auto socialTop = [&] {
        return social->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
    };
    // Ensures there is a distance to travel. With the section already near the top the search for
    // positions in between would say nothing.
    ASSERT_GT(socialTop(), 100);
    // It ends where the section is once the page has laid itself out.
    ASSERT_TRUE(test::spinUntil([&] {
        // Each poll records where the page is, so the condition doubles as the sampler. It holds
        // once the page is within half a pixel of the section.
        positions.push_back(flick->property("contentY").toReal());
        return std::abs(positions.back() - socialTop()) < 0.5;
    }, std::chrono::seconds(5)));
    // Waits on after the arrival, so that a scroll that only passes the section, or a late layout
    // that shifts it, is caught by the check that follows.
    test::spinFor(std::chrono::milliseconds(400));
    EXPECT_NEAR(flick->property("contentY").toReal(), socialTop(), 0.5);
    // One sample strictly in between is enough. With the section at 900, a jump leaves only
    // samples at 0 and 900, and neither lies between 1 and 899.
    EXPECT_TRUE(std::any_of(positions.begin(), positions.end(),
                            [&](qreal y) { return y > 1 && y < socialTop() - 1; }))
        << "the scroll jumped";

    // With reduced motion it goes there at once.
    palette.setReduceMotion(true);
    // Back to the start, so that the second request has the same way to go as the first.
    flick->setProperty("contentY", 0.0);
    navigation.setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
    // Stops at the first sign of movement, and the next line demands the final position at that
    // moment. An animated scroll would be caught here a few pixels from the top.
    ASSERT_TRUE(test::spinUntil([&] { return flick->property("contentY").toReal() > 0; }));
    EXPECT_NEAR(flick->property("contentY").toReal(), socialTop(), 0.5);
    palette.setReduceMotion(false);
}

// "Or select individually:" only over networks to select: an installed
// list without any offers the umbrella switch alone, and no disclosure.
TEST_F(ProtectionPagesTest, SocialSelectorInvitesAChoiceOnlyOfNetworksItHas) {
    // One network is enough to have something to choose; its map holds the keys a row of the
    // selector is given.
    const QVariantList networks = {QVariantMap{{"key", "facebook"}, {"name", "Facebook"}, {"icon", "person.2.fill"},
                                               {"isOn", false}}};
    struct Case {
        QVariantList platforms;
        bool allOn;
        bool caption, disclosure;
    };
    // The caption is expected with networks and the umbrella switch off, the disclosure button
    // with networks and the switch on. With no networks neither appears, whatever the switch says,
    // so the four cases cover each combination once.
    for (const Case& c : {Case{networks, false, true, false}, Case{{}, false, false, false},
                          Case{networks, true, false, true}, Case{{}, true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.platforms.size() << " networks, all on " << c.allOn);
        const QVariantMap section{{"allOn", c.allOn}, {"otherListed", false}, {"platforms", c.platforms}};
        const auto result = harness.render(protectionPage("SocialMediaSelector.qml", QSize(420, 220)), false,
                                           {{"section", section}});
        EXPECT_TRUE(result.ok()) << result.problems().toStdString();
        // Presence is compared in both directions, so an item that shows where it should not fails
        // just as a missing one does.
        EXPECT_EQ(result.namedItems.contains("selectIndividuallyCaption"), c.caption);
        EXPECT_EQ(result.namedItems.contains("socialIndividualChoice"), c.caption);
        EXPECT_EQ(result.namedItems.contains("socialDisclosureButton"), c.disclosure);
        EXPECT_TRUE(result.namedItems.contains("socialUmbrellaSwitch"));
    }
}

// Renders the status bar during a download, then the per-domain selector, both over the same
// blocklist fake.
TEST_F(ProtectionPagesTest, StatusBarAndOverrideSelectorOverRealModels) {
    test::protection::FakeBlocklistManager blocklist;
    blocklist.enabled = true;
    test::protection::FakeUpdateService updates;
    // A fraction that tells truncation from rounding: 0.427 must read as 42 % in the title below,
    // where rounding would give 43 %.
    updates.status = app::BlocklistDownloadStatus::downloading(0.427);
    app::ProtectionStatusBarModel::Sources sources;
    sources.blocklist = &blocklist;
    sources.updates = &updates;
    palette.setReduceMotion(true);  // the progress line without its animation
    app::ProtectionStatusBarModel bar(sources);
    bar.setExtensionReady(true);
    ASSERT_EQ(bar.statusTitle().toStdString(), "Downloading blocklist \u2022 42%");
    const auto result = harness.render(protectionPage("ProtectionStatusBar.qml", QSize(500, 36)), false, {{"model", object(&bar)}});
    ASSERT_TRUE(result.ok()) << result.problems().toStdString();
    const QRect line = result.namedItems.value("downloadLine");
    // The line follows the exact fraction and not the title's whole percent: 500 * 0.427 is 213.5,
    // while 42 % would be 210, outside the tolerance of 2.
    EXPECT_NEAR(line.width(), 500 * 0.427, 2);

    const auto selector = harness.render(protectionPage("DomainStateSelector.qml", QSize(90, 28)), true,
                                         {{"domain", "example.com"}, {"blocklistManager", object(&blocklist)}});
    EXPECT_TRUE(selector.ok()) << selector.problems().toStdString();
}

// Checking (the extension's first check under way): Home's card shows the
// busy ring used elsewhere, at the title's height right beside it, not a
// small ring at the card's far edge; none once the state is known.
TEST_F(ProtectionPagesTest, HomesCheckingRingStandsBesideItsTitle) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        HomeWorld world({"threatIntelligenceMini", "malwarePhishing"});
        // With both flags false the model counts as still checking. The call further down with
        // both true ends that state.
        world.tiles->setExtensionState(false, false);
        ASSERT_TRUE(world.tiles->isCheckingProtection());
        const auto result = harness.render(protectionPage("HomePage.qml", QSize(460, 760)), dark,
                                           {{"tilesModel", object(world.tiles.get())}});
        ASSERT_TRUE(result.ok()) << result.problems().toStdString();
        const QRect title = result.namedItems.value("statusTitle");
        const QRect spinner = result.namedItems.value("statusSpinner");
        ASSERT_FALSE(title.isEmpty());
        ASSERT_FALSE(spinner.isEmpty());
        // The bounds are relative to the title, so they hold whatever the font measures: beside a
        // title 20 px high the ring may be 10 to 20 px.
        EXPECT_GE(spinner.height(), title.height() / 2) << "as high as the title's letters";
        EXPECT_LE(spinner.height(), title.height());
        EXPECT_LE(std::abs(spinner.width() - spinner.height()), 1);
        EXPECT_LE(std::abs(spinner.center().y() - title.center().y()), 2) << "on the title's line";
        // Together with the next line this allows a gap of 0 to 16 px between title and ring, and
        // no overlap. It assumes a left-to-right layout.
        EXPECT_GE(spinner.left(), title.right());
        EXPECT_LE(spinner.left() - title.right(), 16) << "beside the title, not at the card's far edge";

        // The same world moves on to a known state, so the second render shows that the ring goes
        // away again and not merely that a fresh page lacks it.
        world.tiles->setExtensionState(true, true);
        const auto known = harness.render(protectionPage("HomePage.qml", QSize(460, 760)), dark,
                                          {{"tilesModel", object(world.tiles.get())}});
        ASSERT_TRUE(known.ok()) << known.problems().toStdString();
        EXPECT_TRUE(known.namedItems.value("statusSpinner").isEmpty());
    }
}

// While a switch of protection runs, its button shows a ring a user knows
// as "busy", as high as the caption beside it, light and dark, and the
// title keeps the state from before it.
TEST_F(ProtectionPagesTest, TheSwitchsBusyMarkIsARingAsHighAsItsCaption) {
    for (bool dark : {false, true}) {
        for (bool pausing : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (dark ? "dark" : "light") << (pausing ? " pausing" : " enabling"));
            test::protection::FakeBlocklistManager blocklist;
            // A press reverses the current state, so starting with protection on tests pausing and
            // starting with it off tests enabling.
            blocklist.enabled = pausing;
            app::ManualClock clock;
            // Both callbacks drop the completion they are given and the clock is never advanced,
            // so the switch gets no answer and stays under way for as long as the render takes.
            app::ProtectionSwitch protectionSwitch(
                {blocklist, &clock, [](std::function<void()>) {}, [](std::function<void()>) {}});
            app::ProtectionStatusBarModel::Sources sources;
            sources.blocklist = &blocklist;
            sources.protectionSwitch = &protectionSwitch;
            app::ProtectionStatusBarModel bar(sources);
            bar.setExtensionReady(true);
            bar.press();
            // Fatal: without a switch under way there is no ring, and the measurements below would
            // have nothing to measure.
            ASSERT_TRUE(bar.isToggling());
            EXPECT_EQ(bar.statusTitle().toStdString(), pausing ? "Protection Active" : "Protection Paused");
            const auto result =
                harness.render(protectionPage("ProtectionStatusBar.qml", QSize(640, 36)), dark, {{"model", object(&bar)}});
            ASSERT_TRUE(result.ok()) << result.problems().toStdString();
            const QRect spinner = result.namedItems.value("toggleSpinner");
            const QRect caption = result.namedItems.value("toggleTitle");
            ASSERT_FALSE(spinner.isEmpty());
            ASSERT_FALSE(caption.isEmpty());
            // As high as the caption's letters: more than its font's size less one.
            EXPECT_GE(spinner.height(), 12);
            EXPECT_LE(spinner.height(), caption.height());
            EXPECT_LE(std::abs(spinner.width() - spinner.height()), 1);
            // A ring: ink along three quarters of its rim at least (wherever
            // it has turned to), none at its middle, which is the button's fill.
            const QRect toggle = result.namedItems.value("protectionToggle");
            // The button's fill is taken 5 px in from its right edge at mid-height, beyond the
            // caption, so that it is the plain background for both ring checks.
            const QColor fill = result.image.pixelColor(toggle.right() - 5, toggle.center().y());
            EXPECT_LT(contrast(result.image.pixelColor(spinner.center()), fill), 1.1);
            int inked = 0;
            // Twelve probes, 30 degrees apart. The radius is 1.5 px short of the edge so that they
            // fall inside the stroke: a ring 14 px wide gives 5.5, and at 30 degrees the probe is
            // 5 px right of and 3 px below the centre.
            for (int angle = 0; angle < 360; angle += 30) {
                const double r = spinner.width() / 2.0 - 1.5;
                const QPoint at(spinner.center().x() + int(std::lround(r * std::cos(angle * M_PI / 180))),
                                spinner.center().y() + int(std::lround(r * std::sin(angle * M_PI / 180))));
                inked += contrast(result.image.pixelColor(at), fill) > 1.25;
            }
            // A gap of a quarter turn costs three of the twelve probes, and one more may be lost
            // to rounding at the ends of the arc. A dot or a short arc stays well below eight.
            EXPECT_GE(inked, 8) << "the ring";
        }
    }
}

// The DNS proxy stopped, not answering or not installed with protection on,
// over the real models, light and dark: the status bar reads "Protection
// Unavailable" with a red edge, and its button is Repair, filled red with
// its label read. Waiting for approval the toggle is disabled and looks it:
// no colour of its own (an enabled button's slate or sage), a faint grey
// hardly apart from the bar, its label still read. The home card is red
// with the warning symbol, and the tiles that are on keep no green tick;
// nor under a pause the user chose.
TEST_F(ProtectionPagesTest, AFailedProxyReadsAsAFailureAndItsButtonRepairs) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Written out rather than read from the palette, so that a change of the palette's red
        // shows up here instead of silently moving both sides of the comparison.
        const QColor red = dark ? QColor("#ff756e") : QColor("#b4251a");
        for (const app::ExtensionStatus& status :
             {app::ExtensionStatus::notRunning(), app::ExtensionStatus::notAnswering(),
              app::ExtensionStatus(app::ExtensionStatus::Kind::notInstalled),
              app::ExtensionStatus(app::ExtensionStatus::Kind::pendingApproval)}) {
            SCOPED_TRACE(status.logText().toStdString());
            // The one status in the list that the user has to resolve by approving, so the bar is
            // expected to offer no repair and its button is disabled.
            const bool pending = status.kind() == app::ExtensionStatus::Kind::pendingApproval;
            test::protection::FakeBlocklistManager blocklist;
            blocklist.enabled = true;
            app::ProtectionStatusBarModel::Sources sources;
            sources.blocklist = &blocklist;
            app::ProtectionStatusBarModel bar(sources);
            // Not ready but known is what separates a failure from a check still under way; the
            // status then says which failure it is.
            bar.setExtensionReady(false);
            bar.setExtensionKnown(true);
            bar.setExtensionStatus(status);
            ASSERT_EQ(bar.isToggleDisabled(), pending);
            const auto result =
                harness.render(protectionPage("ProtectionStatusBar.qml", QSize(640, 36)), dark, {{"model", object(&bar)}});
            ASSERT_TRUE(result.ok()) << result.problems().toStdString();
            EXPECT_TRUE(result.elidedTexts.isEmpty()) << result.elidedTexts.join('\n').toStdString();
            EXPECT_EQ(result.accessibleNames.value("protectionToggle").toStdString(),
                      pending ? "Enable protection" : "Repair protection");
            const QRect toggle = result.namedItems.value("protectionToggle");
            ASSERT_FALSE(toggle.isEmpty());
            // One pixel from the bar's top, above the button, where the bar's own background
            // shows. It is the reference for the edge and for the disabled fill.
            const QColor background = result.image.pixelColor(toggle.center().x(), 1);
            const QColor fill = result.image.pixelColor(toggle.right() - 5, toggle.center().y());
            if (!pending) {
                EXPECT_TRUE(near(fill, red)) << fill.name().toStdString();
                // Half of the bar's 36 px is 18, so this probe meets the left edge at mid-height.
                EXPECT_TRUE(near(result.image.pixelColor(1, 18), over(red, background)))
                    << result.image.pixelColor(1, 18).name().toStdString();
                // What follows concerns the disabled button alone.
                continue;
            }
            EXPECT_LT(contrast(fill, background), 1.3) << fill.name().toStdString() << " on " << background.name().toStdString();
            // The fill's distance from each colour of an enabled button is the sum of the three
            // channel differences. A fill of (128, 128, 128) against (100, 140, 110) gives 28 + 12
            // + 18 = 58, which is not above 60 and would count as looking like it.
            for (const QColor enabled : {Palette::slate(), palette.sage(), palette.green()}) {
                EXPECT_GT(std::abs(fill.red() - enabled.red()) + std::abs(fill.green() - enabled.green()) +
                              std::abs(fill.blue() - enabled.blue()),
                          60)
                    << fill.name().toStdString() << " looks like " << enabled.name().toStdString();
            }
        }

        // The same tiles stop blocking in two ways: the user's pause, with the extension in order,
        // and a missing extension, with protection still on. The badges must tell them apart
        // although the ticks look alike.
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(paused ? "paused by the user" : "failed");
            HomeWorld world({"threatIntelligenceMini", "malwarePhishing", "adsTrackersPro"});
            if (paused) {
                // Set before the extension's state, so that the model takes up that state with the
                // pause already in place.
                world.blocklist.enabled = false;
                world.tiles->setExtensionState(true, true);
            } else {
                world.tiles->setExtensionState(false, true, true,
                                               app::ExtensionStatus(app::ExtensionStatus::Kind::notInstalled));
                ASSERT_TRUE(world.tiles->isProtectionFailed());
            }
            ASSERT_FALSE(world.tiles->isBlocking());
            const auto home = harness.render(protectionPage("HomePage.qml", QSize(460, 760)), dark,
                                             {{"tilesModel", object(world.tiles.get())}});
            ASSERT_TRUE(home.ok()) << home.problems().toStdString();
            const QRect card = home.namedItems.value("statusCard");
            ASSERT_FALSE(card.isEmpty());
            if (!paused) {
                QColor tint = red;
                tint.setAlphaF(0.08f);
                EXPECT_TRUE(near(home.image.pixelColor(card.right() - 8, card.center().y()),
                                 over(tint, palette.windowBackground())));
            }
            // Beside the grey tick the badge says why, not "Blocking" or the level.
            EXPECT_EQ(home.accessibleNames.value("badgeText_threatsAndMalware").toStdString(),
                      paused ? "Paused" : "Not blocking");
            // A category that is off stays "Off" in both situations: the reason for not blocking
            // is given only where blocking was asked for.
            EXPECT_EQ(home.accessibleNames.value("badgeText_adultContent").toStdString(), "Off");
            const QRect tick = home.namedItems.value("tileTick_threatsAndMalware");
            ASSERT_FALSE(tick.isEmpty());
            const QColor green = palette.green();
            // Every pixel of the tick is compared, with a tolerance of 24, so even a small green
            // part fails. The check is fatal so that it ends at the first hit instead of reporting
            // hundreds.
            for (int y = tick.top(); y <= tick.bottom(); ++y) {
                for (int x = tick.left(); x <= tick.right(); ++x) {
                    ASSERT_FALSE(near(home.image.pixelColor(x, y), green, 24)) << "a green tick at " << x << "," << y;
                }
            }
        }
    }
}

// Drives the level dots on Home as assistive technology does, through the value and action
// interfaces, then with a mouse click, and follows each change into the tiles model and on to the
// daemon.
TEST_F(ProtectionPagesTest, LevelDotsReportTheirValueAdjustAndSelect) {
    HomeWorld world({"threatIntelligenceMini", "malwarePhishing", "adsTrackersPro"});
    // Declared after the world and so destroyed before it: the page still refers to the world's
    // tiles model.
    PageWindow page(palette, "HomePage.qml", QSize(460, 760), {{"tilesModel", object(world.tiles.get())}});
    ASSERT_EQ(page.view->status(), QQuickView::Ready);
    // The level as the model has it, counted from 0, while the spoken value counts from 1: level 3
    // here is "Level 4 of 5". The result is -1 for a tile without a level entry and -2 when there
    // is no such tile, so the two failures can be told apart.
    auto level = [&](const char* key) {
        for (const QVariant& t : world.tiles->tiles()) {
            const QVariantMap tile = t.toMap();
            if (tile.value("key").toString() == QLatin1String(key)) return tile.value("level", -1).toInt();
        }
        return -2;
    };
    // Acknowledges as successful whatever is waiting, and goes on until nothing is, so that a send
    // set off by an answer is answered as well.
    auto answerSends = [&] {
        while (!world.daemon.acks.empty()) world.daemon.answerAck(app::DaemonAck(std::monostate{}));
    };
    struct Tile {
        const char* key;
        const char* value;
    };
    // Ads at Pro (3 of 5), threats at Mini (1 of 3), gambling off.
    for (const Tile& t : {Tile{"adsAndTracking", "Level 3 of 5"}, Tile{"threatsAndMalware", "Level 1 of 3"},
                          Tile{"gambling", "Off"}}) {
        SCOPED_TRACE(t.key);
        QQuickItem* indicator = page.item(QStringLiteral("levelIndicator_") + t.key);
        ASSERT_TRUE(indicator);
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(indicator);
        // The interface must exist and offer both a value and actions; the lambdas below use these
        // without testing them again.
        ASSERT_TRUE(a11y && a11y->valueInterface() && a11y->actionInterface());
        EXPECT_EQ(a11y->text(QAccessible::Name).toStdString(), "Protection level");
        EXPECT_EQ(a11y->role(), QAccessible::Slider);
        EXPECT_EQ(a11y->valueInterface()->currentValue().toString().toStdString(), t.value);
    }

    // Adjusting: one step up and down, nothing past either end. (The home
    // page builds its tiles afresh on each change: each step asks anew.)
    auto adjust = [&](const char* key, const QString& action) {
        QAccessible::queryAccessibleInterface(page.item(QStringLiteral("levelIndicator_") + key))
            ->actionInterface()
            ->doAction(action);
    };
    auto value = [&](const char* key) {
        return QAccessible::queryAccessibleInterface(page.item(QStringLiteral("levelIndicator_") + key))
            ->valueInterface()
            ->currentValue()
            .toString()
            .toStdString();
    };
    const QString up = QAccessibleActionInterface::increaseAction();
    const QString down = QAccessibleActionInterface::decreaseAction();
    adjust("adsAndTracking", up);
    // Read before the daemon has answered: the model shows the new level at once and does not wait
    // for the acknowledgement.
    EXPECT_EQ(level("adsAndTracking"), 3);
    answerSends();
    EXPECT_EQ(value("adsAndTracking"), "Level 4 of 5");
    adjust("adsAndTracking", up);
    answerSends();
    // Counted at the top level, after two steps up from index 2 to 4. Steps past either end must
    // leave this number unchanged, which proves that they send nothing and do not merely repeat
    // the present level.
    const size_t sends = world.daemon.sent.size();
    adjust("adsAndTracking", up);
    EXPECT_EQ(level("adsAndTracking"), 4);
    EXPECT_EQ(world.daemon.sent.size(), sends);
    EXPECT_EQ(value("adsAndTracking"), "Level 5 of 5");
    // Threats start at Mini, the lowest level, so a step down has nowhere to go.
    adjust("threatsAndMalware", down);
    EXPECT_EQ(level("threatsAndMalware"), 0);
    EXPECT_EQ(world.daemon.sent.size(), sends);
    // No level yet: either direction chooses the middle (1 of the 2 gambling levels).
    adjust("gambling", down);
    EXPECT_EQ(level("gambling"), 1);
    answerSends();
    EXPECT_EQ(value("gambling"), "Level 2 of 2");

    // A click on a dot chooses its level; its tooltip is the level's description.
    QQuickItem* adsIndicator = page.item("levelIndicator_adsAndTracking");
    QQuickItem* light = findItem(adsIndicator, "levelDot0");
    ASSERT_TRUE(light);
    EXPECT_EQ(attached(light, "ToolTip.text").toString().toStdString(), "Basic blocking - minimal impact on browsing");
    page.click(page.centre(light));
    EXPECT_EQ(level("adsAndTracking"), 0);
    answerSends();
}

// Tests the level indicator by itself, in a window exactly its own size: four dots of 10 px and
// three gaps of 4 px make 52 px.
TEST_F(ProtectionPagesTest, LevelDotsFillsTooltipsAndHover) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QColor tile("#3b82f6");
        struct Case {
            bool enabled;
            int current;
        };
        // A level chosen on an enabled tile, the same level on a tile that is off, and an enabled
        // tile with no level, given as -1.
        for (const Case& c : {Case{true, 1}, Case{false, 1}, Case{true, -1}}) {
            SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " level " << c.current);
            palette.setReduceMotion(false);
            PageWindow page(palette, "VerticalLevelIndicator.qml", QSize(10, 52),
                            {{"levelCount", 4},
                             {"currentLevelIndex", c.current},
                             {"tileColor", tile},
                             {"isEnabled", c.enabled},
                             {"levelNames", QStringList{"A", "B", "C"}},
                             {"levelDescriptions", QStringList{"first"}}},
                            dark);
            ASSERT_EQ(page.view->status(), QQuickView::Ready);
            // What the dots are drawn on: the gap between the top two.
            const QColor window = page.pixel(QPoint(5, 12));
            const QColor grey("#9CA3AF");
            for (int i = 0; i < 4; ++i) {
                QQuickItem* dot = page.item(QStringLiteral("levelDot%1").arg(i));
                ASSERT_TRUE(dot);
                EXPECT_EQ(dot->width(), 10);
                // A level fills its own dot and all below it: at level 1 dots 0 and 1 are filled.
                // At -1 no index qualifies, so none is.
                const bool active = c.enabled && c.current >= i;
                // Off beats everything: on a disabled tile each dot is grey at 25 %, even those
                // the level would fill. Otherwise a filled dot is the opaque tile colour and an
                // empty one the same colour at 15 %.
                const QColor expected = !c.enabled ? over(grey, 0.25, window) : active ? tile : over(tile, 0.15, window);
                EXPECT_TRUE(near(page.pixel(page.centre(dot)), expected)) << "dot " << i;
            }
            // Dots 4 apart, the lowest level at the bottom.
            EXPECT_EQ(page.item("levelDot0")->mapToScene({0, 0}).y() - page.item("levelDot1")->mapToScene({0, 0}).y(), 14);
            // Each dot takes the best text there is: its description, else its name, else its
            // number. One description and three names are given for four dots, so dot 0 says
            // "first", dots 1 and 2 their names, and dot 3 falls back to index + 1, "Level 4".
            const char* tips[] = {"first", "B", "C", "Level 4"};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(attached(page.item(QStringLiteral("levelDot%1").arg(i)), "ToolTip.text").toString().toStdString(), tips[i]);
        }
        // Hover grows the dot by 15 % (not under reduced motion); the square is its hit area.
        for (bool reduce : {false, true}) {
            palette.setReduceMotion(reduce);
            PageWindow page(palette, "VerticalLevelIndicator.qml", QSize(10, 52),
                            {{"levelCount", 4}, {"currentLevelIndex", 1}, {"tileColor", tile}, {"isEnabled", true}}, dark);
            // Above the current level of 1, so this is an empty dot: hovering works on those too,
            // since they are the ones a user would pick.
            QQuickItem* dot = page.item("levelDot2");
            QQuickItem* face = page.item("levelDotFace2");
            ASSERT_TRUE(dot && face);
            page.move(page.centre(dot));
            // Hover arrives through the event loop after the pointer has moved, so it is waited
            // for and not read at once.
            ASSERT_TRUE(test::spinUntil([&] { return dot->property("hovered").toBool(); }));
            if (reduce) {
                // The scale sits on the face and not on the dot, so the area that takes the
                // pointer keeps its size while the face grows.
                EXPECT_EQ(face->scale(), 1.0);
            } else {
                // The growth is animated, so the final scale is waited for; the small margin
                // absorbs floating-point error.
                EXPECT_TRUE(test::spinUntil([&] { return std::abs(face->scale() - 1.15) < 1e-6; }));
            }
        }
        palette.setReduceMotion(false);
    }
}

TEST_F(ProtectionPagesTest, BlocklistsPageTipHintAndUserListMenu) {
    // The lists over a manager that records removals.
    struct ListManager : test::protection::FakeBlocklistManager {
        // Two domains, so that the removal below can show that the clicked row's domain goes, here
        // the second, and not simply the first.
        QStringList blocklist() const override { return {"ads.example.net", "tracker.example.com"}; }
        void removeBlockedDomain(const QString& domain) override { removed.push_back(domain.toStdString()); }
        std::vector<std::string> removed;
    };
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        test::BlocklistWorld world;
        world.writeConfig([](auto& c) {
            c.enabledCategoryKeys = {"adsTrackersPro"};
            c.blocklistFormatVersion = 3;
        });
        app::InstalledBlocklistVersionModel version(*world.config, world.supportDir());
        app::CategoryApplyController apply({}, nullptr, world.log.logger);
        test::protection::FakeParentalLock lock;
        lock.setLocked(locked);
        ListManager lists;
        app::BlocklistsScreenModel model({*world.config, *world.prefs.preferences, apply, version, &lists, &lock,
                                          nullptr, nullptr, nullptr, nullptr},
                                         world.log.logger);
        app::ShellPreview preview;  // a finished tour: the tips show
        // Tall, so that much of the long page is in view at once, but the test still scrolls
        // before it clicks a row.
        PageWindow page(palette, "BlocklistsPage.qml", QSize(560, 1800),
                        {{"screenModel", object(&model)},
                         {"blocklistManager", object(&lists)},
                         {"shell", object(&preview.shell())}});
        ASSERT_EQ(page.view->status(), QQuickView::Ready);

        // The tip, as a banner that can be dismissed for good.
        QQuickItem* tip = page.item("blocklistsTip");
        ASSERT_TRUE(tip);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_EQ(findItem(tip, "tipText")->property("text").toString().toStdString(),
                  "Fine-tune your protection by enabling individual category blocklists.");
        // Dismissed in the unlocked pass only. The shell is asked afterwards too: hiding the
        // banner must also be remembered there, and for this tip alone, so the statistics tip is
        // still due.
        if (!locked) {
            page.click(page.centre(findItem(tip, "dismissTipButton")));
            EXPECT_FALSE(tip->isVisible());
            EXPECT_FALSE(preview.shell().tipVisible("blocklists"));
            EXPECT_TRUE(preview.shell().tipVisible("statistics"));
        }

        // The recommended level carries the hint, the others none.
        QQuickItem* pro = page.item("radio_adsTrackersPro");
        QQuickItem* light = page.item("radio_adsTrackersLight");
        ASSERT_TRUE(pro && light);
        EXPECT_EQ(attached(pro, "Accessible.description").toString().toStdString(), "Recommended option");
        EXPECT_EQ(attached(light, "Accessible.description").toString().toStdString(), "");

        // A domain row's context menu: "Remove Domain", disabled while locked.
        QQuickItem* row = page.item("domainRow-tracker.example.com");
        ASSERT_TRUE(row);
        auto* flick = page.item("blocklistsFlick");
        // A click reaches only what the window shows, so the row is first scrolled into view, 100
        // px below the top: a row at 1500 in the content sets contentY to 1400.
        flick->setProperty("contentY", row->mapToItem(flick->property("contentItem").value<QQuickItem*>(), {0, 0}).y() - 100);
        page.click(page.centre(row), Qt::RightButton);
        QQuickItem* item = nullptr;
        // The menu opens after the click, so its item is searched for anew at each poll. A visible
        // item can still lack a size, and its centre is of use only once it has a height.
        ASSERT_TRUE(test::spinUntil([&] {
            item = page.item("removeDomainMenuItem");
            return item && item->isVisible() && item->height() > 0;
        }));
        EXPECT_EQ(item->property("text").toString().toStdString(), "Remove Domain");
        EXPECT_EQ(item->isEnabled(), !locked);
        // Clicked in the locked pass as well: looking disabled is not enough, the click must have
        // no effect either.
        page.click(page.centre(item));
        if (locked) {
            EXPECT_TRUE(lists.removed.empty());
        } else {
            EXPECT_EQ(lists.removed, std::vector<std::string>{"tracker.example.com"});
        }
    }
}

// The standalone previews that screens draws follow the chosen language:
// their stand-in texts through the catalog, their layout right to left as
// the application's windows lay pages out.
TEST_F(ProtectionPagesTest, StandalonePreviewsFollowTheLanguageAndItsDirection) {
    // Lives to the end of the test, so that both the page created directly and the one the harness
    // renders find the German texts.
    test::GermanTexts german({{"Protection starting", "Schutz startet"}, {"Threats & Malware", "Bedrohungen & Malware"}});
    ASSERT_EQ(german.error(), "");
    PageHarness::Page home;
    // If no page is registered as "home" the address stays empty, which the assertion after the
    // loop catches.
    for (const PageHarness::Page& page : PageHarness::registeredPages()) {
        if (page.name == QLatin1String("home")) home = page;
    }
    ASSERT_TRUE(home.url.isValid());
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine, home.url);
        // Declared after the engine and the component, so that the page is destroyed before both.
        std::unique_ptr<QObject> page(component.create());
        ASSERT_TRUE(page) << component.errorString().toStdString();
        QQuickItem* title = findItem(qobject_cast<QQuickItem*>(page.get()), "statusTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), "Schutz startet");
    }
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const auto result = harness.render(home, false, home.initialProperties);
    // The direction belongs to the whole process, so it is put back right after the render and
    // before the assertion: a failure there returns at once and would leave later tests laid out
    // right to left.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    ASSERT_TRUE(result.ok()) << result.problems().toStdString();
    // The first tile on the right, the status symbol right of the title.
    EXPECT_GT(result.namedItems.value("tile_threatsAndMalware").left(), result.namedItems.value("tile_adultContent").left());
    EXPECT_GT(result.namedItems.value("statusCircle").left(), result.namedItems.value("statusTitle").left());
}

// The level selectors' radio rows: the ring and its dot, the plain name, the
// badge at the trailing end, and a faint accent fill only under the pointer.
TEST_F(ProtectionPagesTest, RadioRowsRingBadgeAndHoverFill) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        test::BlocklistWorld world;
        world.writeConfig([](auto& c) {
            c.enabledCategoryKeys = {"adsTrackersPro"};
            c.blocklistFormatVersion = 3;
        });
        app::InstalledBlocklistVersionModel version(*world.config, world.supportDir());
        app::CategoryApplyController apply({}, nullptr, world.log.logger);
        app::BlocklistsScreenModel model({*world.config, *world.prefs.preferences, apply, version, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr},
                                         world.log.logger);
        PageWindow page(palette, "BlocklistsPage.qml", QSize(560, 900), {{"screenModel", object(&model)}}, dark);
        ASSERT_EQ(page.view->status(), QQuickView::Ready);
        QQuickItem* pro = page.item("radio_adsTrackersPro");      // chosen and recommended
        QQuickItem* light = page.item("radio_adsTrackersLight");  // neither
        ASSERT_TRUE(pro && light);
        // Parks the pointer in the corner. The dark pass would otherwise begin with it where the
        // light pass left it, on a row, and a hover fill would upset the checks for an untinted
        // row.
        page.move(QPoint(0, 0));
        EXPECT_EQ(pro->property("radius").toReal(), 8);

        struct Row {
            QQuickItem* row;
            bool chosen;
        };
        for (const Row& r : {Row{pro, true}, Row{light, false}}) {
            SCOPED_TRACE(r.chosen ? "chosen" : "not chosen");
            // Searched from the row, since both rows use these names and a search from the page
            // would find the first row's each time.
            QQuickItem* ring = findItem(r.row, "radio");
            QQuickItem* dot = findItem(r.row, "radioDot");
            ASSERT_TRUE(ring && dot);
            EXPECT_EQ(ring->width(), 18);
            EXPECT_EQ(ring->height(), 18);
            // Half of 18, which makes the square a circle.
            EXPECT_EQ(ring->property("radius").toReal(), 9);
            EXPECT_EQ(QQmlProperty::read(ring, "border.width").toReal(), 2);
            QColor secondary = palette.textSecondary();
            // The text colour's own alpha is scaled, not replaced: a colour already at 0.6 would
            // come out at 0.18.
            secondary.setAlphaF(secondary.alphaF() * 0.3f);
            EXPECT_EQ(QQmlProperty::read(ring, "border.color").value<QColor>(), r.chosen ? palette.sage() : secondary);
            EXPECT_EQ(dot->isVisible(), r.chosen);
            if (r.chosen) {
                EXPECT_EQ(dot->width(), 10);
                // The middle of the 10 px dot is (5, 5) in its own coordinates and must fall on
                // the middle of the 18 px ring, (9, 9).
                EXPECT_EQ(dot->mapToItem(ring, QPointF(5, 5)), QPointF(9, 9));  // centred
            }
            // The name stays in its plain weight, chosen or not.
            EXPECT_EQ(findItem(r.row, "radioName")->property("font").value<QFont>().weight(), QFont::Normal);
            // Selection alone never tints the row.
            EXPECT_EQ(r.row->property("color").value<QColor>().alpha(), 0);
        }

        // The badge only on the recommended row, squared off, at the trailing end.
        QQuickItem* badge = findItem(pro, "recommendedBadge");
        ASSERT_TRUE(badge);
        EXPECT_TRUE(badge->isVisible());
        // The badge exists in the plain row too and is only hidden, so its visibility is checked
        // and not its absence.
        EXPECT_FALSE(findItem(light, "recommendedBadge")->isVisible());
        EXPECT_EQ(badge->property("radius").toReal(), 4);
        // Measures the badge's right edge in the row's coordinates: 12 px short of the row's
        // width.
        EXPECT_NEAR(badge->mapToItem(pro, QPointF(badge->width(), 0)).x(), pro->width() - 12, 0.5);

        // Under the pointer: the accent at 5 %.
        page.move(page.centre(light));
        ASSERT_TRUE(test::spinUntil([&] { return light->property("hovered").toBool(); }));
        QColor fill = palette.sage();
        fill.setAlphaF(0.05f);
        // Read as soon as the row reports the pointer, with no further wait, so the fill has to be
        // there together with the hover.
        const QColor hovered = light->property("color").value<QColor>();
        EXPECT_TRUE(near(hovered, fill, 1));
        // At 5 % a small error in alpha is a large one in relation, so it has its own check:
        // anything outside 0.045 to 0.055 fails.
        EXPECT_NEAR(hovered.alphaF(), 0.05, 0.005);
        EXPECT_EQ(pro->property("color").value<QColor>().alpha(), 0);
    }
}

// A refused switch's reason in each language of the catalogs, in the window
// and in the notification's lookup: the daemon's reasons the catalogs know
// translated (the back-off's wait in the language's digits), any other as
// the daemon wrote it.
TEST(SwitchRefusalTextTest, TheDaemonsReasonReadsInEachLanguage) {
    using app::SwitchRefusalText;
    // Each text is a part that the result must contain, not the whole sentence. For the back-off
    // in other languages that part is just the number, in the digits the language writes.
    struct Case {
        const char* language;
        const char* locked;
        const char* backOff;
    } cases[] = {
        {"en", "Settings are locked. Unlock parental controls to make changes.",
         "Too many incorrect PIN attempts. Try again in 30 seconds."},
        {"ar", "\u0627\u0644\u0625\u0639\u062f\u0627\u062f\u0627\u062a \u0645\u0642\u0641\u0644\u0629.",
         "\u0663\u0660"},
        {"zh-Hans", "\u8bbe\u7f6e\u5df2\u9501\u5b9a", "30"},
    };
    const QString locked = QStringLiteral("Settings are locked. Unlock parental controls to make changes.");
    const QString backOff = QStringLiteral("Too many incorrect PIN attempts. Try again in 30 seconds.");
    const QString unknown = QStringLiteral("Helper exited with status 3");
    app::Localizer localizer{QString::fromLatin1(app::Localizer::defaultDirectory), platform::Logger("t", "i18n")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // As the application sets the language: its locale writes the numbers.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.language)));
        localizer.setLanguage(QString::fromLatin1(c.language));
        localizer.setPlatformLanguage(QString::fromLatin1(c.language));
        // The flag picks the lookup: false for the window's language, true for the platform's.
        // Both are set to the same language above, so the same expectations serve for both.
        for (bool platform : {false, true}) {
            const QString saidLocked = SwitchRefusalText::localized(localizer, locked, platform);
            const QString saidBackOff = SwitchRefusalText::localized(localizer, backOff, platform);
            EXPECT_TRUE(saidLocked.contains(QString::fromUtf8(c.locked))) << saidLocked.toStdString();
            EXPECT_TRUE(saidBackOff.contains(QString::fromUtf8(c.backOff))) << saidBackOff.toStdString();
            // English must come back unchanged and any other language must not. This catches a
            // text that was left untranslated but happens to contain the expected part, such as
            // the digits "30".
            EXPECT_EQ(saidLocked == locked, std::string(c.language) == "en");
            EXPECT_EQ(saidBackOff == backOff, std::string(c.language) == "en");
            // A reason the catalogs do not know passes through untouched in every language, so the
            // user still gets to read something.
            EXPECT_EQ(SwitchRefusalText::localized(localizer, unknown, platform), unknown);
            // Another wait is written with its own number.
            const QString other = SwitchRefusalText::localized(
                localizer, QStringLiteral("Too many incorrect PIN attempts. Try again in 300 seconds."), platform);
            // "300" contains "30", so a search for the number could not tell the two waits apart.
            // Comparing the whole texts does: a number fixed in the translation would make them
            // equal.
            EXPECT_NE(other, saidBackOff);
        }
    }
    // Puts the process-wide locale back for the tests that follow. The checks above are not fatal,
    // so a failed one still lets the test reach this line.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    localizer.setLanguage(QStringLiteral("en"));
    localizer.setPlatformLanguage(QStringLiteral("en"));
}
