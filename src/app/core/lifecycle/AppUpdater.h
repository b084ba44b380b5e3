#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// The application updater's controller as the application core uses it:
// created at launch with the update delegate, started at once. Main thread.
class AppUpdater {
public:
    virtual ~AppUpdater() = default;

    // Ready, and no check is running.
    virtual bool canCheckForUpdates() const = 0;
    // A check the user started; shows its own windows.
    virtual void checkForUpdates() = 0;
    // A silent check; reports through the delegate.
    virtual void checkForUpdatesInBackground() = 0;
    virtual std::optional<QString> feedURL() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
};

}  // namespace ferrow::app
