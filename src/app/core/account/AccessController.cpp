/*
 * Condenses the state of the session source into an access flag, an offline flag, a restoring flag
 * and a display status. Both signals connected from the source end in recompute, which compares
 * each new value with the stored one and emits a change signal only where they differ. The status
 * stores a kind and a raw payload, and its text is translated each time it is asked for, so it
 * follows the translator in use at that moment.
 */
#include "app/core/account/AccessController.h"

#include <QCoreApplication>

#include "app/core/foundation/LogRedaction.h"

#include "app/core/account/SessionStateSource.h"

namespace ferrow::app {

QString AccessController::DisplayStatus::description() const {
    switch (kind) {
        case Kind::fullAccess: return QCoreApplication::translate("Ferrow", "Signed in as %1").arg(payload);
        case Kind::offlineWithAccess: return QCoreApplication::translate("Ferrow", "Offline (%1)").arg(payload);
        // The payload is itself a translation key, so it is looked up before it goes into the
        // outer text. Without a translation, "Restoring session" gives "Degraded: Restoring
        // session".
        case Kind::degraded:
            return QCoreApplication::translate("Ferrow", "Degraded: %1")
                .arg(QCoreApplication::translate("Ferrow", payload.toUtf8().constData()));
        case Kind::loading: return QCoreApplication::translate("Ferrow", "Loading...");
        case Kind::accessWithoutSession: return QCoreApplication::translate("Ferrow", "Filtering active");
    }
    return {};
}

AccessController::AccessController(SessionStateSource& source, platform::Logger logger, QObject* parent)
    : QObject(parent), source_(source), logger_(std::move(logger)) {
    connect(&source_, &SessionStateSource::stateChanged, this, &AccessController::recompute);
    connect(&source_, &SessionStateSource::isLoadingChanged, this, [this] {
        const bool loading = source_.isLoading();
        if (loading != isRestoringSession_) {
            isRestoringSession_ = loading;
            emit isRestoringSessionChanged();
        }
        recompute();
    });
    // The connections above report only later changes, so the present state is read once here.
    isRestoringSession_ = source_.isLoading();
    recompute();
    logger_.debug("AccessController initialized");
}

// The values are stored and announced one after another. Going from active to offline emits
// hasAccountAccessChanged while isOffline_ still holds its old value, then isOfflineChanged, then
// displayStatusChanged.
void AccessController::recompute() {
    const SessionState state = source_.state();
    using K = SessionState::Kind;
    using D = DisplayStatus::Kind;
    DisplayStatus status;
    switch (state.kind) {
        case K::active: status = {D::fullAccess, state.email}; break;
        case K::offline: status = {D::offlineWithAccess, state.email}; break;
        case K::unknown:
            status = {D::degraded, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Restoring session"))};
            break;
        // An expired session and no session look the same from here: both flags are false and no
        // address is shown.
        case K::expired:
        case K::none: status = {D::accessWithoutSession, {}}; break;
    }
    const bool access = state.kind == K::active;
    const bool offline = state.kind == K::offline;
    if (access != hasAccountAccess_) {
        hasAccountAccess_ = access;
        emit hasAccountAccessChanged();
    }
    if (offline != isOffline_) {
        isOffline_ = offline;
        emit isOfflineChanged();
    }
    if (!(status == displayStatus_)) {
        displayStatus_ = status;
        emit displayStatusChanged();
    }
    // The address is masked in the log; the screen shows it whole.
    DisplayStatus logged = displayStatus_;
    // Only these two kinds carry an address; a reason is logged as it stands.
    if (logged.kind == D::fullAccess || logged.kind == D::offlineWithAccess) {
        logged.payload = LogRedaction::email(logged.payload);
    }
    logger_.debug("Access: account %s, %s", hasAccountAccess_ ? "yes" : "no", qPrintable(logged.description()));
}

}  // namespace ferrow::app
