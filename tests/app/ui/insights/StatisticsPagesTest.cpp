#include <gtest/gtest.h>

#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <functional>
#include <memory>

#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/insights/StackedBarLayout.h"
#include "app/core/insights/StatisticsShaping.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/insights/StackedBarChart.h"
#include "screens/PageFixtures.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/ColorChecks.h"
#include "support/DrawnArea.h"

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

namespace {

// The statistics page in a window of its own, in a language (right to left
// for Arabic, as the application's windows lay pages out), with counts of
// six and seven digits.
struct LargeCountsPage {
    LargeCountsPage(Palette& palette, const QString& language, int width)
        : localizer(QString::fromLatin1(ferrow::app::Localizer::defaultDirectory), ferrow::platform::Logger("t", "i18n")) {
        QLocale::setDefault(QLocale(language));
        localizer.setPlatformLanguage(language);
        localizer.setLanguage(language);
        QGuiApplication::setLayoutDirection(language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        Palette::setShared(&palette);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        Palette::themeWindow(view.get());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(fixtures.statistics(true));
        view->resize(width, 1240);
        view->setSource(PageHarness::pageUrl("StatisticsPage.qml"));
        if (view->status() != QQuickView::Ready) return;
        if (language == "ar") {
            QQmlContext* context = qmlContext(view->rootObject());
            QQmlProperty(view->rootObject(), QStringLiteral("LayoutMirroring.enabled"), context).write(true);
            QQmlProperty(view->rootObject(), QStringLiteral("LayoutMirroring.childrenInherit"), context).write(true);
        }
        view->show();
        view->grabWindow();  // laid out and drawn
    }
    ~LargeCountsPage() {
        view.reset();
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        QLocale::setDefault(previousLocale);
        localizer.setLanguage(QStringLiteral("en"));
        localizer.setPlatformLanguage(QStringLiteral("en"));
        Palette::setShared(nullptr);
    }
    QQuickItem* item(const QString& name) const {
        QList<QQuickItem*> items{view->contentItem()};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->objectName() == name && items[i]->isVisible()) return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    }

