#pragma once

#include <QString>

namespace ferrow::app {

// The account session as the session manager publishes it.
struct SessionState {
    enum class Kind { unknown, none, active, offline, expired };

    Kind kind = Kind::unknown;
    QString email;  // for `active` and `offline`

    static SessionState active(QString email) { return {Kind::active, std::move(email)}; }
    static SessionState offline(QString email) { return {Kind::offline, std::move(email)}; }
    static SessionState of(Kind kind) { return {kind, {}}; }

    bool operator==(const SessionState&) const = default;
};

}  // namespace ferrow::app
