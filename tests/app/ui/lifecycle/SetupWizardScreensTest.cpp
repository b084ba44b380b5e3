#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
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

// Each failed step's page says what failed, why and what to do (the failure
// box, in the step's card), and its button offers the step again; every
// page's card fits above the buttons.
TEST(SetupWizardTest, AFailedStepSaysWhyAndOffersItAgain) {
    ASSERT_TRUE(ferrow::app::AppFonts::install());
    ferrow::app::Palette palette{nullptr};
    PageHarness harness{palette};
    const PageHarness::Page page{QStringLiteral("wizard"), QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/StartupCheckView.qml")),
                                 QSize(540, 600)};
    int failedCases = 0;
    for (const auto& c : SetupWizardPreview::allCases()) {
        SCOPED_TRACE(c.name().toStdString());
        SetupWizardPreview model(c.step, c.state, c.repair, c.allHealthy, c.failed);
        const auto result = harness.render(page, false, {{QStringLiteral("wizard"), QVariant::fromValue<QObject*>(&model)}});
        ASSERT_TRUE(result.ok()) << result.problems().toStdString();
        EXPECT_EQ(!result.namedItems.value("stepFailure").isEmpty(), c.failed);
        // The whole card above the buttons: nothing of it cut at the window's edge.
        const QRect card = result.namedItems.value("stepCard");
        const QRect actions = result.namedItems.value("actionArea");
        ASSERT_FALSE(actions.isEmpty());
        if (!card.isEmpty()) {
            EXPECT_LE(card.bottom(), actions.top()) << "the card runs under the buttons";
        }
        if (!c.failed) continue;
        ++failedCases;
        EXPECT_EQ(model.primaryTitle().toStdString(), "Try Again");
        EXPECT_FALSE(model.failure().isEmpty());
    }
    EXPECT_EQ(failedCases, 4);
}
