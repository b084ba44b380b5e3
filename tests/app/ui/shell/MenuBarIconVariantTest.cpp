#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>


#include "app/ui/shell/MenuBarIconPainter.h"
#include "app/ui/shell/TrayIconState.h"
#include "support/ColorChecks.h"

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
        const QImage normal = MenuBarIconPainter::render(MenuBarIconState::normal, false, scale);
        ASSERT_EQ(normal.size(), QSize(w * scale, w * scale));
        EXPECT_EQ(normal.devicePixelRatio(), scale);
        EXPECT_FALSE(MenuBarIconPainter::artwork(w * scale, Qt::black).isNull());

        // Paused: the diagonal from the top right to the bottom left, also
        // where the artwork has no ink (its corners).
        const QImage paused = MenuBarIconPainter::render(MenuBarIconState::paused, false, scale);
        EXPECT_GT(alphaAt(paused, at(3.5), at(w - 3.5)), 200);
        EXPECT_LT(alphaAt(normal, at(3.5), at(w - 3.5)), 20);  // at most the outline's fringe
        EXPECT_GT(alphaAt(paused, at(w - 3.5), at(3.5)), 150);

        // Failed: the shield where the plain one is, a white exclamation
        // mark down its middle (stroke and dot).
        const QImage failed = MenuBarIconPainter::render(MenuBarIconState::failed, false, scale);
        const int x = at(w / 2);
        for (qreal y : {5.0, 7.5, 12.4}) {
            const QColor mark = failed.pixelColor(x, at(y));
            EXPECT_TRUE(ferrow::test::near(mark, MenuBarIconPainter::markColor())) << y;
        }
        EXPECT_TRUE(ferrow::test::near(failed.pixelColor(x, at(10.5)), MenuBarIconPainter::outlineColor()) ||
                    ferrow::test::near(failed.pixelColor(x, at(10.5)),
                                       MenuBarIconPainter::bodyColor(MenuBarIconState::failed)))
            << "stroke and dot apart";
        EXPECT_EQ(leftEdge(failed), leftEdge(normal));

        // Attention: the plain shield, its middle unmarked, and the badge on
        // its top right corner parted from it by the outline.
        const QImage attention = MenuBarIconPainter::render(MenuBarIconState::attention, false, scale);
        EXPECT_TRUE(ferrow::test::near(attention.pixelColor(at(w / 2), at(w / 2)),
                                       MenuBarIconPainter::bodyColor(MenuBarIconState::normal)));
        EXPECT_TRUE(ferrow::test::near(attention.pixelColor(at(w - 4), at(4)), MenuBarIconPainter::badgeColor()));
        EXPECT_FALSE(ferrow::test::near(normal.pixelColor(at(w - 4), at(4)), MenuBarIconPainter::badgeColor()));
        EXPECT_EQ(leftEdge(attention), leftEdge(normal));

        // Checking: the paused grey without its slash, three separate dots across the middle.
        const QImage checking = MenuBarIconPainter::render(MenuBarIconState::checking, false, scale);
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
        const QImage preparing = MenuBarIconPainter::render(MenuBarIconState::preparing, false, scale);
        const QColor body = preparing.pixelColor(at(w / 2), at(w / 2));
        EXPECT_EQ(body.alpha(), 255);
        EXPECT_TRUE(ferrow::test::near(body, MenuBarIconPainter::bodyColor(MenuBarIconState::preparing)));
        EXPECT_TRUE(ferrow::test::near(normal.pixelColor(at(w / 2), at(w / 2)),
                                       MenuBarIconPainter::bodyColor(MenuBarIconState::normal)));
        EXPECT_EQ(maxAlpha(normal), 255);

        // The flash adds only its tint: every pixel is the plain one under
        // red at 15 %.
        const QImage flashing = MenuBarIconPainter::render(MenuBarIconState::normal, true, scale);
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

// Nothing lies behind the shape in any state: a tinted square reads as a
// smudge on a dark panel.
TEST(MenuBarIconVariantTest, NothingLiesBehindTheShape) {
    for (MenuBarIconState state : {MenuBarIconState::normal, MenuBarIconState::attention, MenuBarIconState::paused,
                                   MenuBarIconState::preparing, MenuBarIconState::checking, MenuBarIconState::failed}) {
        const QImage icon = MenuBarIconPainter::render(state, false, 2);
        for (QPoint corner : {QPoint(0, 18), QPoint(0, 35), QPoint(35, 35), QPoint(0, 0)}) {
            EXPECT_EQ(alphaAt(icon, corner.x(), corner.y()), 0) << name(state) << " at " << corner.x() << "," << corner.y();
        }
    }
}

