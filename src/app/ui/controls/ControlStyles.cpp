/*
 * Answers QML's questions about how buttons and fields look by passing them to the style rules in
 * the core and repacking the results. Style and state names are parsed on each call and nothing is
 * stored, so QML has to ask again when a control's state changes. Colours leave as role and
 * opacity, not as finished colours, which keeps them independent of the appearance.
 */
#include "app/ui/controls/ControlStyles.h"

#include "app/core/foundation/ButtonStyleRules.h"
#include "app/core/foundation/FieldStyleRules.h"

namespace ferrow::app {

namespace {

QVariantMap map(const PaletteColor& color) {
    return {{QStringLiteral("role"), color.role}, {QStringLiteral("opacity"), color.opacity}};
}

ButtonStyleRules::Style style(const QString& name) {
    // An unknown style name is drawn as a primary button instead of failing.
    return ButtonStyleRules::styleFromName(name).value_or(ButtonStyleRules::Style::primary);
}

}  // namespace

// The parameter is called name here because one called style would hide the helper function.
QVariantMap ControlStyles::buttonFill(const QString& name, bool enabled, bool pressed, bool hovered) const {
    return map(ButtonStyleRules::fill(style(name), {enabled, pressed, hovered}));
}

QVariantMap ControlStyles::buttonLabel(const QString& name, bool enabled, bool pressed, bool hovered,
                                       const QString& textColorRole) const {
    return map(ButtonStyleRules::label(style(name), {enabled, pressed, hovered},
                                       textColorRole.isEmpty() ? QStringLiteral("ferrowSage") : textColorRole));
}

QVariantMap ControlStyles::buttonBorder(const QString& name, bool enabled) const {
    // The rules may return no border; QML still gets a map, with the clear colour in it. Pressed
    // and hovered are passed as false, so a border depends on style and enabled alone.
    return map(ButtonStyleRules::border(style(name), {enabled, false, false}).value_or(PaletteColor::clear()));
}

double ControlStyles::buttonOpacity(const QString& name, bool enabled) const {
    return ButtonStyleRules::opacity(style(name), {enabled, false, false});
}

bool ControlStyles::buttonUnderlined(const QString& name, bool enabled, bool hovered) const {
    return ButtonStyleRules::underlined(style(name), {enabled, false, hovered});
}

bool ControlStyles::buttonFillsWidth(const QString& name) const { return ButtonStyleRules::fillsWidth(style(name)); }

QVariantMap ControlStyles::fieldFill(const QString& state) const {
    return map(FieldStyleRules::fill(FerrowFieldState::fromName(state)));
}

QVariantMap ControlStyles::fieldBorder(const QString& state, bool focused, bool hovered) const {
    return map(FieldStyleRules::border(FerrowFieldState::fromName(state), focused, hovered).color);
}

int ControlStyles::fieldBorderWidth(const QString& state, bool focused, bool hovered) const {
    // Width and colour come from the same rule, so pass both calls the same arguments to get a
    // matching pair.
    return FieldStyleRules::border(FerrowFieldState::fromName(state), focused, hovered).width;
}

QVariantMap ControlStyles::fieldHalo(const QString& state, bool focused) const {
    return map(FieldStyleRules::halo(FerrowFieldState::fromName(state), focused).value_or(PaletteColor::clear()));
}

int ControlStyles::inputMethodHints(const QString& contentType) const {
    return FieldStyleRules::inputMethodHints(contentType);
}

}  // namespace ferrow::app
