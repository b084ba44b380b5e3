#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <memory>

#include "app/core/HttpResult.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace ferrow::app {

// One request on a QNetworkAccessManager, awaited from a coroutine:
// `HttpResult r = co_await HttpExchange(manager, request, "POST", body, limits)`.
// The exchange ends by itself when nothing moves for `idleTimeout` or when it
// has taken `totalTimeout` (zero: no limit); either counts as timed out.
// Destroying an exchange that still waits aborts the request.
class HttpExchange {
public:
    struct Limits {
        std::chrono::milliseconds idleTimeout{60000};
        std::chrono::milliseconds totalTimeout{0};
    };

    HttpExchange(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray verb, QByteArray body,
                 Limits limits);
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    HttpResult await_resume() { return std::move(result_); }

private:
    void finish();
    void timeOut();
    void release();

    QNetworkAccessManager& manager_;
    QNetworkRequest request_;
    QByteArray verb_;
    QByteArray body_;
    Limits limits_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QTimer> idleTimer_;
    std::unique_ptr<QTimer> totalTimer_;
    QList<QMetaObject::Connection> connections_;
    std::coroutine_handle<> waiting_;
    HttpResult result_;
};

}  // namespace ferrow::app
