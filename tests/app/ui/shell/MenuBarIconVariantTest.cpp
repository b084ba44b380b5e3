#include <QPainter>
#include <gtest/gtest.h>


#include "app/ui/shell/MenuBarIconPainter.h"
#include "app/ui/shell/TrayIconState.h"
#include "support/ColorChecks.h"

using ferrow::app::IconTint;
using ferrow::app::MenuBarIconPainter;
using ferrow::app::MenuBarIconState;
using ferrow::test::contrast;

namespace {

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

int maxAlpha(const QImage& image) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, qAlpha(image.pixel(x, y)));
    return best;
}

// The leftmost column with any ink.
int leftEdge(const QImage& image) {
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
        auto at = [scale](qreal points) { return static_cast<int>(points * scale); };
        const QImage normal = MenuBarIconPainter::render(MenuBarIconState::normal, std::nullopt, false, scale);
        ASSERT_EQ(normal.size(), QSize(w * scale, w * scale));
        EXPECT_EQ(normal.devicePixelRatio(), scale);
        EXPECT_FALSE(MenuBarIconPainter::artwork(w * scale, Qt::black).isNull());

        // Paused: the diagonal from the top right to the bottom left, also
        // where the artwork has no ink (its corners).
        const QImage paused = MenuBarIconPainter::render(MenuBarIconState::paused, std::nullopt, false, scale);
        EXPECT_GT(alphaAt(paused, at(3.5), at(w - 3.5)), 200);
        EXPECT_LT(alphaAt(normal, at(3.5), at(w - 3.5)), 20);  // at most the outline's fringe
        EXPECT_GT(alphaAt(paused, at(w - 3.5), at(3.5)), 150);

        // Attention: the exclamation at x = w − 4, the icon 1 pt further left.
        const QImage attention =
            MenuBarIconPainter::render(MenuBarIconState::attention, std::nullopt, false, scale);
        const int x = at(w - 4);
        EXPECT_GT(alphaAt(attention, x, at(w - 8)), 200);   // the stroke
        EXPECT_GT(alphaAt(attention, x, at(w - 2)), 100);   // the dot
        EXPECT_EQ(leftEdge(attention), leftEdge(normal) - scale);

        // Checking: the paused grey without its slash, three separate dots across the middle.
        const QImage checking = MenuBarIconPainter::render(MenuBarIconState::checking, std::nullopt, false, scale);
        EXPECT_LT(alphaAt(checking, at(3.5), at(w - 3.5)), 20);
        for (qreal dx : {-4.0, 0.0, 4.0}) {
            const QColor dot = checking.pixelColor(at(w / 2 + dx), at(w / 2));
            EXPECT_GT(contrast(dot, MenuBarIconPainter::bodyColor(MenuBarIconState::checking)), 3.0) << dx;
        }
        EXPECT_TRUE(ferrow::test::near(checking.pixelColor(at(w / 2), at(w / 2 + 4)),
                                       MenuBarIconPainter::bodyColor(MenuBarIconState::paused)));
        // Between two dots the shape shows (at 2 px per pt a whole pixel lies there).
        if (scale == 2) {
            EXPECT_TRUE(ferrow::test::near(checking.pixelColor(at(w / 2 + 2), at(w / 2)),
                                           MenuBarIconPainter::bodyColor(MenuBarIconState::paused)));
        }

        // Preparing: the shield opaque, in its own mid-tone (a faded glyph
        // would vanish on a dark panel).
        const QImage preparing =
            MenuBarIconPainter::render(MenuBarIconState::preparing, std::nullopt, false, scale);
        const QColor body = preparing.pixelColor(at(w / 2), at(w / 2));
        EXPECT_EQ(body.alpha(), 255);
        EXPECT_TRUE(ferrow::test::near(body, MenuBarIconPainter::bodyColor(MenuBarIconState::preparing)));
        EXPECT_TRUE(ferrow::test::near(normal.pixelColor(at(w / 2), at(w / 2)),
                                       MenuBarIconPainter::bodyColor(MenuBarIconState::normal)));
        EXPECT_EQ(maxAlpha(normal), 255);

        // The flash adds only its tint: every pixel is the plain one under
        // red at 15 %.
        const QImage flashing = MenuBarIconPainter::render(MenuBarIconState::normal, std::nullopt, true, scale);
        const QPoint corner(at(1), at(w / 2));  // inside the rounded tint, outside the artwork
        EXPECT_EQ(alphaAt(normal, corner.x(), corner.y()), 0);
        const QColor tint = flashing.pixelColor(corner);
        EXPECT_NEAR(tint.alphaF(), 0.15, 0.01);
        EXPECT_NEAR(tint.redF(), 0.8, 0.05);
        const QColor flashed = flashing.pixelColor(at(w / 2), at(w / 2));
        const QColor plain = normal.pixelColor(at(w / 2), at(w / 2));
        EXPECT_NEAR(flashed.redF(), plain.redF() * 0.85 + 0.8 * 0.15, 0.03);
    }
}

