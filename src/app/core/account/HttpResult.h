#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

namespace ferrow::app {

// The outcome of one HTTP exchange: a status and body when the server
// answered, otherwise the transport error (timed out, or too large, when
// our own limit ended it).
struct HttpResult {
    int status = 0;  // 0: no HTTP answer
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool timedOut = false;
    bool tooLarge = false;

    bool answered() const { return status > 0; }
};

}  // namespace ferrow::app
