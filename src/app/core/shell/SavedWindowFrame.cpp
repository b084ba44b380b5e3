/*
 * Converts the main window's frame to and from JSON and finds a visible place for a saved one.
 */
#include "app/core/shell/SavedWindowFrame.h"

#include <algorithm>

namespace ferrow::app {

namespace {

std::optional<int> integer(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers are doubles: 12.0 passes as 12, while 12.5 truncates to 12, differs and is
    // refused.
    if (number != static_cast<double>(static_cast<int>(number))) return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

std::optional<QRect> SavedWindowFrame::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto x = integer(object, "x");
    const auto y = integer(object, "y");
    const auto width = integer(object, "width");
    const auto height = integer(object, "height");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

QJsonObject SavedWindowFrame::toJson(const QRect& frame) {
    return QJsonObject{{QStringLiteral("x"), frame.x()},
                       {QStringLiteral("y"), frame.y()},
                       {QStringLiteral("width"), frame.width()},
                       {QStringLiteral("height"), frame.height()}};
}

QRect SavedWindowFrame::placed(const QRect& saved, const QList<QRect>& screens, const QRect& primary) {
    for (const QRect& screen : screens) {
        const QRect visible = saved.intersected(screen);
        // Measured against one screen at a time, never summed. With 40 pixels showing, an 800 wide
        // frame is moved, while a frame narrower than 48 must show its full width.
        if (visible.width() >= std::min(minimumVisible, saved.width()) &&
            visible.height() >= std::min(minimumVisible, saved.height())) {
            return saved;
        }
    }
    // Without a primary screen there is nowhere to move the frame, so it is returned as it was.
    if (primary.isEmpty()) return saved;
    QRect moved(QPoint(0, 0), QSize(std::min(saved.width(), primary.width()), std::min(saved.height(), primary.height())));
    // An 800 by 600 frame on a 1920 by 1080 screen at the origin lands at 560, 240.
    moved.moveCenter(primary.center());
    return moved;
}

}  // namespace ferrow::app
