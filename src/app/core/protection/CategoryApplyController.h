#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/parental/AdminError.h"
#include "platform/Logger.h"

namespace ferrow::app {

class SystemNotifications;

// Sends category sets to the daemon, one send at a time: a set asked for
// while one is in flight waits, and a newer one replaces it (only the latest
// pending set goes out; the replaced one completes as cancelled). A daemon
// that cannot be reached falls back to the administrator-authorised write. Success posts categoriesChanged; a refusal
// or a failed or cancelled fallback posts nothing and is logged. The
// daemon client's deadline ends a call that is never answered. Main thread.
class CategoryApplyController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isApplying READ isApplying NOTIFY isApplyingChanged)
public:
    struct Outcome {
        bool succeeded = false;
        // The user-facing text of a failure (the daemon's own text for a refusal).
        QString error;
        // The fallback was cancelled by the user: nothing to show.
        bool cancelled = false;
    };
    using Completion = std::function<void(const Outcome&)>;
    using Ack = std::function<void(DaemonAck)>;
    struct Services {
        std::function<void(const QStringList&, Ack)> setEnabledCategories;
        // The administrator-authorised write; empty: none.
        std::function<void(const QStringList&, std::function<void(std::optional<AdminError>)>)> updateCategoriesWithAuth;
    };

    CategoryApplyController(Services services, SystemNotifications* systemNotifications, platform::Logger logger,
                            QObject* parent = nullptr);
    ~CategoryApplyController() override;

    // Sends `keys` (now, or after the send in flight). `done` runs exactly
    // once: with the send's outcome, or cancelled when a newer set replaced
    // this one before it went out.
    void apply(QStringList keys, Completion done);
    bool isApplying() const { return inFlight_; }
    bool hasPending() const { return pending_.has_value(); }

signals:
    void isApplyingChanged();

private:
    struct Request {
        QStringList keys;
        Completion done;
    };
    void send(Request request);
    void runFallback(Request request);
    void finish(const Request& request, Outcome outcome);

    Services services_;
    SystemNotifications* systemNotifications_;
    platform::Logger logger_;
    bool inFlight_ = false;
    std::optional<Request> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
