#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "shared/BlocklistCategory.h"

namespace ferrow::app {

// One of the home screen's six protection tiles, each standing for a fixed
// piece of the category set: three with levels (exactly one chosen), two
// on/off, and the social group. Pure; any thread.
class ProtectionTile {
public:
    enum Value { threatsAndMalware, adultContent, adsAndTracking, socialMedia, gambling, drugs };
    struct Rgb {
        double r, g, b;
    };

    constexpr ProtectionTile(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::vector<ProtectionTile>& allCases();
    static std::optional<ProtectionTile> fromRawValue(std::string_view text);
    std::string_view rawValue() const;

    // English source texts; the screens pass them through the localizer.
    const char* title() const;
    const char* iconName() const;
    Rgb color(bool dark) const;
    std::vector<const char*> levelNames() const;
    std::vector<const char*> levelDescriptions() const;
    std::vector<shared::BlocklistCategory> levelCategories() const;
    bool hasLevels() const { return !levelCategories().empty(); }
    // The level a level tile gets when switched on.
    int defaultLevelIndex() const;
    // Added whenever a level tile is on, whatever its level.
    std::vector<shared::BlocklistCategory> baseCategories() const;
    // The categories of an on/off tile.
    std::vector<shared::BlocklistCategory> fixedCategories() const;

private:
    Value value_;
};

}  // namespace ferrow::app
