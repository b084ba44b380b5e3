#pragma once

#include <QString>
#include <optional>

#include "app/core/foundation/PaletteColor.h"

namespace ferrow::app {

// The looks of the four button styles, as functions of the button's state.
// Filled styles (primary, destructive): a label that reads on the fill,
// fill by the first state that holds (disabled, pressed, hovered, normal),
// never faded (a faded label would not read); disabled, no colour of their
// own: a faint grey fill inside a grey outline with a grey label, so that
// they never look like an enabled button of another colour. Secondary: an
// outline in navy (disabled grey), a faint navy fill while pressed or
// hovered. Text: the given colour (70 % while pressed, grey when disabled),
// underlined while hovered and enabled.
struct ButtonStyleRules {
    enum class Style { primary, secondary, destructive, text };

    struct State {
        bool enabled = true;
        bool pressed = false;
        bool hovered = false;
    };

    static std::optional<Style> styleFromName(const QString& name);
    static PaletteColor fill(Style style, State state);
    static PaletteColor label(Style style, State state, const QString& textColorRole = QStringLiteral("ferrowSage"));
    // None for the text style, and for the filled ones while enabled.
    static std::optional<PaletteColor> border(Style style, State state);
    // The whole button's opacity.
    static double opacity(Style style, State state);
    static bool underlined(Style style, State state);
    // Filled and outlined buttons take the width offered; a text button its label's.
    static bool fillsWidth(Style style);
};

}  // namespace ferrow::app
