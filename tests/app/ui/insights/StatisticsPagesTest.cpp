#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <functional>

#include "app/core/foundation/Preferences.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "screens/PageFixtures.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/ColorChecks.h"

using ferrow::app::PageHarness;
using ferrow::app::Palette;
using ferrow::test::over;

namespace {

PageHarness::Page statisticsPage(const std::string& name) {
    for (const auto& p : PageHarness::registeredPages()) {
        if (p.name.toStdString() == name) return p;
    }
    return {};
}

// Whether some pixel of `area` is within `tolerance` of `color` on each channel.
bool shows(const QImage& image, QRect area, QColor color, int tolerance = 4) {
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - color.red()) <= tolerance && std::abs(p.green() - color.green()) <= tolerance &&
                std::abs(p.blue() - color.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

int sections(const PageHarness::Result& result) {
    int count = 0;
    for (auto it = result.namedItems.begin(); it != result.namedItems.end(); ++it) {
        if (it.key().startsWith("section-")) ++count;
    }
    return count;
}

class StatisticsPagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ferrow::app::AppFonts::install()); }

    Palette palette{nullptr};
    PageHarness harness{palette};
};

}  // namespace

TEST_F(StatisticsPagesTest, StatisticsPageHasEightSectionsInExpertModeAndSixWithout) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        for (const auto& [expert, expected] : {std::pair{true, 8}, std::pair{false, 6}}) {
            ferrow::screens::PageFixtures fixtures;
            ferrow::app::ShellPreview preview;  // the tour finished: the page's tip is its first section
            QVariantMap properties = fixtures.statistics(expert);
            properties.insert("shell", QVariant::fromValue<QObject*>(&preview.shell()));
            const auto result = harness.render(statisticsPage("statistics"), dark, properties);
            ASSERT_TRUE(result.ok()) << result.problems().toStdString();
            EXPECT_EQ(sections(result), expected) << "expert " << expert;
            EXPECT_EQ(result.accessibleNames.value("tipText").toStdString(),
                      "View detailed blocking analytics, including per-category breakdowns.");
            EXPECT_EQ(result.namedItems.contains("dailyChart"), expert);
            ASSERT_TRUE(result.namedItems.contains("hourlyChart"));
            // The blocked part of the bars, over the card over the window.
            palette.setDark(dark);
            QColor blocked = palette.coral();
            blocked.setAlphaF(0.8f);
            const QColor expectedColor = over(blocked, over(palette.cardBackground(), palette.windowBackground()));
            EXPECT_TRUE(shows(result.image, result.namedItems.value("hourlyChart"), expectedColor))
                << expectedColor.name().toStdString();
        }
    }
}

TEST_F(StatisticsPagesTest, LogsPageShowsRowsBadgesSearchAndLock) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ferrow::screens::PageFixtures fixtures(true);
        QVariantMap properties = fixtures.logs();
        ASSERT_EQ(fixtures.logsModel->filteredCount(), 30);
        const auto all = harness.render(statisticsPage("logs"), dark, properties);
        ASSERT_TRUE(all.ok()) << all.problems().toStdString();
        ASSERT_TRUE(all.namedItems.contains("logList"));
        EXPECT_FALSE(all.namedItems.value("logList").isEmpty());
        EXPECT_TRUE(all.namedItems.contains("domainSelector"));
        // Badge colours: blocked red and allowed green at least (each with its label at 4.5 : 1).
        const QColor red = dark ? QColor("#ff756e") : QColor("#b4251a");
        const QColor green = dark ? QColor("#30d158") : QColor("#1a6e2d");
        const QColor blue = dark ? QColor("#4fa4ff") : QColor("#005cbf");
        EXPECT_TRUE(shows(all.image, all.image.rect(), red, 2));
        EXPECT_TRUE(shows(all.image, all.image.rect(), green, 2));
        EXPECT_TRUE(shows(all.image, all.image.rect(), blue, 2));

        fixtures.logsModel->setSearchText("MAIL");
        EXPECT_EQ(fixtures.logsModel->filteredCount(), 4);
        const auto searched = harness.render(statisticsPage("logs"), dark, properties);
        ASSERT_TRUE(searched.ok()) << searched.problems().toStdString();

        fixtures.logsModel->setSearchText(" nothing");
        // The whole log is searched on a worker: "Searching…" until its result is in.
        ferrow::screens::PageFixtures::waitFor([&] { return !fixtures.logsModel->searchPending(); });
        const auto empty = harness.render(statisticsPage("logs"), dark, properties);
        ASSERT_TRUE(empty.ok());
        EXPECT_FALSE(empty.namedItems.value("emptyState").isEmpty());
        // Says that nothing matches, and offers the way back to the whole log.
        EXPECT_EQ(empty.accessibleNames.value("emptyTitle").toStdString(), "No Matching Queries");
        EXPECT_TRUE(empty.namedItems.contains("clearSearchAction"));
        EXPECT_TRUE(empty.namedItems.contains("clearSearchButton"));
        EXPECT_FALSE(all.namedItems.contains("clearSearchAction"));
        EXPECT_FALSE(all.namedItems.contains("clearSearchButton"));
    }
}

