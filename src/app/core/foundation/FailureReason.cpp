#include "app/core/foundation/FailureReason.h"

#include <cerrno>

#include <QCoreApplication>

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

QString FailureReason::logText() const { return detail.isEmpty() ? reason : detail; }

QString FailureReason::shown(const Localizer* localizer) const {
    const QString sentence = localizer ? localizer->localized(reason)
                                       : QCoreApplication::translate("Ferrow", reason.toUtf8().constData());
    if (detail.isEmpty()) return sentence;
    // U+2066 ... U+2069 isolate the detail: a path and an English error read
    // left to right inside an Arabic sentence without moving its words.
    const QString isolated = QChar(0x2066) + detail + QChar(0x2069);
    if (sentence.isEmpty()) return isolated;
    // On a line of its own: a long path wraps there without breaking the sentence's order.
    return sentence + QLatin1Char('\n') + isolated;
}

FailureReason FailureReason::file(int number, bool removing, QString detail) {
    const char* reason = nullptr;
    switch (number) {
        case EACCES:
        case EPERM: reason = QT_TRANSLATE_NOOP("Ferrow", "Ferrow may not change files in this folder."); break;
        case EROFS: reason = QT_TRANSLATE_NOOP("Ferrow", "The disk is read-only."); break;
        case ENOSPC:
        case EDQUOT: reason = QT_TRANSLATE_NOOP("Ferrow", "The disk is full."); break;
        default:
            reason = removing ? QT_TRANSLATE_NOOP("Ferrow", "The file could not be removed.")
                              : QT_TRANSLATE_NOOP("Ferrow", "The file could not be written.");
    }
    return {QString::fromUtf8(reason), std::move(detail)};
}

FailureReason FailureReason::folder(QString detail) {
    return {QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "The folder could not be created.")), std::move(detail)};
}

FailureReason FailureReason::serviceManager(bool answered, QString detail) {
    return {answered ? QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "The user's service manager refused the change."))
                     : QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "The user's service manager did not answer.")),
            std::move(detail)};
}

}  // namespace ferrow::app
