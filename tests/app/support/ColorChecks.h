#pragma once

#include <QColor>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ferrow::test {

// Within `tolerance` on each channel (the software renderer rounds blends).
inline ::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 3) {
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << expected.name().toStdString();
}

// `top` (at its own alpha) laid over an opaque `bottom`.
inline QColor over(QColor top, QColor bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// `top` at `alpha` laid over an opaque `bottom`.
inline QColor over(QColor top, double alpha, QColor bottom) {
    top.setAlphaF(static_cast<float>(alpha));
    return over(top, bottom);
}

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them (3 : 1 is their minimum for graphics and large text).
inline double luminance(const QColor& color) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace ferrow::test
