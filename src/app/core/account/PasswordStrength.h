#pragma once

#include <QString>
#include <QVariantMap>
#include <array>

namespace ferrow::app {

// The strength of a new password and its five requirements: more than 7
// characters (counted as user-perceived characters), an ASCII upper-case
// letter, an ASCII lower-case letter, an ASCII digit, and any other
// character. Level = how many hold: 0-1 weak, 2 fair, 3 good, 4-5 strong.
struct PasswordStrength {
    enum class Level { empty = 0, weak = 1, fair = 2, good = 3, strong = 4 };
    enum class Match { none, match, mismatch };
    static constexpr int requirementCount = 5;

    static Level evaluate(const QString& password);
    static std::array<bool, requirementCount> requirementFlags(const QString& password);
    static bool allRequirementsMet(const QString& password);
    // The English texts (translation keys) of the requirements, in display order.
    static std::array<const char*, requirementCount> requirementTexts();
    // "", "Weak", "Fair", "Good", "Strong" (translation keys).
    static QString label(Level level);
    static QString name(Level level);
    // Fair or better: what a form accepts.
    static bool isAcceptable(Level level) { return level >= Level::fair; }
    // The number of user-perceived characters (grapheme clusters).
    static int characterCount(const QString& text);
    // Canonically equivalent texts are equal.
    static bool sameText(const QString& a, const QString& b);
    // none for an empty confirmation, else whether it equals the password.
    static Match matchState(const QString& confirmation, const QString& password);
    // What a page draws: "level" (name), "segments", "label", "flags" (five
    // Booleans), "allMet" and "match" ("none", "match", "mismatch").
    static QVariantMap describe(const QString& password, const QString& confirmation);
};

}  // namespace ferrow::app