TEST(MenuBarIconVariantTest, AttentionTintLiesBehindTheIcon) {
    const IconTint orange{0.9, 0.6, 0.1, 0.35};
    const QImage tinted = MenuBarIconPainter::render(MenuBarIconState::attention, orange, false, 1);
    const QColor background = tinted.pixelColor(0, 9);  // beside the outline
    EXPECT_NEAR(background.alphaF(), 0.35, 0.01);
    EXPECT_NEAR(background.redF(), 0.9, 0.03);
}

TEST(MenuBarIconVariantTest, RepeatedFlagsReplaceTheImageOnce) {
    ferrow::app::TrayIconState state;
    int swaps = 0;
    for (bool flag : {true, true, false, false, true}) swaps += state.setFlashing(flag);
    EXPECT_EQ(swaps, 3);
    // Until the delegate sets it the icon does not claim paused or active.
    EXPECT_FALSE(state.set(MenuBarIconState::checking, std::nullopt));  // the initial state
    EXPECT_TRUE(state.set(MenuBarIconState::attention, IconTint{0.9, 0.6, 0.1, 0.35}));
    EXPECT_FALSE(state.set(MenuBarIconState::attention, IconTint{0.9, 0.6, 0.1, 0.35}));
    EXPECT_FALSE(state.icon().isNull());
}

namespace {

// The icon laid on a panel: how many of its pixels stand out from the panel
// by at least 3 : 1 (the guidelines' minimum for graphics).
int legiblePixels(QImage icon, const QColor& panel) {
    icon.setDevicePixelRatio(1);  // pixel for pixel
    QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, icon);
    painter.end();
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) count += contrast(shown.pixelColor(x, y), panel) >= 3.0;
    return count;
}

}  // namespace

// Panels are dark (GNOME's top bar, most KDE themes) or light, whatever the
// desktop's scheme says: every variant must stand out on each.
TEST(MenuBarIconVariantTest, EveryVariantReadsOnDarkAndLightPanels) {
    const QColor panels[] = {QColor(0, 0, 0), QColor(0x2B, 0x2B, 0x2B), QColor(0x80, 0x80, 0x80),
                             QColor(0xEF, 0xF0, 0xF1), QColor(255, 255, 255)};
    const MenuBarIconState states[] = {MenuBarIconState::normal, MenuBarIconState::attention,
                                       MenuBarIconState::paused, MenuBarIconState::preparing,
                                       MenuBarIconState::checking};
    EXPECT_GE(contrast(MenuBarIconPainter::markColor(), MenuBarIconPainter::outlineColor()), 7.0);
    for (MenuBarIconState state : states) {
        // The marks stand out from the shield they cross.
        EXPECT_GE(contrast(MenuBarIconPainter::markColor(), MenuBarIconPainter::bodyColor(state)), 4.0) << name(state);
        for (int scale : {1, 2}) {
            const QImage icon = MenuBarIconPainter::render(state, ferrow::app::iconTint(state), false, scale);
            // A tenth of the square: more than the shape's whole rim
            // (a glyph that does not read shows nothing, or specks).
            const int needed = icon.width() * icon.height() / 10;
            for (const QColor& panel : panels) {
                SCOPED_TRACE(::testing::Message() << "state " << name(state) << ", scale " << scale << ", panel "
                                                  << panel.name().toStdString());
                EXPECT_GE(legiblePixels(icon, panel), needed);
            }
        }
    }
}

// The slash of the paused icon shows across the shape, not only beyond it.
TEST(MenuBarIconVariantTest, PausedSlashCutsThroughTheShape) {
    const QColor body = MenuBarIconPainter::bodyColor(MenuBarIconState::paused);
    const QImage normal = MenuBarIconPainter::render(MenuBarIconState::paused, std::nullopt, false, 2);
    const QImage plain = MenuBarIconPainter::render(MenuBarIconState::normal, std::nullopt, false, 2);
    // The middle of the shape: body-coloured in the plain icon, the slash
    // across it in the paused one.
    const QPoint centre(18, 18);
    EXPECT_GT(contrast(plain.pixelColor(centre), MenuBarIconPainter::outlineColor()), 3.0);
    bool cut = false;
    for (int d = -4; d <= 4; ++d) {
        const QColor c = normal.pixelColor(centre + QPoint(d, d));
        cut = cut || (c.alpha() > 200 && contrast(c, body) > 4.0);
    }
    EXPECT_TRUE(cut);
}
