/*
 * Turns the raw bytes of an SSID into text, refusing what could not be shown faithfully as a name.
 */
#include "app/core/networks/WifiBackend.h"

#include <QList>
#include <QStringDecoder>

namespace ferrow::app {

std::optional<QString> WifiBackend::ssidFromBytes(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > 32) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    // Checked by code point, not by UTF-16 unit, so a character outside the BMP is classed as one.
    for (char32_t codePoint : name.toUcs4()) {
        const auto category = QChar::category(codePoint);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return std::nullopt;
    }
    return name;
}

}  // namespace ferrow::app