TEST_F(StatisticsPagesTest, AppDetailPageInLightAndDark) {
    for (bool dark : {false, true}) {
        for (bool locked : {false, true}) {
            ferrow::screens::PageFixtures fixtures(locked);
            const auto properties = fixtures.appDetail();
            EXPECT_EQ(fixtures.detail->pickerEnabled(), !locked);
            EXPECT_EQ(fixtures.detail->currentPolicyText(), "allowAll");
            const auto result = harness.render(statisticsPage("app-detail"), dark, properties);
            ASSERT_TRUE(result.ok()) << result.problems().toStdString();
            EXPECT_TRUE(result.namedItems.contains("policyPicker"));
        }
    }
}

TEST_F(StatisticsPagesTest, TheTipShowsOnlyAfterTheTourAndUntilDismissed) {
    ferrow::screens::PageFixtures fixtures;
    ferrow::app::ShellPreview preview;
    QVariantMap properties = fixtures.statistics(true);
    properties.insert("shell", QVariant::fromValue<QObject*>(&preview.shell()));
    const QString tour = QStringLiteral("onboarding.hasCompletedFeatureTour");
    struct Step {
        const char* name;
        std::function<void()> apply;
        bool tip;
    };
    const Step steps[] = {
        {"tour not finished", [&] { preview.preferences().setBool(tour, false); }, false},
        {"tour finished", [&] { preview.preferences().setBool(tour, true); }, true},
        {"dismissed", [&] { preview.shell().dismissTip("statistics"); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        const auto result = harness.render(statisticsPage("statistics"), false, properties);
        ASSERT_TRUE(result.ok()) << result.problems().toStdString();
        EXPECT_EQ(result.namedItems.contains("section-tip"), step.tip);
        EXPECT_EQ(sections(result), step.tip ? 8 : 7);
    }
    // Dismissing one screen's tip leaves the others.
    EXPECT_TRUE(preview.shell().tipVisible("blocklists"));
    EXPECT_TRUE(preview.shell().tipVisible("settings"));
}

TEST_F(StatisticsPagesTest, ApplicationIconsFromTheIconThemeAndFromFiles) {
    using Fixtures = ferrow::screens::PageFixtures;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Fixtures fixtures;
        const auto list = harness.render(statisticsPage("statistics"), dark, fixtures.statistics(false));
        ASSERT_TRUE(list.ok()) << list.problems().toStdString();
        const QRect rows = list.namedItems.value("appList");
        ASSERT_FALSE(rows.isEmpty());
        // The browser's entry names a theme icon, the mail program's a file.
        EXPECT_TRUE(shows(list.image, rows, Fixtures::themeIconColor(), 2));
        EXPECT_TRUE(shows(list.image, rows, Fixtures::fileIconColor(), 2));
        const auto detail = harness.render(statisticsPage("app-detail"), dark, fixtures.appDetail());
        ASSERT_TRUE(detail.ok()) << detail.problems().toStdString();
        EXPECT_TRUE(shows(detail.image, detail.image.rect(), Fixtures::themeIconColor(), 2));
    }
}
