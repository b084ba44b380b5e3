#pragma once

#include <QSet>
#include <QString>

namespace ferrow::app {

// The user's choices of exception bundles as the daemon keeps them.
struct ExceptionPreferences {
    QSet<QString> optedOut;
    QSet<QString> optedIn;

    bool operator==(const ExceptionPreferences&) const = default;
};

}  // namespace ferrow::app
