#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "screens/previews/PageHarness.h"
#include "screens/previews/SetupWizardPreview.h"
#include "support/ScreensToolRun.h"
#include "support/TempDir.h"

using ferrow::app::PageHarness;
using ferrow::app::SetupWizardPreview;

// `screens --wizard` draws the set-up window in every step it shows in
// every state, and the four failed actions, in both appearances, each
// without a QML warning.
TEST(SetupWizardTest, ScreensToolWritesAPagePerStepAndState) {
    ferrow::test::TempDir dir;
    const QString out = QString::fromStdString((dir.path() / "out").string());
    ferrow::test::ScreensToolRun screens({"--wizard", "--out", out});
    ASSERT_TRUE(screens.waitForFinished()) << "the tool stopped writing images: " << screens.output().toStdString();
    ASSERT_EQ(screens.exitCode(), 0) << screens.errors().toStdString();
    const auto cases = SetupWizardPreview::allCases();
    EXPECT_EQ(cases.size(), 6 * 6 + 2 + 4);
    for (const auto& c : cases) {
        const QImage light(out + QStringLiteral("/wizard-%1-light.png").arg(c.name()));
        const QImage dark(out + QStringLiteral("/wizard-%1-dark.png").arg(c.name()));
        ASSERT_FALSE(light.isNull()) << c.name().toStdString();
        ASSERT_FALSE(dark.isNull()) << c.name().toStdString();
        EXPECT_EQ(light.size(), QSize(540, 600));
        EXPECT_FALSE(PageHarness::isBlank(light));
        EXPECT_NE(light.pixel(2, 2), dark.pixel(2, 2));
    }
}
