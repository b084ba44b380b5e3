#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ferrow::app {

// base64url without trailing "=" (RFC 4648 section 5), the form of every
// raw byte string in the passkey traffic.
class PasskeyBase64Url {
public:
    static QString encode(const QByteArray& bytes);
    // Nothing for characters outside the alphabet (blanks included) or an
    // impossible length (one character past a multiple of four).
    static std::optional<QByteArray> decode(const QString& text);
};

}  // namespace ferrow::app
