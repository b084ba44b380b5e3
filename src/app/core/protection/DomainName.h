#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// The one form in which the user's allow and block lists hold a domain:
// white space trimmed, lower case, one trailing dot dropped, international
// names in their ASCII form; at most 253 characters of letter-digit-hyphen
// labels (1 to 63 characters, no hyphen at either end). Anything else is
// refused with a user-facing reason.
class DomainName {
public:
    // The normalised name, or nothing with `reason` set.
    static std::optional<QString> normalize(const QString& text, QString* reason = nullptr);
};

}  // namespace ferrow::app
