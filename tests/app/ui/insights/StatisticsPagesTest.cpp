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

// An application whose traffic came on connections opened before the
// period: its page's Connections tile says so, as the list's row does,
// rather than "0" beside the bytes received; one with connections counts them.
TEST_F(StatisticsPagesTest, AppDetailSaysConnectionsOpenedEarlierAsTheListDoes) {
    ferrow::screens::PageFixtures fixtures;
    const struct {
        const char* app;
        const char* tile;
        bool sentence;
    } cases[] = {{"player", "Connections opened earlier", true}, {"browser", "420", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        const auto properties = fixtures.appDetail(c.app);
        EXPECT_EQ(fixtures.detail->connectionsText().toStdString(), c.tile);
        EXPECT_EQ(fixtures.detail->connectionsOpenedEarlier(), c.sentence);
        for (bool dark : {false, true}) {
            const auto result = harness.render(statisticsPage("app-detail"), dark, properties);
            ASSERT_TRUE(result.ok()) << result.problems().toStdString();
            EXPECT_TRUE(result.namedItems.contains("connectionsTile"));
            // A tile's form like its neighbour's: a value over its caption,
            // the value as high, nothing cut short; the sentence said whole.
            for (const char* part : {"connectionsTileValue", "connectionsTileCaption", "blockedTileValue",
                                     "blockedTileCaption"}) {
                EXPECT_TRUE(result.namedItems.contains(part)) << part;
            }
            EXPECT_EQ(result.namedItems.value("connectionsTileValue").height(),
                      result.namedItems.value("blockedTileValue").height());
            EXPECT_EQ(result.namedItems.value("connectionsTileCaption").top(),
                      result.namedItems.value("blockedTileCaption").top());
            EXPECT_TRUE(result.elidedTexts.isEmpty()) << result.elidedTexts.join(',').toStdString();
            EXPECT_EQ(result.accessibleNames.value("connectionsTile").toStdString(),
                      std::string("Connections: ") + c.tile);
        }
    }
    // The list's row for the same application says the same.
    QObject* stats = fixtures.statistics(false).value("viewModel").value<QObject*>();
    ASSERT_NE(stats, nullptr);
    bool listed = false;
    for (const QVariant& row : stats->property("appActivity").toList()) {
        const QVariantMap item = row.toMap();
        if (!item.value("displayName").toString().contains(QStringLiteral("Player"))) continue;
        listed = true;
        EXPECT_EQ(item.value("connectionsText").toString().toStdString(), "Connections opened earlier");
    }
    EXPECT_TRUE(listed);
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
        // The all-time card: millions whatever the hour (today's count is small
        // just after midnight), in the catalog's form of the language ("365.8M", "٣٦٥٫٨ مليون").
        auto* card = page.item("allTimeCard");
        ASSERT_NE(card, nullptr);
        const int64_t allTime = page.fixtures.stats->allTimeStats().totalQueries;
        EXPECT_GE(allTime, 1'000'000);
        EXPECT_EQ(card->property("value").toString(), ferrow::app::StatisticsShaping::formatNumber(allTime));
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
                // A label of one small mark (the Arabic zero "٠" is a dot) has little ink.
                const QRectF glyphs = QFontMetricsF(chart->labelFont()).tightBoundingRect(label.text);
                EXPECT_GT(ink, glyphs.width() * glyphs.height() >= 16 ? 3 : 0) << label.text.toStdString();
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

namespace {

// Every text the page draws (delegates included), with its object name's nearest holder.
QList<std::pair<QString, QQuickItem*>> drawnTexts(QQuickItem* root) {
    QList<std::pair<QString, QQuickItem*>> texts;
    QList<QQuickItem*> items{root};
    for (qsizetype i = 0; i < items.size(); ++i) {
        QQuickItem* item = items[i];
        if (!item->isVisible()) continue;
        if (item->inherits("QQuickText")) texts.append({item->property("text").toString(), item});
        items.append(item->childItems());
    }
    return texts;
}

bool hasLatinDigit(const QString& text) {
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') return true;
    }
    return false;
}

bool hasArabicIndicDigit(const QString& text) {
    for (const QChar c : text) {
        if (c >= QChar(0x0660) && c <= QChar(0x0669)) return true;
    }
    return false;
}

// A name of the data (a domain, an application): kept as it is written.
bool isDataName(QQuickItem* item) {
    return item->objectName() == QLatin1String("domainName") || item->objectName() == QLatin1String("appName");
}

}  // namespace

// Every number on the Activity page is written by the language's own rules:
// in Arabic in Arabic-Indic digits with the Arabic decimal sign (the cards,
// their shares, the applications' counts and bytes, the categories' counts
// and shares, the chart's labels, the refresh line and its chips), in
// Chinese and English in Latin digits; the catalog's "%.1fK"/"%.1fM" are
// looked up. What Was Blocked shapes its counts as the cards do.
TEST_F(StatisticsPagesTest, EveryNumberOfTheActivityPageIsInTheLanguagesDigits) {
    for (const char* language : {"ar", "zh-Hans", "en"}) {
        SCOPED_TRACE(language);
        const bool arabic = std::string(language) == "ar";
        LargeCountsPage page(palette, QString::fromLatin1(language), 640);
        ASSERT_EQ(page.view->status(), QQuickView::Ready);
        int numbers = 0;
        for (const auto& [text, item] : drawnTexts(page.view->contentItem())) {
            const bool latin = hasLatinDigit(text);
            const bool indic = hasArabicIndicDigit(text);
            if ((!latin && !indic) || isDataName(item)) continue;
            ++numbers;
            if (arabic) {
                EXPECT_FALSE(latin) << "Latin digits in “" << text.toStdString() << "”";
            } else {
                EXPECT_FALSE(indic) << "Arabic-Indic digits in “" << text.toStdString() << "”";
            }
        }
        EXPECT_GE(numbers, 10) << "the cards, rows, chips and footer carry numbers";
        // The charts' labels (drawn by the chart item, not a text item).
        for (const char* name : {"hourlyChart", "dailyChart"}) {
            auto* chart = qobject_cast<ferrow::app::StackedBarChart*>(page.item(QString::fromLatin1(name)));
            ASSERT_NE(chart, nullptr);
            for (const auto& label : chart->layout().yLabels) {
                EXPECT_EQ(hasLatinDigit(label.text), !arabic) << label.text.toStdString();
            }
            for (const auto& label : chart->layout().xLabels) {
                if (hasLatinDigit(label.text) || hasArabicIndicDigit(label.text)) {
                    EXPECT_EQ(hasLatinDigit(label.text), !arabic) << label.text.toStdString();
                }
            }
        }
        // The catalog's compact forms, in the language's own words.
        const QString million = ferrow::app::StatisticsShaping::formatNumber(1'267'628);
        if (arabic) {
            EXPECT_EQ(million.toStdString(), "\u0661\u066b\u0663 \u0645\u0644\u064a\u0648\u0646");
        } else {
            EXPECT_EQ(million.toStdString(), "1.3M");
        }
        // What Was Blocked: each count as the cards write theirs, never a raw seven-digit number.
        const auto categories = page.fixtures.stats->categoryBreakdown();
        ASSERT_FALSE(categories.empty());
        QStringList shown;
        for (const auto& [text, item] : drawnTexts(page.view->contentItem())) shown.append(text);
        int large = 0;
        for (const auto& category : categories) {
            EXPECT_TRUE(shown.contains(ferrow::app::StatisticsShaping::formatNumber(category.count)))
                << category.count;
            if (category.count < 1000) continue;
            ++large;
            EXPECT_FALSE(shown.contains(QString::number(category.count))) << category.count;
        }
        EXPECT_GT(large, 0) << "a count of thousands to shape";
    }
}

// The previews draw from a fixed clock: two sets of example data made at
// different moments show the same figures, and App detail has its figures
// and its list (none of them "—") whatever the time of the run.
TEST_F(StatisticsPagesTest, ThePreviewsFiguresAreTheSameInEveryRun) {
    auto figures = [](ferrow::screens::PageFixtures& fixtures) {
        fixtures.appDetail("browser");
        QObject* stats = fixtures.statistics(false).value("viewModel").value<QObject*>();
        std::string line = fixtures.detail->receivedText().toStdString() + "|" +
                           fixtures.detail->sentText().toStdString() + "|" +
                           fixtures.detail->connectionsText().toStdString() + "|" +
                           fixtures.detail->blockedText().toStdString() + "|" +
                           std::to_string(fixtures.detail->domainRows().size());
        if (stats) {
            line += "|" + stats->property("todayTotalText").toString().toStdString() + "|" +
                    stats->property("todayBlockedText").toString().toStdString() + "|" +
                    std::to_string(stats->property("appActivity").toList().size());
        }
        return line;
    };
    ferrow::screens::PageFixtures first;
    const std::string once = figures(first);
    ferrow::screens::PageFixtures second;
    EXPECT_EQ(figures(second), once);
    EXPECT_EQ(once.find("\u2014"), std::string::npos) << once;
    EXPECT_EQ(ferrow::screens::PageFixtures::fixedNow(), first.now);
}
