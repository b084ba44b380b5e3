#include "app/core/protection/SwitchRefusalText.h"

#include <QRegularExpression>

#include "app/core/foundation/Localizer.h"
#include "shared/TolvaneDaemonError.h"

namespace ferrow::app {

namespace {

using Code = shared::TolvaneDaemonError::Code;

QString daemonText(Code code) { return QString::fromUtf8(shared::TolvaneDaemonError::description(code).data()); }

// The daemon's back-off after failed PIN attempts, with its wait in seconds.
const char* const backOffFormat = QT_TRANSLATE_NOOP("Ferrow", "Too many incorrect PIN attempts. Try again in %d seconds.");

// The daemon's refusals of a switch that the catalogs translate.
[[maybe_unused]] const char* const knownReasons[] = {
    QT_TRANSLATE_NOOP("Ferrow", "Settings are locked. Unlock parental controls to make changes."),
    QT_TRANSLATE_NOOP("Ferrow", "Failed to write configuration"),
};

}  // namespace

QString SwitchRefusalText::message(const QString& text, bool enabling) {
    if (text == daemonText(Code::invalidPin) || text == daemonText(Code::pinRequired)) {
        return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Invalid PIN"));
    }
    if (!text.trimmed().isEmpty()) return text;
    return enabling ? QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Failed to enable protection"))
                    : QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Failed to disable protection"));
}

QString SwitchRefusalText::localized(const Localizer& localizer, const QString& text, bool platform) {
    static const QRegularExpression backOff(
        QStringLiteral("^Too many incorrect PIN attempts\\. Try again in (\\d{1,9}) seconds\\.$"));
    const QRegularExpressionMatch match = backOff.match(text);
    if (match.hasMatch()) {
        const QList<LocalizedFormat::Argument> seconds{match.captured(1).toLongLong()};
        const QString format = QString::fromLatin1(backOffFormat);
        return platform ? localizer.platformFormat(format, seconds) : localizer.format(format, seconds);
    }
    return platform ? localizer.platformLocalized(text) : localizer.localized(text);
}

}  // namespace ferrow::app
