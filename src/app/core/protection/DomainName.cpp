/*
 * Brings a typed domain to one comparable form, or refuses it through `refuse`, which fills the
 * optional reason and returns nothing. Clean-up and ASCII conversion come first, so the length and
 * label checks judge the final form.
 */
#include "app/core/protection/DomainName.h"

#include <QUrl>

namespace ferrow::app {

namespace {

// Expects lower-case input: a capital letter would be refused here.
bool isLdhLabel(QStringView label) {
    if (label.isEmpty() || label.size() > 63) return false;
    if (label.front() == u'-' || label.back() == u'-') return false;
    for (QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-';
        if (!ok) return false;
    }
    return true;
}

std::optional<QString> refuse(QString* reason, const char* text) {
    if (reason) *reason = QString::fromUtf8(text);
    return std::nullopt;
}

}  // namespace

std::optional<QString> DomainName::normalize(const QString& text, QString* reason) {
    QString name = text.trimmed().toLower();
    // One dot goes; "a.com.." keeps another, whose empty last label is refused below.
    if (name.endsWith(u'.')) name.chop(1);
    if (name.isEmpty()) return refuse(reason, QT_TRANSLATE_NOOP("Ferrow", "Enter a domain name"));
    bool ascii = true;
    for (QChar c : name) ascii = ascii && c.unicode() < 0x80;
    if (!ascii) {
        const QByteArray ace = QUrl::toAce(name, QUrl::AceTransitionalProcessing);
        if (ace.isEmpty()) return refuse(reason, QT_TRANSLATE_NOOP("Ferrow", "Not a valid domain name"));
        name = QString::fromLatin1(ace).toLower();
    }
    if (name.size() > 253)
        return refuse(reason, QT_TRANSLATE_NOOP("Ferrow", "The domain name is longer than 253 characters"));
    // The split keeps empty parts, so "a..b" yields an empty label and fails.
    for (QStringView label : QStringView(name).split(u'.')) {
        if (!isLdhLabel(label)) return refuse(reason, QT_TRANSLATE_NOOP("Ferrow", "Not a valid domain name"));
    }
    return name;
}

}  // namespace ferrow::app
