/*
 * Offers screens a read-only view of the session through properties, each with a change signal.
 * The values are copies kept by recompute, so reading a flag does not ask the session source
 * again; only statusText builds its string on each read.
 */
#pragma once

#include <QObject>
#include <QString>

#include "app/core/account/SessionState.h"
#include "platform/Logger.h"

namespace ferrow::app {

class SessionStateSource;

// The account session condensed into flags and a status text for the
// screens; recomputed whenever the session source changes. Main thread.
class AccessController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccountAccess READ hasAccountAccess NOTIFY hasAccountAccessChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    Q_PROPERTY(bool isRestoringSession READ isRestoringSession NOTIFY isRestoringSessionChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY displayStatusChanged)
public:
    // Equality covers both kind and payload, so another address under the same kind still counts
    // as a change and reaches statusText.
    struct DisplayStatus {
        enum class Kind { fullAccess, offlineWithAccess, degraded, loading, accessWithoutSession };
        // Holds only until the constructor's first recompute, which sets one of the other kinds.
        Kind kind = Kind::loading;
        QString payload;  // e-mail address or reason

        QString description() const;
        bool operator==(const DisplayStatus&) const = default;
    };

    AccessController(SessionStateSource& source, platform::Logger logger, QObject* parent = nullptr);

    SessionStateSource& sessionSource() const { return source_; }
    bool hasAccountAccess() const { return hasAccountAccess_; }
    bool isOffline() const { return isOffline_; }
    bool isRestoringSession() const { return isRestoringSession_; }
    const DisplayStatus& displayStatus() const { return displayStatus_; }
    QString statusText() const { return displayStatus_.description(); }

signals:
    void hasAccountAccessChanged();
    void isOfflineChanged();
    void isRestoringSessionChanged();
    void displayStatusChanged();

private:
    void recompute();

    // Borrowed, not owned: the source has to stay alive while this object is in use.
    SessionStateSource& source_;
    platform::Logger logger_;
    bool hasAccountAccess_ = false;
    bool isOffline_ = false;
    bool isRestoringSession_ = false;
    DisplayStatus displayStatus_;
};

}  // namespace ferrow::app
