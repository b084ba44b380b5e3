/*
 * Runs category writes one after another. apply() starts a send or parks the request in pending_;
 * send() asks the daemon and passes a connection failure to runFallback(); finish() ends either
 * route, reports the outcome and starts the waiting request if there is one. inFlight_ stays true
 * across such a chain, so isApplyingChanged fires at its start and its end, not between two sends.
 */
#include "app/core/protection/CategoryApplyController.h"

#include "app/core/notifications/SystemNotifications.h"
#include "shared/DarwinNotificationCenter.h"

namespace ferrow::app {

CategoryApplyController::CategoryApplyController(Services services, SystemNotifications* systemNotifications,
                                                 platform::Logger logger, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      systemNotifications_(systemNotifications),
      logger_(std::move(logger)) {}

CategoryApplyController::~CategoryApplyController() { *alive_ = false; }

void CategoryApplyController::apply(QStringList keys, Completion done) {
    Request request{std::move(keys), std::move(done)};
    if (inFlight_) {
        std::optional<Request> replaced = std::move(pending_);
        // The new set takes the slot before the old completion runs, so a completion that calls
        // apply() again replaces this set instead of being overwritten by it.
        pending_ = std::move(request);
        if (replaced) {
            // The replaced set never goes out: its screen re-reads what holds.
            logger_.debug("A newer category set replaces the waiting one");
            if (replaced->done) replaced->done(Outcome{false, {}, true});
        }
        return;
    }
    inFlight_ = true;
    emit isApplyingChanged();
    send(std::move(request));
}

void CategoryApplyController::send(Request request) {
    logger_.info("Applying %lld categories", static_cast<long long>(request.keys.size()));
    // The callback holds alive_ weakly. Once the controller is destroyed the pointer has expired,
    // and a late answer returns before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    auto shared = std::make_shared<Request>(std::move(request));
    services_.setEnabledCategories(shared->keys, [this, alive, shared](DaemonAck result) {
        if (alive.expired()) return;
        if (result.ok()) return finish(*shared, Outcome{true, {}, false});
        const DaemonClientError& error = result.error();
        if (error.kind() == DaemonClientError::Kind::connectionFailed) return runFallback(std::move(*shared));
        const QString text = error.kind() == DaemonClientError::Kind::operationFailed ? error.text()
                                                                                      : error.errorDescription();
        logger_.error("Failed to save categories: %s", qPrintable(text));
        finish(*shared, Outcome{false, text, false});
    });
}

void CategoryApplyController::runFallback(Request request) {
    if (!services_.updateCategoriesWithAuth) {
        logger_.error("Failed to save categories: the daemon cannot be reached");
        return finish(
            request,
            Outcome{false, QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "The daemon cannot be reached")), false});
    }
    std::weak_ptr<bool> alive = alive_;
    auto shared = std::make_shared<Request>(std::move(request));
    services_.updateCategoriesWithAuth(shared->keys, [this, alive, shared](std::optional<AdminError> error) {
        if (alive.expired()) return;
        if (!error) return finish(*shared, Outcome{true, {}, false});
        const bool cancelled = error->kind() == AdminError::Kind::userCancelled;
        if (cancelled) {
            logger_.info("User cancelled the category change");
        } else {
            logger_.error("Failed to save categories with admin auth: %s", qPrintable(error->description()));
        }
        finish(*shared, Outcome{false, cancelled ? QString() : error->description(), cancelled});
    });
}

void CategoryApplyController::finish(const Request& request, Outcome outcome) {
    if (outcome.succeeded && systemNotifications_) {
        systemNotifications_->post(QString::fromLatin1(shared::DarwinNotificationCenter::Name::categoriesChanged));
    }
    // inFlight_ is still true here, so an apply() made from inside the completion lands in
    // pending_ and is picked up just below instead of starting a second send.
    if (request.done) request.done(outcome);
    if (pending_) {
        Request next = std::move(*pending_);
        // Emptied before the send, because an answer that arrives synchronously re-enters
        // finish(), which would find the old request still waiting and send it again.
        pending_.reset();
        send(std::move(next));
        return;
    }
    inFlight_ = false;
    emit isApplyingChanged();
}

}  // namespace ferrow::app
