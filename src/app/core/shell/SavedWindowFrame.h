#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRect>
#include <optional>

namespace ferrow::app {

// The main window's frame as kept in the preferences ("FerrowMainWindow":
// x, y, width, height), and where a saved frame opens: where it was while
// enough of it lies on a screen, else moved onto the primary screen (its
// size kept, shrunk to fit) and centred there.
struct SavedWindowFrame {
    static constexpr const char16_t* preferenceKey = u"FerrowMainWindow";
    // The part of a frame that must lie on one screen for it to stay put.
    static constexpr int minimumVisible = 48;

    // None for anything but four integers with a positive size.
    static std::optional<QRect> fromJson(const QJsonValue& value);
    static QJsonObject toJson(const QRect& frame);
    static QRect placed(const QRect& saved, const QList<QRect>& screens, const QRect& primary);
};

}  // namespace ferrow::app
