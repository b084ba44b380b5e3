/*
 * Checks the drawn menu bar icon by reading alpha and colour at chosen pixels instead of comparing
 * whole pictures. The first test renders the paused, attention, preparing and flashing variants at
 * scale 1 and 2 and holds each against the plain icon of the same scale. The second reads the
 * colour of a tint next to the attention icon. The third needs no rendering for its main point: it
 * feeds repeated values to the state holder and counts the changes it reports.
 */
#include <gtest/gtest.h>

#include "app/ui/MenuBarIconPainter.h"
#include "app/ui/TrayIconState.h"

using ferrow::app::IconTint;
using ferrow::app::MenuBarIconPainter;
using ferrow::app::MenuBarIconState;

namespace {

const QColor ink(20, 20, 20);

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

int maxAlpha(const QImage& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, qAlpha(image.pixel(x, y)));
    return best;
}

// The leftmost column with any ink.
int leftEdge(const QImage& image) {
    // Going column by column makes the first hit the leftmost one. Alpha of 40 or less counts as
    // blank, so a faint smoothed edge does not move the result; an image without ink gives -1.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 40) return x;
    return -1;
}

}  // namespace

TEST(MenuBarIconVariantTest, VariantsAtOneAndTwoPixelsPerPoint) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const int w = MenuBarIconPainter::points;
        // Turns points into a pixel index and drops the fraction: 3.5 points is pixel 3 at scale 1
        // and pixel 7 at scale 2.
        auto at = [scale](qreal points) { return static_cast<int>(points * scale); };
        const QImage normal = MenuBarIconPainter::render(MenuBarIconState::normal, std::nullopt, false, scale, ink);
        ASSERT_EQ(normal.size(), QSize(w * scale, w * scale));
        EXPECT_EQ(normal.devicePixelRatio(), scale);
        EXPECT_FALSE(MenuBarIconPainter::artwork(w * scale, ink).isNull());

        // Paused: the diagonal from the top right to the bottom left, also
        // where the artwork has no ink (its corners).
        const QImage paused = MenuBarIconPainter::render(MenuBarIconState::paused, std::nullopt, false, scale, ink);
        EXPECT_GT(alphaAt(paused, at(3.5), at(w - 3.5)), 200);
        EXPECT_EQ(alphaAt(normal, at(3.5), at(w - 3.5)), 0);
        EXPECT_GT(alphaAt(paused, at(w - 3.5), at(3.5)), 150);

        // Attention: the exclamation at x = w − 4, the icon 1 pt further left.
        const QImage attention =
            MenuBarIconPainter::render(MenuBarIconState::attention, std::nullopt, false, scale, ink);
        const int x = at(w - 4);
        EXPECT_GT(alphaAt(attention, x, at(w - 8)), 200);   // the stroke
        EXPECT_GT(alphaAt(attention, x, at(w - 2)), 100);   // the dot
        EXPECT_EQ(leftEdge(attention), leftEdge(normal) - scale);

        // Preparing: the icon at 0.55.
        const QImage preparing =
            MenuBarIconPainter::render(MenuBarIconState::preparing, std::nullopt, false, scale, ink);
        // The plain icon peaks at 255, so the peak here is the opacity itself: 0.55 is an alpha of
        // about 140.
        EXPECT_NEAR(maxAlpha(preparing) / 255.0, 0.55, 0.02);
        EXPECT_EQ(maxAlpha(normal), 255);

        // The flash adds only its tint: every pixel is the plain one under
        // red at 15 %.
        const QImage flashing = MenuBarIconPainter::render(MenuBarIconState::normal, std::nullopt, true, scale, ink);
        const QPoint corner(at(1), at(w / 2));  // inside the rounded tint, outside the artwork
        EXPECT_EQ(alphaAt(normal, corner.x(), corner.y()), 0);
        const QColor tint = flashing.pixelColor(corner);
        EXPECT_NEAR(tint.alphaF(), 0.15, 0.01);
        EXPECT_NEAR(tint.redF(), 0.8, 0.05);
        const QColor inked = flashing.pixelColor(at(w / 2), at(w / 2));
        const QColor plain = normal.pixelColor(at(w / 2), at(w / 2));
        // Red 0.8 at 15 % over an opaque pixel: for ink of 20/255, about 0.078, that gives 0.067 +
        // 0.12 = 0.187.
        EXPECT_NEAR(inked.redF(), plain.redF() * 0.85 + 0.8 * 0.15, 0.03);
    }
}

TEST(MenuBarIconVariantTest, AttentionTintLiesBehindTheIcon) {
    const IconTint orange{0.9, 0.6, 0.1, 0.35};
    const QImage tinted = MenuBarIconPainter::render(MenuBarIconState::attention, orange, false, 1, ink);
    const QColor background = tinted.pixelColor(1, 9);
    EXPECT_NEAR(background.alphaF(), 0.35, 0.01);
    EXPECT_NEAR(background.redF(), 0.9, 0.03);
}

TEST(MenuBarIconVariantTest, RepeatedFlagsReplaceTheImageOnce) {
    ferrow::app::TrayIconState state;
    int swaps = 0;
    // A call adds 1 only when it changes the flag, which starts out false: 1, 0, 1, 0, 1.
    for (bool flag : {true, true, false, false, true}) swaps += state.setFlashing(flag);
    EXPECT_EQ(swaps, 3);
    EXPECT_FALSE(state.set(MenuBarIconState::paused, std::nullopt));  // the initial state
    EXPECT_TRUE(state.set(MenuBarIconState::attention, IconTint{0.9, 0.6, 0.1, 0.35}));
    // The tint is a new object with the same numbers, so tints have to be compared by value.
    EXPECT_FALSE(state.set(MenuBarIconState::attention, IconTint{0.9, 0.6, 0.1, 0.35}));
    EXPECT_FALSE(state.icon(QColor(Qt::black)).isNull());
}
