/*
 * Reduces edited text to at most maxLength ASCII digits, taking code points in order and skipping
 * those that are not decimal digits.
 */
#include "app/core/parental/PinInput.h"

#include <QChar>
#include <QList>
#include <QString>

namespace ferrow::app {

QString PinInput::filter(const QString& text, std::optional<int> maxLength) {
    QString digits;
    // UCS-4 keeps a digit outside the 16-bit range whole, where QChar iteration would see two
    // surrogates.
    for (char32_t codePoint : text.toUcs4()) {
        if (maxLength && digits.size() >= *maxLength) break;
        if (QChar::category(codePoint) != QChar::Number_DecimalDigit) continue;
        const int value = QChar::digitValue(codePoint);
        if (value < 0 || value > 9) continue;
        digits.append(QChar(u'0' + value));
    }
    return digits;
}

}  // namespace ferrow::app
