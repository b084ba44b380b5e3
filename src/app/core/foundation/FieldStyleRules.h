#pragma once

#include <QString>
#include <optional>

#include "app/core/foundation/FerrowFieldState.h"
#include "app/core/foundation/PaletteColor.h"

namespace ferrow::app {

// The looks of the text and secure fields as functions of their state,
// focus and hover: the box's fill and border, the halo around it, the
// trailing state symbol, the message line, the reveal button, and the
// input-method hints of a content type.
struct FieldStyleRules {
    struct Border {
        PaletteColor color;
        int width = 1;
        bool operator==(const Border&) const = default;
    };
    struct Symbol {
        QString name;
        QString role;
        bool operator==(const Symbol&) const = default;
    };

    static PaletteColor fill(const FerrowFieldState& state);
    // Error and success keep their colour whatever the focus; in normal,
    // focus outranks hover.
    static Border border(const FerrowFieldState& state, bool focused, bool hovered);
    // Focus wins over error; none otherwise.
    static std::optional<PaletteColor> halo(const FerrowFieldState& state, bool focused);
    static std::optional<Symbol> stateSymbol(const FerrowFieldState& state);
    // An error with a message, even an empty one.
    static bool showsMessage(const FerrowFieldState& state);
    static bool revealButtonVisible(bool showToggle, const QString& text);
    static QString revealSymbol(bool revealed);
    // Qt::InputMethodHints for "emailAddress", "password", "newPassword",
    // "oneTimeCode"; none for free text.
    static int inputMethodHints(const QString& contentType);
};

}  // namespace ferrow::app
