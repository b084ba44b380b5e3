/*
 * Draws registered pages and small QML snippets through a common fixture and checks the pictures:
 * colours against the palette, warnings, blankness, text contrast, icons and animation length. The
 * fixture hands its palette to the harness; each render returns an image with its warnings and
 * named item rectangles, and the tests compare pixels with what the palette then says. One test
 * builds a button in an engine of its own instead. The last two run the screens tool as a separate
 * process and judge its exit code and the PNG files it leaves.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <vector>

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/TextContrastAudit.h"
#include "support/ColorChecks.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/ScreensToolRun.h"
#include "support/TempDir.h"

using ferrow::app::PageHarness;
using ferrow::app::Palette;
using ferrow::test::near;
using ferrow::test::over;

namespace {

// The name must match exactly. An unknown one gives a default-made Page and no error here, so a
// mistyped name shows only in what the render returns.
PageHarness::Page themePage(const std::string& name) {
    for (const auto& p : PageHarness::registeredPages()) {
        if (p.name.toStdString() == name) return p;
    }
    return {};
}

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ferrow::app::AppFonts::install()); }

    // Each call overwrites the same Page.qml, so a second render replaces the first one's source,
    // while the earlier Result stays usable as a value. The final false asks for the light
    // appearance.
    PageHarness::Result renderQml(const std::string& qml, QSize size = QSize(120, 60)) {
        const auto file = dir.path() / "Page.qml";
        ferrow::test::writeText(file, qml);
        return harness.render({"page", QUrl::fromLocalFile(QString::fromStdString(file.string())), size}, false);
    }

    ferrow::test::TempDir dir;
    // Declared before the harness, which is built from it, and so destroyed after it.
    Palette palette{nullptr};
    PageHarness harness{palette};
};

}  // namespace

TEST_F(ThemeTest, GalleryInLightAndDarkWithoutWarnings) {
    // Filled in the light pass and compared in the dark one, so the loop has to take false first.
    QRgb lightCorner = 0;
    for (bool dark : {false, true}) {
        const PageHarness::Result result = harness.render(themePage("gallery"), dark);
        EXPECT_TRUE(result.warnings.isEmpty()) << result.warnings.join("\n").toStdString();
        ASSERT_FALSE(result.image.isNull());
        EXPECT_FALSE(PageHarness::isBlank(result.image));
        EXPECT_EQ(result.image.size(), QSize(900, 700));
        // The expected colour is read after the render, so this counts on the palette still being
        // in the appearance just drawn.
        EXPECT_TRUE(near(result.image.pixelColor(2, 2), palette.windowBackground(), 2)) << "dark=" << dark;
        ASSERT_TRUE(result.namedItems.contains("card"));
        const QRect card = result.namedItems.value("card");
        // A point near the card's lower right corner, 30 pixels in and 15 up, measured from the
        // drawn rectangle so that it follows the card if the layout moves.
        const QColor inside = result.image.pixelColor(card.right() - 30, card.bottom() - 15);
        // The light card is translucent, so its pixel is the card colour laid over the window
        // background, not the card colour itself.
        EXPECT_TRUE(near(inside, over(palette.cardBackground(), palette.windowBackground()), 2)) << "dark=" << dark;
        if (!dark) lightCorner = result.image.pixel(2, 2);
        else EXPECT_NE(result.image.pixel(2, 2), lightCorner);
    }
    // The card colours as the two appearances define them.
    palette.setDark(true);
    EXPECT_EQ(palette.cardBackground(), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f));
    palette.setDark(false);
    // The tolerance leaves room for an alpha held in 8 bits: 0.3 becomes 77 / 255, which is 0.302.
    EXPECT_NEAR(palette.cardBackground().alphaF(), 0.3, 0.01);
    // State names are the same colours.
    EXPECT_EQ(palette.property("ferrowSageHover").value<QColor>(), palette.green());
    EXPECT_EQ(palette.property("ferrowSuccess").value<QColor>(), palette.sage());
    EXPECT_EQ(palette.property("ferrowBlocked").value<QColor>(), palette.coral());
}

TEST_F(ThemeTest, MainWindowInLightAndDark) {
    for (bool dark : {false, true}) {
        const PageHarness::Result result = harness.render(themePage("main-window"), dark);
        // ok() covers more than the gallery test asks for: it is false for warnings, for a blank
        // picture and for text of too low contrast.
        EXPECT_TRUE(result.ok()) << result.problems().toStdString();
        EXPECT_TRUE(near(result.image.pixelColor(2, 2), palette.windowBackground(), 2));
    }
}

TEST_F(ThemeTest, HarnessFailsOnWarningsAndBlankPages) {
    // Calling an undefined function compiles but raises a ReferenceError when the page completes.
    // The error names the function, which ties the warning to this cause.
    const auto broken = renderQml("import QtQuick\nRectangle { color: \"red\"; Component.onCompleted: missing() }\n");
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(broken.warnings.join("\n").contains("missing")) << broken.warnings.join("\n").toStdString();

    // A single flat colour raises no warning, so here the blank picture alone has to make the page
    // fail.
    const auto blank = renderQml("import QtQuick\nRectangle { color: \"white\" }\n");
    EXPECT_TRUE(blank.warnings.isEmpty());
    EXPECT_TRUE(PageHarness::isBlank(blank.image));
    EXPECT_FALSE(blank.ok());
}

// The contrast check of every drawn page: a grey caption on white fails
// (and fails the page), black passes, large text needs 3 : 1 only, a faded
// text counts as drawn, a covered one and a symbol are not read. A disabled
// section's texts are read too: turned grey they pass, faded they fail.
TEST_F(ThemeTest, ContrastCheckReadsTheTextsAsDrawn) {
    // Three of these texts must be reported. Grey is 2.85 : 1; black at opacity 0.3 comes out near
    // #b3b3b3, about 2.1 : 1; #555555 at 0.5 comes out as #aaaaaa, about 2.3 : 1. The others pass
    // or are skipped: #888888 reaches about 3.5 : 1, enough at 26 pixels, #595959 reaches 7 : 1,
    // and the later white rectangle hides "under".
    const auto result = renderQml(
        "import QtQuick\nimport Ferrow\nRectangle { color: \"white\"\n"
        "  Text { objectName: \"grey\"; text: \"grey\"; color: \"#999999\"; font.pixelSize: 12 }\n"
        "  Text { y: 16; text: \"black\"; color: \"black\"; font.pixelSize: 12 }\n"
        "  Text { objectName: \"faded\"; y: 32; text: \"faded\"; color: \"black\"; opacity: 0.3; font.pixelSize: 12 }\n"
        "  Text { x: 60; y: 2; text: \"under\"; color: \"#eeeeee\"; font.pixelSize: 12 }\n"
        "  Rectangle { x: 55; y: 0; width: 65; height: 24; color: \"white\" }\n"
        "  Icon { x: 100; y: 2; name: \"shield.fill\"; color: \"#eeeeee\"; size: 16 }\n"
        "  Text { x: 60; y: 26; text: \"big\"; color: \"#888888\"; font.pixelSize: 26 }\n"
        "  Item { enabled: false; y: 64; width: 120; height: 36\n"
        "    Text { objectName: \"lockedFaded\"; text: \"faded lock\"; color: \"#555555\"; opacity: 0.5; font.pixelSize: 12 }\n"
        "    Text { y: 16; text: \"grey lock\"; color: \"#595959\"; font.pixelSize: 12 } }\n"
        "}\n",
        QSize(120, 100));
    ASSERT_TRUE(result.warnings.isEmpty()) << result.warnings.join("\n").toStdString();
    EXPECT_FALSE(result.ok());
    const QString found = result.lowContrast.join("\n");
    EXPECT_EQ(result.lowContrast.size(), 3) << found.toStdString();
    // With no warnings and a picture that is not blank, the problems consist of the contrast lines
    // alone, in the same order.
    EXPECT_EQ(result.problems(), found);
    EXPECT_TRUE(found.contains("“grey” (grey): #999999 on #ffffff, 2.85 : 1 (needs 4.5 : 1)")) << found.toStdString();
    EXPECT_TRUE(found.contains("“faded” (faded)")) << found.toStdString();
    EXPECT_TRUE(found.contains("“faded lock” (lockedFaded)")) << found.toStdString();
    // The largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(ferrow::app::TextContrastAudit::ratio(Qt::black, Qt::white), 21.0, 1e-9);
}

TEST_F(ThemeTest, UnknownSymbolDrawsNothing) {
    const auto unknown = renderQml(
        "import QtQuick\nimport Ferrow\nRectangle { color: \"white\"\n"
        "  Icon { name: \"no.such.symbol\"; color: \"black\"; size: 40 } }\n");
    EXPECT_TRUE(unknown.warnings.isEmpty()) << unknown.warnings.join("\n").toStdString();
    EXPECT_TRUE(PageHarness::isBlank(unknown.image));
    // The counterpart to the unknown name: the same page with a known symbol is not blank, so the
    // blank picture above comes from the name and not from the size or colour.
    const auto known = renderQml(
        "import QtQuick\nimport Ferrow\nRectangle { color: \"white\"\n"
        "  Icon { name: \"shield.fill\"; color: \"black\"; size: 40 } }\n");
    EXPECT_TRUE(known.ok()) << known.problems().toStdString();
}

TEST_F(ThemeTest, ReducedMotionStopsAnimations) {
    palette.setReduceMotion(true);
    // The page turns the duration into a colour that a pixel can prove. The text keeps the picture
    // from being one flat colour, which ok() would refuse, and the sampled point (110, 50) lies
    // far from it in the 120 by 60 image.
    const auto still = renderQml(
        "import QtQuick\nimport Ferrow\nRectangle { color: Theme.animationDuration === 0 ? \"white\" : \"black\"\n"
        "  Text { text: Theme.animationDuration } }\n");
    EXPECT_TRUE(still.ok());
    EXPECT_EQ(still.image.pixelColor(110, 50), QColor(Qt::white));
    palette.setReduceMotion(false);
    const auto moving = renderQml(
        "import QtQuick\nimport Ferrow\nRectangle { color: Theme.animationDuration === 150 ? \"white\" : \"black\"\n"
        "  Text { text: Theme.animationDuration } }\n");
    EXPECT_EQ(moving.image.pixelColor(110, 50), QColor(Qt::white));
}

// A button taken away at once (its page rebuilt, its window closed) leaves
// no script error behind from its deferred set-up.
TEST_F(ThemeTest, AButtonGoneBeforeItSettlesLeavesNoScriptError) {
    // No harness render happens here, so the test itself publishes the palette for the button's
    // QML and withdraws it at the end.
    Palette::setShared(&palette);
    QStringList warnings;
    {
        // Declared before the engine, so it outlives it and also catches messages raised while the
        // engine is torn down. The block ends the capture before the list is read.
        PageHarness::MessageCapture capture(warnings);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import Ferrow\nFerrowButton { text: \"Go\" }\n", QUrl());
        std::unique_ptr<QObject> button(component.create());
        ASSERT_TRUE(button) << component.errorString().toStdString();
        // The button goes before the event loop has turned once, so work it put off is still
        // pending; the 50 ms below give that work its chance to run and complain.
        button.reset();
        ferrow::test::spinFor(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(warnings.join('\n').toStdString(), "");
    Palette::setShared(nullptr);
}

TEST(ScreensToolTest, WritesEveryPageInLightAndDark) {
    ferrow::test::TempDir dir;
    ferrow::test::ScreensToolRun screens({"--out", QString::fromStdString((dir.path() / "out").string())});
    ASSERT_TRUE(screens.waitForFinished()) << "the tool stopped writing images: " << screens.output().toStdString();
    ASSERT_EQ(screens.exitCode(), 0) << screens.errors().toStdString();
    for (const auto& themePage : PageHarness::registeredPages()) {
        // The left side is a plain char pointer, and adding a QString to it joins the two into one
        // path such as out/gallery-light.png.
        QImage light((dir.path() / "out").c_str() + QString("/%1-light.png").arg(themePage.name));
        QImage dark((dir.path() / "out").c_str() + QString("/%1-dark.png").arg(themePage.name));
        ASSERT_FALSE(light.isNull()) << themePage.name.toStdString();
        ASSERT_FALSE(dark.isNull()) << themePage.name.toStdString();
        EXPECT_EQ(light.size(), themePage.size);
        EXPECT_FALSE(PageHarness::isBlank(light));
        // Differing corner pixels show that the two files really hold two appearances and not the
        // same picture saved twice.
        EXPECT_NE(light.pixel(2, 2), dark.pixel(2, 2));
    }
}

// Arabic (right to left) and Chinese, light and dark: every page drawn
// without a warning and with every text at the contrast it needs (the
// tool fails on either), the models' texts in the language too.
TEST(ScreensToolTest, EveryPageReadsInArabicAndChinese) {
    ferrow::test::TempDir dir;
    std::vector<std::unique_ptr<ferrow::test::ScreensToolRun>> runs;
    const QStringList languages{"ar", "zh-Hans"};
    for (const QString& language : languages) {
        // Both runs are made before either is waited for, and each writes to a directory named
        // after its language, so neither can overwrite the other's images.
        runs.push_back(std::make_unique<ferrow::test::ScreensToolRun>(QStringList{
            "--language", language, "--out", QString::fromStdString((dir.path() / language.toStdString()).string())}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(languages.at(qsizetype(i)).toStdString());
        ASSERT_TRUE(runs[i]->waitForFinished()) << "the tool stopped writing images";
        const QString errors = runs[i]->errors();
        QStringList problems;
        // The filter only picks the lines worth showing in the failure message; the exit code
        // decides the test.
        for (const QString& line : errors.split('\n')) {
            if (line.contains("low contrast") || line.contains("failed") || line.contains("qrc:")) problems << line;
        }
        EXPECT_EQ(runs[i]->exitCode(), 0) << problems.join('\n').toStdString();
    }
}
