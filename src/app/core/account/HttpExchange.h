#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <memory>

#include "app/core/account/HttpResult.h"
#include "app/core/foundation/Clock.h"
#include "app/core/foundation/ScheduledTask.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace ferrow::app {

class Scheduler;

// One request on a QNetworkAccessManager, awaited from a coroutine:
// `HttpResult r = co_await HttpExchange(manager, scheduler, request, "POST", body, limits)`.
// The exchange ends by itself when nothing moves for `idleTimeout` (the
// transport's own inactivity time-out) or when it has taken `totalTimeout`
// on the scheduler (zero: no limit); either counts as timed out. A body
// announced or grown beyond `maxBodySize` ends it as too large; the body is
// taken in as it arrives, so no more than that is ever held. Destroying an
// exchange that still waits aborts the request.
class HttpExchange {
public:
    static constexpr qint64 defaultMaxBodySize = 4 * 1024 * 1024;

    struct Limits {
        std::chrono::milliseconds idleTimeout{60000};
        Clock::Duration totalTimeout{0};
        qint64 maxBodySize = defaultMaxBodySize;
    };

    HttpExchange(QNetworkAccessManager& manager, Scheduler& scheduler, QNetworkRequest request, QByteArray verb,
                 QByteArray body, Limits limits);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    HttpResult await_resume() { return std::move(result_); }

private:
    void take();
    void finish();
    void end(bool tooLarge);
    void release();

    QNetworkAccessManager& manager_;
    Scheduler& scheduler_;
    QNetworkRequest request_;
    QByteArray verb_;
    QByteArray body_;
    Limits limits_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QTimer> idleTimer_;
    ScheduledTask deadline_;
    QList<QMetaObject::Connection> connections_;
    std::coroutine_handle<> waiting_;
    HttpResult result_;
};

}  // namespace ferrow::app
