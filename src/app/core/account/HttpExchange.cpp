/*
 * Runs one network request for a waiting coroutine. await_suspend sends it and connects the
 * signals, take collects the body, end marks a broken limit and queues an abort, and finish fills
 * result_ and resumes the waiter. reply_ doubles as the sign that the exchange is live: release
 * clears it, and take, end and finish then do nothing.
 */
#include "app/core/account/HttpExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

HttpExchange::HttpExchange(QNetworkAccessManager& manager, Scheduler& scheduler, QNetworkRequest request,
                           QByteArray verb, QByteArray body, Limits limits)
    : manager_(manager),
      scheduler_(scheduler),
      request_(std::move(request)),
      verb_(std::move(verb)),
      body_(std::move(body)),
      limits_(limits) {}

HttpExchange::~HttpExchange() {
    // A frame destroyed while waiting: stop the request without resuming anyone.
    waiting_ = {};
    if (reply_) {
        QNetworkReply* reply = reply_;
        // Disconnects first, so the finished signal that abort emits no longer reaches this
        // object; the local pointer is needed because release clears reply_.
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
    deadline_.cancel();
    reply_ = nullptr;
}

void HttpExchange::await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    QNetworkReply* reply = manager_.sendCustomRequest(request_, verb_, body_);
    reply_ = reply;
    idleTimer_ = std::make_unique<QTimer>();
    idleTimer_->setSingleShot(true);
    connections_.append(QObject::connect(idleTimer_.get(), &QTimer::timeout, [this] { end(false); }));
    idleTimer_->start(limits_.idleTimeout);
    // Unlike the idle timer, this deadline is never restarted, so a slow but steady transfer still
    // ends.
    if (limits_.totalTimeout.count() > 0) deadline_ = scheduler_.schedule(limits_.totalTimeout, [this] { end(false); });
    auto moved = [this] {
        if (idleTimer_) idleTimer_->start(limits_.idleTimeout);
    };
    connections_.append(QObject::connect(reply, &QNetworkReply::downloadProgress, [this, moved](qint64, qint64 total) {
        moved();
        // Qt reports -1 for an unknown total, which passes here; take then enforces the limit on
        // the bytes received.
        if (total > limits_.maxBodySize) end(true);
    }));
    connections_.append(QObject::connect(reply, &QNetworkReply::uploadProgress, moved));
    connections_.append(QObject::connect(reply, &QNetworkReply::readyRead, [this] { take(); }));
    connections_.append(QObject::connect(reply, &QNetworkReply::finished, [this] { finish(); }));
}

void HttpExchange::take() {
    if (!reply_ || !reply_->isOpen() || result_.timedOut || result_.tooLarge) return;
    // Reads at most one byte past the limit, enough to tell a full body from an oversized one:
    // with a limit of 100 and 98 held, it asks for 3.
    result_.body += reply_->read(limits_.maxBodySize + 1 - result_.body.size());
    if (result_.body.size() > limits_.maxBodySize) end(true);
}

void HttpExchange::end(bool tooLarge) {
    // The first limit reached decides the outcome; later ones are ignored.
    if (!reply_ || result_.timedOut || result_.tooLarge) return;
    (tooLarge ? result_.tooLarge : result_.timedOut) = true;
    result_.body.clear();
    // Aborting emits finished, which resumes the waiting coroutine: not from
    // inside a signal of the timer or the reply, which that coroutine destroys.
    QMetaObject::invokeMethod(reply_.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void HttpExchange::finish() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    take();
    // Evaluated after take, because the last bytes may themselves exceed the limit.
    const bool ended = result_.timedOut || result_.tooLarge;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status received before a limit struck is dropped, so answered() is false for a cut-off
    // exchange.
    result_.status = status.isValid() && !ended ? status.toInt() : 0;
    if (ended) result_.body.clear();
    result_.error = reply->error();
    result_.errorText = result_.timedOut   ? QStringLiteral("the request timed out")
                        : result_.tooLarge ? QStringLiteral("the answer is larger than allowed")
                                           : reply->errorString();
    release();
    reply->deleteLater();
    // Has to stay last: the resumed coroutine may destroy this exchange, so no member can be
    // touched afterwards. Clearing waiting_ first rules out a second resume.
    if (std::coroutine_handle<> waiting = std::exchange(waiting_, {})) waiting.resume();
}

}  // namespace ferrow::app
