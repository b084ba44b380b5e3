/*
 * Sends one request when a coroutine awaits it and resumes that coroutine once the reply has
 * finished. Suspending starts the request and its timers; a normal end, a network error and a
 * timeout then all arrive through the reply's finished signal, which fills the result before
 * resuming. Both that end and the destructor disconnect the signals first, so a late one finds no
 * handler.
 */
#include "app/core/HttpExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace ferrow::app {

HttpExchange::HttpExchange(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray verb, QByteArray body,
                           Limits limits)
    : manager_(manager),
      request_(std::move(request)),
      verb_(std::move(verb)),
      body_(std::move(body)),
      limits_(limits) {}

HttpExchange::~HttpExchange() {
    // A frame destroyed while waiting: stop the request without resuming anyone.
    waiting_ = {};
    if (reply_) {
        // release() clears reply_, so the pointer is kept here. The connections must go before
        // abort(), which emits finished and would otherwise run finish() during destruction.
        QNetworkReply* reply = reply_;
        release();
        reply->abort();
        reply->deleteLater();
    } else {
        release();
    }
}

void HttpExchange::release() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    if (idleTimer_) idleTimer_->stop();
    if (totalTimer_) totalTimer_->stop();
    reply_ = nullptr;
}

void HttpExchange::await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    QNetworkReply* reply = manager_.sendCustomRequest(request_, verb_, body_);
    reply_ = reply;
    idleTimer_ = std::make_unique<QTimer>();
    idleTimer_->setSingleShot(true);
    connections_.append(QObject::connect(idleTimer_.get(), &QTimer::timeout, [this] { timeOut(); }));
    idleTimer_->start(limits_.idleTimeout);
    if (limits_.totalTimeout.count() > 0) {
        totalTimer_ = std::make_unique<QTimer>();
        totalTimer_->setSingleShot(true);
        connections_.append(QObject::connect(totalTimer_.get(), &QTimer::timeout, [this] { timeOut(); }));
        totalTimer_->start(limits_.totalTimeout);
    }
    // Progress in either direction restarts the whole idle time: with 60 s, data at 59 s moves the
    // limit to 119 s. The total timer is left running.
    auto moved = [this] {
        if (idleTimer_) idleTimer_->start(limits_.idleTimeout);
    };
    connections_.append(QObject::connect(reply, &QNetworkReply::downloadProgress, moved));
    connections_.append(QObject::connect(reply, &QNetworkReply::uploadProgress, moved));
    connections_.append(QObject::connect(reply, &QNetworkReply::finished, [this] { finish(); }));
}

void HttpExchange::timeOut() {
    if (!reply_ || result_.timedOut) return;
    result_.timedOut = true;
    // Aborting emits finished, which resumes the waiting coroutine: not from
    // inside this timer's own signal, since that coroutine destroys the timer.
    QMetaObject::invokeMethod(reply_.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void HttpExchange::finish() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer, as after a refused connection, the status reads as 0.
    result_.status = status.isValid() ? status.toInt() : 0;
    if (reply->isOpen()) result_.body = reply->readAll();
    result_.error = reply->error();
    result_.errorText = result_.timedOut ? QStringLiteral("the request timed out") : reply->errorString();
    // The time may run out after the headers came, so a status such as 200 is cleared.
    if (result_.timedOut) result_.status = 0;
    release();
    reply->deleteLater();
    // Must stay last: the resumed coroutine may destroy this exchange.
    if (std::coroutine_handle<> waiting = std::exchange(waiting_, {})) waiting.resume();
}

}  // namespace ferrow::app
