/*
 * Renders the app's two surfaces and the controls gallery off a shared palette and checks pixels,
 * item names and accessible names, then drives one live window to watch a sidebar row fade in. The
 * fixture's preview holds the model state: a test changes selection or modes there, takes the
 * properties for one context, and hands them with the page of that surface to the harness. What
 * comes back is a snapshot, so a later change of state needs a new render to be seen. The
 * acknowledgements test stands apart and needs only its own model.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <chrono>

#include "app/core/AboutModel.h"
#include "app/core/ShellModel.h"
#include "app/core/SidebarDestination.h"
#include "app/core/SurfaceModel.h"
#include "app/ui/AppFonts.h"
#include "app/ui/PageHarness.h"
#include "app/ui/Palette.h"
#include "app/ui/ShellPreview.h"
#include "support/ColorChecks.h"

using namespace ferrow::app;
using ferrow::test::near;
using ferrow::test::over;

namespace {

// Looks the page up by its registered name. An unknown name is no failure here but gives a
// default-constructed page, so the names in the tests must match the registry exactly.
PageHarness::Page surfacePage(const QString& name) {
    for (const auto& p : PageHarness::registeredPages()) {
        if (p.name == name) return p;
    }
    return {};
}

// The harness is built from a reference to the palette, so the palette has to stay declared before
// it: members are constructed in that order and destroyed in reverse.
class SurfacesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is rendered or
    // measured without the app's fonts.
    void SetUp() override { ASSERT_TRUE(AppFonts::install()); }

    Palette palette{nullptr};
    PageHarness harness{palette};
    ShellPreview preview;
};

}  // namespace

// Every page in both surfaces, light and dark: no QML warnings, not blank,
// the selected row tinted sage, the page area on the scheme's background.
TEST_F(SurfacesTest, EveryPageLoadsInBothSurfacesAndAppearances) {
    for (const QString& surface : {QStringLiteral("main-window"), QStringLiteral("popover")}) {
        // Page name and context have to agree, as the properties passed to the page come from the
        // surface model of that context.
        const auto context = surface == "popover" ? FerrowViewContext::popover : FerrowViewContext::window;
        for (SidebarDestination::Value destination : SidebarDestination::allCases()) {
            const QString raw = SidebarDestination::rawValue(destination);
            // The selection is made before the properties are taken and the page drawn, so the
            // render shows this destination as the selected row.
            preview.select(raw);
            for (bool dark : {false, true}) {
                SCOPED_TRACE((surface + " " + raw + (dark ? " dark" : " light")).toStdString());
                const PageHarness::Result result = harness.render(surfacePage(surface), dark, preview.properties(context));
                EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join("\n").toStdString();
                // Fatal, unlike the checks around it: the pixel reads further down mean nothing on
                // a null image.
                ASSERT_FALSE(result.image.isNull());
                EXPECT_FALSE(PageHarness::isBlank(result.image));
                EXPECT_EQ(result.image.size(), surfacePage(surface).size);

                ASSERT_TRUE(result.namedItems.contains("contentView"));
                const QRect content = result.namedItems.value("contentView");
                // The statistics and logs destinations show the real pages, on their empty state here.
                if (destination == SidebarDestination::statistics) {
                    EXPECT_TRUE(result.namedItems.contains("statisticsPage"));
                    EXPECT_TRUE(result.namedItems.contains("section-hourly"));
                }
                if (destination == SidebarDestination::logs) {
                    EXPECT_TRUE(result.namedItems.contains("logsPage"));
                    EXPECT_TRUE(result.namedItems.contains("emptyState"));
                }
                // The sample lies 3 pixels in from the top right corner. QRect::right() is left +
                // width - 1, so content 200 wide at x 100 ends at 299 and is read at x 296. The
                // about destination is left out of this check.
                if (destination != SidebarDestination::about) {
                    EXPECT_TRUE(near(result.image.pixelColor(content.right() - 3, content.top() + 3),
                                     palette.windowBackground()));
                }
                // The account destination has its selected row under a name of its own; the other
                // destinations are found by their raw value, as in "sidebarRow-settings".
                const QString rowName = destination == SidebarDestination::account ? QStringLiteral("accountIndicator")
                                                                                     : "sidebarRow-" + raw;
                ASSERT_TRUE(result.namedItems.contains(rowName)) << rowName.toStdString();
                const QRect row = result.namedItems.value(rowName);
                // Inside the row, clear of the leading bar, the symbol and the text.
                const QColor tint = result.image.pixelColor(row.right() - 6, row.top() + 3);
                // Sage at 15 percent over the control background: a channel of 100 over one of 200
                // comes to 0.15 * 100 + 0.85 * 200 = 185. The comparison uses near, not equality,
                // as blending rounds.
                EXPECT_TRUE(near(tint, over(palette.sage(), 0.15, palette.controlBackground())));
            }
        }
    }
}

// The gallery takes no surface properties, so it is rendered with the page and the scheme alone.
TEST_F(SurfacesTest, ControlsGalleryDrawsWithoutWarnings) {
    for (bool dark : {false, true}) {
        const PageHarness::Result result = harness.render(surfacePage("controls"), dark);
        EXPECT_TRUE(result.ok()) << result.warnings.join("\n").toStdString();
    }
}

TEST_F(SurfacesTest, SidebarRowsFollowTheModesAndNameTheFullTitle) {
    SurfaceModel& popover = preview.surface(FerrowViewContext::popover);
    // Reads the rows anew at each call, so the same lambda shows the list before and after a mode
    // change.
    auto destinations = [&] {
        QStringList list;
        for (const QVariant& row : popover.sidebarRows()) list << row.toMap().value("destination").toString();
        return list;
    };
    // Holds only because the preview starts with developer mode on; the test switches it off
    // further down.
    EXPECT_EQ(destinations().last(), "developer");
    const QVariantMap dev = popover.sidebarRows().last().toMap();
    EXPECT_EQ(dev.value("shortTitle").toString(), "Dev");
    EXPECT_EQ(dev.value("title").toString(), "Developer");  // the accessible name's part
    // With both modes off three rows are left. The list is compared whole, so an extra row or
    // another order fails too.
    preview.shell().setExpertMode(false);
    preview.shell().setDeveloperMode(false);
    EXPECT_EQ(destinations(), (QStringList{"basic", "settings", "about"}));

    // The accessible name of the popover's developer row.
    preview.shell().setDeveloperMode(true);
    const PageHarness::Result result =
        harness.render(surfacePage("popover"), false, preview.properties(FerrowViewContext::popover));
    EXPECT_EQ(result.accessibleNames.value("sidebarRow-developer"), "Navigate to Developer");
    EXPECT_EQ(result.accessibleNames.value("accountIndicator"), "Account: jane.doe@example.com, verified");
    EXPECT_EQ(result.accessibleNames.value("surfaceHeader"), "Ferrow by Zunia, protection active");
    EXPECT_EQ(result.accessibleNames.value("openWindowButton"), "Open Ferrow in a window");
    // The result above was taken while filtering was on, so the paused header needs a second
    // render with freshly taken properties.
    preview.shell().setFilteringEnabled(false);
    EXPECT_EQ(harness.render(surfacePage("popover"), false, preview.properties(FerrowViewContext::popover))
                  .accessibleNames.value("surfaceHeader"),
              "Ferrow by Zunia, protection paused");
}

TEST(AcknowledgementsTest, ResourceCreditsTheCompilerAndTheSymbolFont) {
    AboutModel about(AboutModel::Inputs{});
    const QVariantList entries = about.acknowledgements();
    // Fatal, as the fixed indexes below would run past the end of a shorter list. The order of the
    // entries is part of what is tested.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].toMap().value("name").toString(), "Velmor DNS Blocklists");
    EXPECT_EQ(entries[1].toMap().value("name").toString(), "v4tool");
    EXPECT_EQ(entries[1].toMap().value("license").toString(), "GPL-3.0");
    EXPECT_EQ(entries[2].toMap().value("license").toString(), "Unlicense");
    EXPECT_EQ(entries[3].toMap().value("name").toString(), "Material Icons");
    EXPECT_EQ(entries[3].toMap().value("license").toString(), "Apache-2.0");
    for (const QVariant& entry : entries) {
        const QString link = entry.toMap().value("linkText").toString();
        EXPECT_FALSE(link.isEmpty());
        // The link text is what a reader sees, so it must be filled but carry no scheme.
        EXPECT_FALSE(link.contains("https://"));
    }
    EXPECT_TRUE(about.acknowledgementNotice().contains("GPL-3.0"));
}

// A row that joins the sidebar moves in while fading in; the rows shown at
// first and those that stay do not animate.
TEST_F(SurfacesTest, ARowThatJoinsTheSidebarFadesIn) {
    // The view is built by hand here instead of through the harness, because a fade can only be
    // followed in a window that lives on over several rounds of events. Its QML needs the shared
    // palette in place before it loads.
    Palette::setShared(&palette);
    palette.setDark(false);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Off before the view loads, so that the developer row is not among the rows shown at first
    // and can join later.
    preview.shell().setDeveloperMode(false);
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(preview.properties(FerrowViewContext::window));
    view.resize(900, 650);
    view.setSource(surfacePage("main-window").url);
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    // Repeater rows are in the visual tree only.
    auto row = [&](const QString& name) -> QQuickItem* {
        QList<QQuickItem*> items{view.rootObject()};
        // A breadth-first walk over childItems(), since findChild follows QObject parents and
        // would not reach these rows. The list grows while it is walked, so it is indexed: an
        // append may reallocate and would invalidate iterators.
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == "sidebarRow-" + name) return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    };
    // Handling one event can post another, so a few passes are made before the first state is
    // judged.
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    settle();
    ASSERT_NE(row("settings"), nullptr);
    EXPECT_DOUBLE_EQ(row("settings")->opacity(), 1.0) << "rows shown at first";

    preview.shell().setDeveloperMode(true);
    // A single pass on purpose: enough for the row to be created, while its fade should still be
    // under way when the opacity is read.
    QCoreApplication::processEvents();
    QQuickItem* developer = row("developer");
    ASSERT_NE(developer, nullptr);
    EXPECT_LT(developer->opacity(), 1.0) << "the joining row starts faded";
    EXPECT_DOUBLE_EQ(row("settings")->opacity(), 1.0) << "a row that stays";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The row is looked up again in each round instead of relying on the earlier pointer. Reaching
    // the deadline ends the loop without a failure of its own; the expectation after it reports a
    // fade that never finished.
    while (row("developer")->opacity() < 1.0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_DOUBLE_EQ(row("developer")->opacity(), 1.0);
}
