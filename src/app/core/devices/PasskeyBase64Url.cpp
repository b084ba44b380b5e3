/*
 * Converts bytes to URL-safe base64 and back by way of Qt's ordinary base64, swapping two
 * characters and dropping or restoring the padding.
 */
#include "app/core/devices/PasskeyBase64Url.h"

namespace ferrow::app {

QString PasskeyBase64Url::encode(const QByteArray& bytes) {
    QByteArray text = bytes.toBase64();
    text.replace('+', '-').replace('/', '_');
    text.replace("=", "");
    return QString::fromLatin1(text);
}

std::optional<QByteArray> PasskeyBase64Url::decode(const QString& text) {
    QString standard = text;
    standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    const qsizetype remainder = standard.size() % 4;
    // Three "=" can never end a base64 text.
    if (remainder == 1) return std::nullopt;
    // Restores the padding the decoder expects: 6 characters leave a remainder of 2 and get "==",
    // 7 leave 3 and get "=".
    if (remainder > 0) standard.append(QString(4 - remainder, QLatin1Char('=')));
    // Checked on the QString, because toLatin1 would replace characters that have no Latin-1 byte
    // before the decoder saw them.
    for (QChar c : standard) {
        const bool alphabet = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                              (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                              c == QLatin1Char('/') || c == QLatin1Char('=');
        if (!alphabet) return std::nullopt;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(standard.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

}  // namespace ferrow::app
