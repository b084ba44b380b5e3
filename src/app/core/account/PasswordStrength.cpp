/*
 * Rates a password by testing five independent requirements and counting how many hold.
 * requirementFlags() is the single source: evaluate(), allRequirementsMet() and describe() all
 * derive from it, and its order must stay the order of requirementTexts(). Everything is static
 * and keeps no state, so each call works the answer out again from the texts it is given.
 */
#include "app/core/account/PasswordStrength.h"

#include <QTextBoundaryFinder>
#include <QVariantList>

namespace ferrow::app {

// The finder starts at position 0, so every further boundary closes one grapheme. An "e" followed
// by a combining accent is two QChars but counts as one character.
int PasswordStrength::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// The letter and digit tests look at single UTF-16 units and know only ASCII, so "É" sets the last
// flag, not the upper-case one. "Passw0rd" has 8 characters and gives true, true, true, true,
// false.
std::array<bool, PasswordStrength::requirementCount> PasswordStrength::requirementFlags(const QString& password) {
    bool upper = false, lower = false, digit = false, other = false;
    for (QChar c : password) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z') upper = true;
        else if (u >= u'a' && u <= u'z') lower = true;
        else if (u >= u'0' && u <= u'9') digit = true;
        else other = true;
    }
    return {characterCount(password) > 7, upper, lower, digit, other};
}

// A password that is not empty always sets at least one of the four character flags, so the count
// starts at 1 in practice: "abc" is weak, "abc1" fair, "Passw0rd" with four flags strong although
// allRequirementsMet() is false for it.
PasswordStrength::Level PasswordStrength::evaluate(const QString& password) {
    if (password.isEmpty()) return Level::empty;
    int count = 0;
    for (bool met : requirementFlags(password)) count += met ? 1 : 0;
    if (count <= 1) return Level::weak;
    if (count == 2) return Level::fair;
    if (count == 3) return Level::good;
    return Level::strong;
}

bool PasswordStrength::allRequirementsMet(const QString& password) {
    for (bool met : requirementFlags(password))
        if (!met) return false;
    return true;
}

std::array<const char*, PasswordStrength::requirementCount> PasswordStrength::requirementTexts() {
    return {QT_TRANSLATE_NOOP("Ferrow", "At least 8 characters"),
            QT_TRANSLATE_NOOP("Ferrow", "Contains uppercase letter"),
            QT_TRANSLATE_NOOP("Ferrow", "Contains lowercase letter"), QT_TRANSLATE_NOOP("Ferrow", "Contains number"),
            QT_TRANSLATE_NOOP("Ferrow", "Contains special character")};
}

QString PasswordStrength::label(Level level) {
    switch (level) {
    case Level::empty: return {};
    case Level::weak: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Weak"));
    case Level::fair: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Fair"));
    case Level::good: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Good"));
    case Level::strong: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Strong"));
    }
    return {};
}

QString PasswordStrength::name(Level level) {
    switch (level) {
    case Level::empty: return QStringLiteral("empty");
    case Level::weak: return QStringLiteral("weak");
    case Level::fair: return QStringLiteral("fair");
    case Level::good: return QStringLiteral("good");
    case Level::strong: return QStringLiteral("strong");
    }
    return QStringLiteral("empty");
}

// Both sides are brought to composed form first, so an accented letter typed as one code point
// equals the same letter typed as base plus accent.
bool PasswordStrength::sameText(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

PasswordStrength::Match PasswordStrength::matchState(const QString& confirmation, const QString& password) {
    if (confirmation.isEmpty()) return Match::none;
    return sameText(confirmation, password) ? Match::match : Match::mismatch;
}

// "segments" is the numeric value of Level, 0 to 4, and matchNames is indexed by Match, so
// reordering either enum changes what the page receives.
QVariantMap PasswordStrength::describe(const QString& password, const QString& confirmation) {
    const Level level = evaluate(password);
    QVariantList flags;
    bool allMet = true;
    for (bool met : requirementFlags(password)) {
        flags << met;
        allMet = allMet && met;
    }
    static const char* matchNames[] = {"none", "match", "mismatch"};
    return {{QStringLiteral("level"), name(level)},
            {QStringLiteral("segments"), static_cast<int>(level)},
            {QStringLiteral("label"), label(level)},
            {QStringLiteral("flags"), flags},
            {QStringLiteral("allMet"), allMet},
            {QStringLiteral("match"), QString::fromLatin1(matchNames[static_cast<int>(matchState(confirmation, password))])}};
}

}  // namespace ferrow::app
