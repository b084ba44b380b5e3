#pragma once

#include <QObject>
#include <functional>

namespace ferrow::app {

// The delegate of the application updater as the application core uses it.
// Its availability callback may run on any thread. Main thread otherwise.
class AppUpdateDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
public:
    using AvailabilityCallback = std::function<void(bool available)>;

    using QObject::QObject;

    virtual bool updateAvailable() const = 0;
    // An update is being installed and the application will restart.
    virtual bool isPerformingUpdate() const = 0;
    // Replaces any earlier callback.
    virtual void setOnUpdateAvailabilityChanged(AvailabilityCallback callback) = 0;
    // A check the user started begins.
    virtual void updateCheckStarted() = 0;

signals:
    void updateAvailableChanged();
};

}  // namespace ferrow::app