    const QLocale previousLocale;
    ferrow::screens::PageFixtures fixtures{false, 20000};
    ferrow::app::Localizer localizer;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

QString describe(const QRectF& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

// The hourly chart's title and legend never overlap: side by side where both
// fit, the legend on a line of its own under the title where they do not;
// in English, Arabic (right to left) and Chinese, from the main window's
// width down to narrower than the popover's page.
TEST_F(StatisticsPagesTest, TheActivityTitleAndLegendNeverOverlap) {
    for (const char* language : {"en", "ar", "zh-Hans"}) {
        for (int width : {700, 300, 160}) {
            SCOPED_TRACE(std::string(language) + " at " + std::to_string(width));
            LargeCountsPage page(palette, QString::fromLatin1(language), width);
            ASSERT_EQ(page.view->status(), QQuickView::Ready);
            QQuickItem* title = page.item("hourlyTitle");
            QQuickItem* legend = page.item("hourlyLegend");
            ASSERT_TRUE(title && legend);
            const QRectF titleArea = ferrow::test::drawnArea(title);
            const QRectF legendArea = ferrow::test::drawnArea(legend);
            ASSERT_FALSE(titleArea.isEmpty());
            ASSERT_FALSE(legendArea.isEmpty());
            EXPECT_FALSE(titleArea.intersects(legendArea))
                << "title " << describe(titleArea).toStdString() << ", legend " << describe(legendArea).toStdString();
            // Both inside the page's column, and the legend at the trailing edge.
            QQuickItem* chart = page.item("hourlyChart");
            ASSERT_NE(chart, nullptr);
            const QRectF column = chart->mapRectToScene(QRectF(-12, 0, chart->width() + 24, chart->height()));
            for (const QRectF& area : {titleArea, legendArea}) {
                EXPECT_GE(area.left(), column.left() - 0.5) << describe(area).toStdString();
                EXPECT_LE(area.right(), column.right() + 0.5) << describe(area).toStdString();
                EXPECT_LE(area.bottom(), column.top()) << describe(area).toStdString();
            }
            if (std::string(language) == "ar") {
                EXPECT_LT(legendArea.left(), column.left() + 1);
            } else {
                EXPECT_GT(legendArea.right(), column.right() - 1);
            }
        }
    }
}

// Counts of six and seven digits: the charts' y axes write them as the count
// cards do ("2.0M") and none of their labels is cut, in English, Arabic and
// Chinese.
TEST_F(StatisticsPagesTest, SevenDigitCountsFitTheChartsAxes) {
    for (const char* language : {"en", "ar", "zh-Hans"}) {
        SCOPED_TRACE(language);
        LargeCountsPage page(palette, QString::fromLatin1(language), 640);
        ASSERT_EQ(page.view->status(), QQuickView::Ready);
        auto* card = page.item("todayCard");
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->property("value").toString().endsWith("M")) << card->property("value").toString().toStdString();
        for (const char* name : {"hourlyChart", "dailyChart"}) {
            SCOPED_TRACE(name);
            auto* chart = qobject_cast<ferrow::app::StackedBarChart*>(page.item(QString::fromLatin1(name)));
            ASSERT_NE(chart, nullptr);
            const auto layout = chart->layout();
            ASSERT_GE(layout.axisMaximum, 1000000);
            const QFontMetricsF metrics(chart->labelFont());
            const auto grid = ferrow::app::StackedBarLayout::gridValues(layout.axisMaximum);
            ASSERT_EQ(layout.yLabels.size(), grid.size());
            for (size_t i = 0; i < grid.size(); ++i) {
                const auto& label = layout.yLabels[i];
                EXPECT_EQ(label.text, ferrow::app::StatisticsShaping::formatNumber(grid[i]));
                const QRectF box = ferrow::app::StackedBarLayout::yLabelBox(layout, label.position);
                EXPECT_GE(box.left(), 0);
                EXPECT_GE(box.top(), 0);
                EXPECT_LE(box.bottom(), chart->height());
                EXPECT_GE(box.width(), metrics.horizontalAdvance(label.text)) << label.text.toStdString();
            }
        }
    }
}

// In Arabic both charts are laid out right to left, as the rest of the page:
// the y axis and its labels at the right edge, the oldest bar at the right;
// in English at the left. Each y label is drawn where the layout puts it.
TEST_F(StatisticsPagesTest, InArabicTheChartsAreMirrored) {
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        const bool rtl = std::string(language) == "ar";
        LargeCountsPage page(palette, QString::fromLatin1(language), 640);
        ASSERT_EQ(page.view->status(), QQuickView::Ready);
        const QImage image = page.view->grabWindow();
        for (const char* name : {"hourlyChart", "dailyChart"}) {
            SCOPED_TRACE(name);
            auto* chart = qobject_cast<ferrow::app::StackedBarChart*>(page.item(QString::fromLatin1(name)));
            ASSERT_NE(chart, nullptr);
            EXPECT_EQ(chart->mirrored(), rtl);
            const auto layout = chart->layout();
            ASSERT_GE(layout.bars.size(), 2u);
            ASSERT_FALSE(layout.yLabels.empty());
            if (rtl) {
                EXPECT_NEAR(layout.plot.left(), 0, 0.5);
                EXPECT_GT(layout.bars.front().allowed.center().x(), layout.bars.back().allowed.center().x());
            } else {
                EXPECT_NEAR(layout.plot.right(), chart->width(), 0.5);
                EXPECT_LT(layout.bars.front().allowed.center().x(), layout.bars.back().allowed.center().x());
            }
            const QQuickItem* card = chart->parentItem();
            const QPointF inCard = card->mapToScene(QPointF(card->width() / 2, 2));
            const QColor background = image.pixelColor(inCard.toPoint() * image.devicePixelRatio());
            for (const auto& label : layout.yLabels) {
                const QRectF box = ferrow::app::StackedBarLayout::yLabelBox(layout, label.position);
                EXPECT_GE(box.left(), 0);
                EXPECT_LE(box.right(), chart->width() + 0.5);
                if (rtl) {
                    EXPECT_GE(box.left(), layout.plot.right()) << label.text.toStdString();
                } else {
                    EXPECT_LE(box.right(), layout.plot.left()) << label.text.toStdString();
                }
                // Ink in the label's box on the grab.
                const QRectF scene = chart->mapRectToScene(box);
                const QRect pixels =
                    QRectF(scene.topLeft() * image.devicePixelRatio(), scene.size() * image.devicePixelRatio())
                        .toAlignedRect()
                        .intersected(image.rect());
                int ink = 0;
                for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                    for (int x = pixels.left(); x <= pixels.right(); ++x) {
                        const QColor p = image.pixelColor(x, y);
                        if (std::abs(p.red() - background.red()) + std::abs(p.green() - background.green()) +
                                std::abs(p.blue() - background.blue()) > 90) {
                            ++ink;
                        }
                    }
                }
                EXPECT_GT(ink, 3) << label.text.toStdString();
            }
        }
    }
}

// Both surfaces' statistics pages are grabbed with the count cards' values
// brought in: as with reduced motion, where the values show at once, not the
// "0" the cards read while their change runs.
TEST_F(StatisticsPagesTest, SurfacesAreGrabbedWithTheCardsSettled) {
    ferrow::screens::PageFixtures fixtures;
    ferrow::app::ShellPreview preview;
    ferrow::app::InsightModels insight(nullptr);
    insight.setMakers(fixtures.insightMakers());
    ferrow::app::InsightModels::setShared(&insight);
    preview.select(QStringLiteral("statistics"));
    using Context = ferrow::app::FerrowViewContext;
    for (const auto& [surface, context] : {std::pair{"main-window", Context::window}, std::pair{"popover", Context::popover}}) {
        SCOPED_TRACE(surface);
        palette.setReduceMotion(true);
        const auto still = harness.render(statisticsPage(surface), false, preview.properties(context));
        palette.setReduceMotion(false);
        const auto moving = harness.render(statisticsPage(surface), false, preview.properties(context));
        ASSERT_TRUE(still.ok()) << still.warnings.join("\n").toStdString();
        ASSERT_TRUE(moving.ok()) << moving.warnings.join("\n").toStdString();
        for (const char* card : {"todayCard", "blockedCard", "allTimeCard"}) {
            ASSERT_TRUE(still.namedItems.contains(card)) << card;
            const QRect area = still.namedItems.value(card);
            ASSERT_EQ(moving.namedItems.value(card), area) << card;
            EXPECT_TRUE(moving.image.copy(area) == still.image.copy(area)) << card << " differs from its settled value";
        }
    }
    ferrow::app::InsightModels::setShared(nullptr);
}
