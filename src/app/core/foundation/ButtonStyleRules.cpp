/*
 * Works out a button's look from its style and state alone, as palette role names with an opacity.
 * In fill() the order of the tests is the priority: disabled beats pressed, and pressed beats
 * hovered. The disabled look of a filled button is spread over fill(), label() and border(), so a
 * change to one has to be checked against the other two.
 */
#include "app/core/foundation/ButtonStyleRules.h"

namespace ferrow::app {

namespace {
PaletteColor color(const char* role, double opacity = 1.0) { return {QString::fromLatin1(role), opacity}; }
// A disabled filled button: the secondary text colour, faint.
PaletteColor disabledFill() { return color("textSecondary", 0.12); }
}  // namespace

// Matches exact, case-sensitive names: "Primary" gives nullopt, and the caller decides what to do
// then.
std::optional<ButtonStyleRules::Style> ButtonStyleRules::styleFromName(const QString& name) {
    if (name == QLatin1String("primary")) return Style::primary;
    if (name == QLatin1String("secondary")) return Style::secondary;
    if (name == QLatin1String("destructive")) return Style::destructive;
    if (name == QLatin1String("text")) return Style::text;
    return std::nullopt;
}

PaletteColor ButtonStyleRules::fill(Style style, State state) {
    switch (style) {
        case Style::primary:
            if (!state.enabled) return disabledFill();
            // A button pressed with the pointer is normally hovered too, so testing hovered first
            // would hide the pressed colour.
            if (state.pressed) return color("ferrowSagePressed");
            if (state.hovered) return color("ferrowSageHover");
            return color("ferrowSage");
        case Style::destructive:
            if (!state.enabled) return disabledFill();
            if (state.pressed) return color("ferrowDestructivePressed");
            if (state.hovered) return color("ferrowDestructiveHover");
            return color("ferrowDestructive");
        case Style::secondary:
            // Tested before the pointer states, so a disabled button under the pointer gets no
            // navy tint and shows its outline alone.
            if (!state.enabled) return PaletteColor::clear();
            if (state.pressed) return color("ferrowNavy", 0.1);
            if (state.hovered) return color("ferrowNavy", 0.05);
            return PaletteColor::clear();
        case Style::text: return PaletteColor::clear();
    }
    return PaletteColor::clear();
}

PaletteColor ButtonStyleRules::label(Style style, State state, const QString& textColorRole) {
    switch (style) {
        case Style::primary:
        case Style::destructive: return state.enabled ? color("textOnAccent") : color("textSecondary");
        case Style::secondary: return state.enabled ? color("ferrowNavy") : color("ferrowDisabled");
        case Style::text:
            if (!state.enabled) return color("ferrowDisabled");
            // The caller's role is used for this style alone; with the default, a pressed button
            // gives ferrowSage at 0.7.
            return {textColorRole, state.pressed ? 0.7 : 1.0};
    }
    return color("textPrimary");
}

std::optional<PaletteColor> ButtonStyleRules::border(Style style, State state) {
    if (style == Style::text) return std::nullopt;
    // For the filled styles the outline appears just when disabled, at 0.35 around a fill of 0.12
    // of the same colour, which keeps the edge visible.
    if (style != Style::secondary) {
        if (state.enabled) return std::nullopt;
        return color("textSecondary", 0.35);
    }
    return state.enabled ? color("ferrowNavy") : color("ferrowDisabled");
}

double ButtonStyleRules::opacity(Style, State) {
    // A disabled button shows by its grey fill: faded, its label would not
    // read (4.5 : 1) on it.
    return 1.0;
}

bool ButtonStyleRules::underlined(Style style, State state) {
    // Hovering is not enough, because a disabled button can still have the pointer over it and
    // must not look clickable.
    return style == Style::text && state.hovered && state.enabled;
}

bool ButtonStyleRules::fillsWidth(Style style) { return style != Style::text; }

}  // namespace ferrow::app
