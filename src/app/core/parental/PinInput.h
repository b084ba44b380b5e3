#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// What a PIN field keeps of an edit: decimal digits only, those of other
// scripts turned into ASCII 0-9, everything else (fractions and other
// numerals included) dropped, so every PIN can be typed on any keyboard.
struct PinInput {
    // Set-up, change and removal keep at most this many digits.
    static constexpr int maxFormLength = 8;
    static constexpr int minLength = 4;

    static QString filter(const QString& text, std::optional<int> maxLength = std::nullopt);
};

}  // namespace ferrow::app
