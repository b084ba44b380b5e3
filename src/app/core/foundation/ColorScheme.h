#pragma once

#include <optional>

namespace ferrow::app {

// The desktop's light or dark preference, as the XDG desktop portal's
// org.freedesktop.appearance color-scheme gives it (0, 1, 2; any other value
// counts as no preference).
enum class ColorScheme { noPreference, preferDark, preferLight };

// Dark when stored so (the "appearance.dark" preference), else when the
// desktop prefers dark; light without either.
inline bool darkAppearance(std::optional<bool> stored, std::optional<ColorScheme> desktop) {
    if (stored) return *stored;
    return desktop == ColorScheme::preferDark;
}

}  // namespace ferrow::app
