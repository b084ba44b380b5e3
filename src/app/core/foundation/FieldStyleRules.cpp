/*
 * Pure functions that turn a field's state, focus and hover into palette roles, opacities, widths,
 * symbol names and input hints. Nothing is stored between calls, so equal arguments give equal
 * looks. Colours leave here as role names with an opacity, not as colour values. The returns after
 * the switches serve a kind outside the enumerators with the look of an idle normal field.
 */
#include "app/core/foundation/FieldStyleRules.h"

#include <Qt>

namespace ferrow::app {

namespace {
PaletteColor color(const char* role, double opacity = 1.0) { return {QString::fromLatin1(role), opacity}; }
using Kind = FerrowFieldState::Kind;
}  // namespace

PaletteColor FieldStyleRules::fill(const FerrowFieldState& state) {
    switch (state.kind) {
        case Kind::normal:
        case Kind::success: return color("controlBackground");
        case Kind::disabled: return color("textSecondary", 0.05);
        case Kind::error: return color("ferrowError", 0.05);
    }
    return color("controlBackground");
}

FieldStyleRules::Border FieldStyleRules::border(const FerrowFieldState& state, bool focused, bool hovered) {
    switch (state.kind) {
        case Kind::normal:
            if (focused) return {color("ferrowSage"), 2};
            return {hovered ? color("ferrowPowder") : color("ferrowIce"), 1};
        case Kind::success: return {color("ferrowSuccess"), 2};
        // Focus changes only the width here: the border goes from 1 to 2 and keeps the half-opaque
        // ferrowDisabled.
        case Kind::disabled: return {color("ferrowDisabled", 0.5), focused ? 2 : 1};
        case Kind::error: return {color("ferrowError"), 2};
    }
    return {color("ferrowIce"), 1};
}

std::optional<PaletteColor> FieldStyleRules::halo(const FerrowFieldState& state, bool focused) {
    // Tested before the kind, so a focused error field has a ferrowSage halo around its
    // ferrowError border.
    if (focused) return color("ferrowSage", 0.2);
    if (state.kind == Kind::error) return color("ferrowError", 0.2);
    return std::nullopt;
}

std::optional<FieldStyleRules::Symbol> FieldStyleRules::stateSymbol(const FerrowFieldState& state) {
    if (state.kind == Kind::success) return Symbol{QStringLiteral("checkmark.circle.fill"), QStringLiteral("ferrowSuccess")};
    if (state.kind == Kind::error) return Symbol{QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("ferrowError")};
    return std::nullopt;
}

bool FieldStyleRules::showsMessage(const FerrowFieldState& state) {
    return state.kind == Kind::error && state.message.has_value();
}

bool FieldStyleRules::revealButtonVisible(bool showToggle, const QString& text) { return showToggle && !text.isEmpty(); }

QString FieldStyleRules::revealSymbol(bool revealed) {
    return revealed ? QStringLiteral("eye.slash.fill") : QStringLiteral("eye.fill");
}

int FieldStyleRules::inputMethodHints(const QString& contentType) {
    // Common to passwords and codes: the input method should not store, predict or capitalize what
    // is typed.
    const Qt::InputMethodHints secret = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (contentType == QLatin1String("emailAddress")) {
        return static_cast<int>(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    }
    if (contentType == QLatin1String("password") || contentType == QLatin1String("newPassword")) {
        return static_cast<int>(secret | Qt::ImhHiddenText);
    }
    if (contentType == QLatin1String("oneTimeCode")) return static_cast<int>(secret | Qt::ImhDigitsOnly);
    // Names are compared exactly, so "Password" with a capital ends here with no hints.
    return static_cast<int>(Qt::ImhNone);
}

}  // namespace ferrow::app
