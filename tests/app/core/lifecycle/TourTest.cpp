#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/core/account/AccessController.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/lifecycle/AnchorRegistry.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/lifecycle/TourCardModel.h"
#include "app/core/lifecycle/TourPlacement.h"
#include "support/FakeSessionSource.h"
#include "support/TempPreferences.h"

using ferrow::app::AnchorRegistry;
using ferrow::app::TourPlacement;

namespace {

struct PlacementCase {
    const char* name;
    QSizeF host;
    std::optional<QRectF> cutOut;  // the anchor grown by the padding
    QPointF center;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// An anchor whose cut-out (grown by 8) is `r`.
QRectF anchorFor(const QRectF& r) { return r.adjusted(8, 8, -8, -8); }

}  // namespace

class TourPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(TourPlacementTest, PlacesTheCardCentre) {
    const PlacementCase& c = GetParam();
    std::optional<QRectF> anchor;
    if (c.cutOut) anchor = anchorFor(*c.cutOut);
    EXPECT_EQ(TourPlacement::cardCenter(c.host, anchor), c.center);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TourPlacementTest,
    testing::Values(
        // 480 wide: a middle at 40 is kept 152 from the left, 460 kept 152 from the right.
        PlacementCase{"clampedLeft", {480, 600}, QRectF(20, 100, 40, 40), {152, 232}},
        PlacementCase{"clampedRight", {480, 600}, QRectF(440, 100, 40, 40), {328, 232}},
        PlacementCase{"middle", {480, 600}, QRectF(200, 100, 80, 40), {240, 232}},
        // 600 high: bottom 400 + 172 < 588 goes below.
        PlacementCase{"below", {480, 600}, QRectF(200, 360, 80, 40), {240, 492}},
        // bottom 420 + 172 = 592 is not below 588: above, top 300 - 172 > 12.
        PlacementCase{"above", {480, 600}, QRectF(200, 300, 80, 120), {240, 208}},
        // Exactly at the bounds: the comparisons are strict.
        PlacementCase{"belowBoundIsStrict", {480, 600}, QRectF(200, 184, 80, 232), {240, 300}},
        PlacementCase{"noRoom", {480, 600}, QRectF(20, 150, 40, 300), {152, 300}},
        // Narrower than two insets: the upper bound wins.
        PlacementCase{"narrowHost", {200, 600}, QRectF(20, 100, 40, 40), {48, 232}},
        PlacementCase{"noAnchor", {480, 600}, std::nullopt, {240, 300}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// The cut-out is the anchor grown by the padding, but never past the view
// that shows the control (the page above a status strip); the card goes
// beside what is lit.
TEST(TourTest, CutOutGrowsTheAnchorByThePaddingWithinItsView) {
    EXPECT_EQ(TourPlacement::cutOut(QRectF(10, 20, 30, 40)), QRectF(2, 12, 46, 56));
    const QRectF page(0, 50, 480, 400);
    EXPECT_EQ(TourPlacement::cutOut(QRectF(40, 100, 400, 350), 8, page), QRectF(32, 92, 416, 358));
    EXPECT_EQ(TourPlacement::cutOut(QRectF(4, 52, 100, 10), 8, page), QRectF(0, 50, 112, 20));
    EXPECT_EQ(TourPlacement::cutOut(QRectF(40, 100, 100, 40), 8, page), QRectF(32, 92, 116, 56));
    // Lit down to 450 (not 458): no room below in a host 600 high, so above.
    EXPECT_EQ(TourPlacement::cardCenter(QSizeF(480, 600), QRectF(40, 300, 400, 150), 8, page), QPointF(240, 200));
    // Below a control that ends 5 above its view's edge: 12 under the edge, not under the padding past it.
    const QRectF shorter(0, 50, 480, 360);
    EXPECT_EQ(TourPlacement::cardCenter(QSizeF(480, 600), QRectF(40, 300, 400, 105), 8), QPointF(240, 505));
    EXPECT_EQ(TourPlacement::cardCenter(QSizeF(480, 600), QRectF(40, 300, 400, 105), 8, shorter), QPointF(240, 502));
}

// Two reports of one id keep one anchor at its first position with the
// latest frame; new ids are appended; an unchanged report is no change.
TEST(TourTest, AnchorReportsMergeByIdInFirstReportedOrder) {
    using Anchor = AnchorRegistry::Anchor;
    QList<Anchor> list{{"tour.protectionToggle", QRectF(0, 0, 10, 10)}, {"tour.statsSection", QRectF(5, 5, 5, 5)}};
    AnchorRegistry::merge(list, {{"tour.protectionTiles", QRectF(1, 1, 1, 1)},
                                 {"tour.protectionToggle", QRectF(2, 2, 20, 20)}});
    const QList<Anchor> expected{{"tour.protectionToggle", QRectF(2, 2, 20, 20)},
                                 {"tour.statsSection", QRectF(5, 5, 5, 5)},
                                 {"tour.protectionTiles", QRectF(1, 1, 1, 1)}};
    EXPECT_EQ(list, expected);

    AnchorRegistry registry;
    QSignalSpy changed(&registry, &AnchorRegistry::anchorsChanged);
    registry.report("a", QRectF(0, 0, 1, 1));
    registry.report("b", QRectF(0, 0, 2, 2));
    registry.report("a", QRectF(0, 0, 1, 1));
    EXPECT_EQ(changed.count(), 2);
    registry.report("a", QRectF(3, 3, 1, 1));
    EXPECT_EQ(changed.count(), 3);
    ASSERT_EQ(registry.anchors().size(), 2);
    EXPECT_EQ(registry.anchors()[0].id, "a");
    EXPECT_EQ(registry.frame("a"), QRectF(3, 3, 1, 1));
    EXPECT_EQ(registry.frame("missing"), std::nullopt);
    const QVariantMap first = registry.anchorList().at(0).toMap();
    EXPECT_EQ(first.value("x").toDouble(), 3);
    EXPECT_EQ(first.value("id").toString(), "a");
    EXPECT_FALSE(first.contains("bounds")) << "nothing clips it";
    registry.remove("a");
    EXPECT_EQ(registry.anchors().size(), 1);
    EXPECT_EQ(changed.count(), 4);
    // A clipped control: its view's area goes along, and a new one is a change.
    registry.report("b", QRectF(0, 0, 2, 2), QRectF(0, 0, 100, 50));
    EXPECT_EQ(changed.count(), 5);
    const QVariantMap bounds = registry.anchorList().at(0).toMap().value("bounds").toMap();
    EXPECT_EQ(bounds.value("height").toDouble(), 50);
}

namespace {

struct Tour {
    Tour()
        : source(ferrow::app::SessionState::active("a@example.com")), access(source, prefs.log.logger),
          localizer(":/none", prefs.log.logger), onboarding(*prefs.preferences, access, localizer) {
        card.setOnboarding(&onboarding);
    }
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource source;
    ferrow::app::AccessController access;
    ferrow::app::Localizer localizer;
    ferrow::app::OnboardingManager onboarding;
    ferrow::app::TourCardModel card;
};

}  // namespace

// Each step's card: counter, anchor, forward title and "Skip" but on the last.
TEST(TourTest, CardFollowsTheStepsAndTheLastOneHasDoneWithoutSkip) {
    Tour t;
    EXPECT_FALSE(t.card.hasStep());
    t.onboarding.startTourIfNeeded();
    struct Row {
        const char* counter;
        const char* anchor;
        const char* next;
        bool skip;
    };
    const Row rows[] = {{"Step 1 of 4", "tour.protectionToggle", "Next", true},
                        {"Step 2 of 4", "tour.protectionTiles", "Next", true},
                        {"Step 3 of 4", "tour.statsSection", "Next", true},
                        {"Step 4 of 4", "", "Done", false}};
    for (const Row& row : rows) {
        ASSERT_TRUE(t.card.hasStep());
        EXPECT_EQ(t.card.counter(), row.counter);
        EXPECT_EQ(t.card.anchorId(), row.anchor);
        EXPECT_EQ(t.card.nextTitle(), row.next);
        EXPECT_EQ(t.card.showsSkip(), row.skip);
        t.card.next();
    }
    EXPECT_FALSE(t.card.hasStep());
    EXPECT_TRUE(t.onboarding.hasCompletedFeatureTour());
}

TEST(TourTest, CardLabelAndPlacementUseTheCurrentStepsAnchor) {
    Tour t;
    t.onboarding.startTourIfNeeded();
    EXPECT_EQ(t.card.accessibleLabel(), t.card.title() + ". " + t.card.message() + ". Step 1 of 4");
    const QVariantList anchors{
        QVariantMap{{"id", "tour.statsSection"}, {"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}},
        QVariantMap{{"id", "tour.protectionToggle"}, {"x", 200}, {"y", 360}, {"width", 80}, {"height", 32}}};
    // The toggle's cut-out reaches 400: the card goes below, at 492.
    EXPECT_EQ(t.card.cardCenter(480, 600, anchors), QPointF(240, 492));
    EXPECT_EQ(t.card.cutOut(anchors), (QVariantList{192.0, 352.0, 96.0, 48.0}));
    // A step whose control is not reported: the centre, and no cut-out.
    EXPECT_EQ(t.card.cardCenter(480, 600, {}), QPointF(240, 300));
    EXPECT_TRUE(t.card.cutOut({}).isEmpty());
    // Reported with the area its view leaves it: the cut-out ends there.
    const QVariantMap bounds{{"x", 0}, {"y", 0}, {"width", 480}, {"height", 395}};
    const QVariantList clipped{QVariantMap{{"id", "tour.protectionToggle"}, {"x", 200}, {"y", 360}, {"width", 80},
                                           {"height", 32}, {"bounds", bounds}}};
    EXPECT_EQ(t.card.cutOut(clipped), (QVariantList{192.0, 352.0, 96.0, 43.0}));
    EXPECT_EQ(t.card.cardCenter(480, 600, clipped), QPointF(240, 487));
    t.card.skip();
    EXPECT_FALSE(t.onboarding.isTourActive());
}
