#pragma once

#include <QString>

namespace ferrow::app {

// What a styled entry field shows: an error (with an optional message under
// the field), nothing, a success mark, or no input at all.
struct FieldState {
    enum class Kind { normal, error, success, disabled };

    Kind kind = Kind::normal;
    QString message;  // only for errors

    static FieldState normal() { return {}; }
    static FieldState error(QString message = {}) { return {Kind::error, std::move(message)}; }
    static FieldState success() { return {Kind::success, {}}; }
    static FieldState disabled() { return {Kind::disabled, {}}; }

    // "normal", "error", "success" or "disabled", as the pages read it.
    QString name() const;

    bool operator==(const FieldState&) const = default;
};

}  // namespace ferrow::app