TEST(MenuBarIconVariantTest, RepeatedFlagsReplaceTheImageOnce) {
    ferrow::app::TrayIconState state;
    int swaps = 0;
    for (bool flag : {true, true, false, false, true}) swaps += state.setFlashing(flag);
    EXPECT_EQ(swaps, 3);
    // Until the delegate sets it the icon does not claim paused or active.
    EXPECT_FALSE(state.set(MenuBarIconState::checking));  // the initial state
    EXPECT_TRUE(state.set(MenuBarIconState::attention));
    EXPECT_FALSE(state.set(MenuBarIconState::attention));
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
                                       MenuBarIconState::checking, MenuBarIconState::failed};
    EXPECT_GE(contrast(MenuBarIconPainter::markColor(), MenuBarIconPainter::outlineColor()), 7.0);
    // The badge stands out from a dark panel by itself, and from a light one by its outline.
    EXPECT_GE(contrast(MenuBarIconPainter::badgeColor(), QColor(0x2B, 0x2B, 0x2B)), 3.0);
    EXPECT_GE(contrast(MenuBarIconPainter::badgeColor(), MenuBarIconPainter::outlineColor()), 3.0);
    for (MenuBarIconState state : states) {
        // The marks stand out from the shield they cross.
        EXPECT_GE(contrast(MenuBarIconPainter::markColor(), MenuBarIconPainter::bodyColor(state)), 4.0) << name(state);
        for (int scale : {1, 2}) {
            const QImage icon = MenuBarIconPainter::render(state, false, scale);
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
    const QImage normal = MenuBarIconPainter::render(MenuBarIconState::paused, false, 2);
    const QImage plain = MenuBarIconPainter::render(MenuBarIconState::normal, false, 2);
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

namespace {

// What a panel shows of the icon at `pixels` (scaled from its pixmaps as
// the panel does): the mean hue and share of its strongly coloured pixels,
// its mean opaque colour, and its white pixels.
struct IconLook {
    int coloured = 0;
    int opaque = 0;
    int white = 0;
    int blue = 0;  // strongly coloured pixels of a blue hue
    double hue = -1;  // degrees; -1 without coloured pixels
    QColor mean;
};

IconLook look(MenuBarIconState state, int pixels) {
    ferrow::app::TrayIconState tray;
    tray.set(state);
    const QImage image =
        tray.icon().pixmap(QSize(pixels, pixels), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    IconLook result;
    double sx = 0, sy = 0, r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 230) continue;  // the tint and the rim
            ++result.opaque;
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            if (c.red() > 225 && c.green() > 225 && c.blue() > 225) ++result.white;
            if (c.hsvSaturationF() > 0.45 && c.valueF() > 0.35) {
                ++result.coloured;
                if (c.hsvHueF() * 360 > 200 && c.hsvHueF() * 360 < 240) ++result.blue;
                sx += std::cos(c.hsvHueF() * 2 * M_PI);
                sy += std::sin(c.hsvHueF() * 2 * M_PI);
            }
        }
    }
    if (result.coloured > 0) result.hue = std::fmod(std::atan2(sy, sx) * 180 / M_PI + 360, 360);
    if (result.opaque > 0) result.mean = QColor::fromRgbF(r / result.opaque, g / result.opaque, b / result.opaque);
    return result;
}

double distance(const QColor& a, const QColor& b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

}  // namespace

// At 22 px, as a panel shows it: a failure (protection on, protecting
// nothing) is drawn in the error colour (red, not the active green), with a
// white mark across it, and stands apart from active and paused at a
// glance; a notice while protection works (an update, an unverified
// address) is the active green shield with a blue badge, apart from both
// the failure and the plain active icon. The marks read on dark and light
// panels at 16, 22 and 24 px.
TEST(MenuBarIconVariantTest, AFailureAndANoticeEachLookTheirOwn) {
    const IconLook active = look(MenuBarIconState::normal, 22);
    const IconLook failed = look(MenuBarIconState::failed, 22);
    const IconLook attention = look(MenuBarIconState::attention, 22);
    const IconLook paused = look(MenuBarIconState::paused, 22);
    ASSERT_GT(active.opaque, 100);
    ASSERT_GT(failed.opaque, 100);
    ASSERT_GT(attention.opaque, 100);
    ASSERT_GT(paused.opaque, 100);

    // Hues: active green, failed red; paused has (almost) no colour.
    EXPECT_GT(active.coloured, active.opaque / 2);
    EXPECT_GE(active.hue, 100);
    EXPECT_LE(active.hue, 170);
    EXPECT_GT(failed.coloured, failed.opaque / 3);
    EXPECT_TRUE(failed.hue >= 345 || failed.hue <= 15) << failed.hue;
    EXPECT_LT(paused.coloured, paused.opaque / 20);
    // Far apart as a whole, also for an eye that tells red from green badly:
    // the failure carries a white mark the others do not have.
    EXPECT_GT(distance(failed.mean, active.mean), 90) << failed.mean.name().toStdString() << " "
                                                      << active.mean.name().toStdString();
    EXPECT_GT(distance(failed.mean, paused.mean), 60);
    EXPECT_GT(failed.hue - active.hue > 180 ? 360 - (failed.hue - active.hue) : std::abs(failed.hue - active.hue), 90);
    EXPECT_GE(failed.white, 12);
    EXPECT_EQ(active.white, 0);

    // The notice: still the green shield (protection works), no white mark,
    // and a blue badge neither the active nor the failed icon has.
    EXPECT_GE(attention.hue, 100);
    EXPECT_LE(attention.hue, 200);
    EXPECT_EQ(attention.white, 0);
    EXPECT_EQ(active.blue, 0);
    EXPECT_EQ(failed.blue, 0);
    EXPECT_GT(distance(attention.mean, failed.mean), 90);

    // The marks stand out from the panel's colour and from the shield at
    // every size a panel uses.
    for (int pixels : {16, 22, 24}) {
        SCOPED_TRACE(pixels);
        EXPECT_GE(look(MenuBarIconState::failed, pixels).white, pixels * pixels / 50);
        EXPECT_GE(look(MenuBarIconState::attention, pixels).blue, pixels * pixels / 30);
        for (MenuBarIconState state : {MenuBarIconState::failed, MenuBarIconState::attention}) {
            ferrow::app::TrayIconState tray;
            tray.set(state);
            const QImage icon = tray.icon().pixmap(QSize(pixels, pixels), 1.0).toImage();
            for (const QColor& panel : {QColor(0x2B, 0x2B, 0x2B), QColor(0xEF, 0xF0, 0xF1)}) {
                EXPECT_GE(legiblePixels(icon, panel), pixels * pixels / 10)
                    << name(state) << " " << panel.name().toStdString();
            }
        }
    }
}
