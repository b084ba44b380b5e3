#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// The validation state a screen gives a field. Equal when the same case
// and, for error, the same message (two absent messages are equal).
struct FerrowFieldState {
    enum class Kind { error, normal, success, disabled };

    Kind kind = Kind::normal;
    std::optional<QString> message;  // error only

    static FerrowFieldState error(std::optional<QString> message = std::nullopt) {
        return {Kind::error, std::move(message)};
    }
    static FerrowFieldState normal() { return {}; }
    static FerrowFieldState success() { return {Kind::success, std::nullopt}; }
    static FerrowFieldState disabled() { return {Kind::disabled, std::nullopt}; }
    // "error", "normal", "success", "disabled"; anything else is normal.
    static FerrowFieldState fromName(const QString& name, std::optional<QString> message = std::nullopt);

    bool operator==(const FerrowFieldState& other) const {
        return kind == other.kind && (kind != Kind::error || message == other.message);
    }
};

}  // namespace ferrow::app
