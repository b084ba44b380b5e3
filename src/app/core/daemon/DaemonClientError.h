#pragma once

#include <QString>

namespace ferrow::app {

// The error of every daemon client operation. `connectionFailed`: nothing was
// sent (no connection); `operationFailed`: the daemon answered and refused or
// failed; `replyDropped`: the request went out but no answer will come.
class DaemonClientError {
public:
    enum class Kind { operationFailed, replyDropped, connectionFailed };

    static DaemonClientError operationFailed(QString text) { return {Kind::operationFailed, std::move(text)}; }
    static DaemonClientError replyDropped(QString text) { return {Kind::replyDropped, std::move(text)}; }
    static DaemonClientError connectionFailed() { return {Kind::connectionFailed, {}}; }

    Kind kind() const { return kind_; }
    // The payload: the daemon's text, or why no reply came.
    const QString& text() const { return text_; }
    // The user-facing text.
    QString errorDescription() const;

    bool operator==(const DaemonClientError&) const = default;

private:
    DaemonClientError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
};

}  // namespace ferrow::app
