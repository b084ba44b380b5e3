#pragma once

#include <QString>

namespace ferrow::app {

// The shape check of an e-mail field: the text exactly as typed (never
// trimmed or lower-cased) against one anchored pattern.
struct EmailAddressCheck {
    enum class Result { empty, invalid, valid };

    static Result check(const QString& email);
};

}  // namespace ferrow::app
