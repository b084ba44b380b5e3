#pragma once

#include <QObject>

namespace ferrow::app {

// The installer hand-off listener as the application core uses it. Main
// thread only; stop() has closed the listener when it returns.
class UpgradeServer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The installer announced an upgrade: quitting is allowed.
    virtual bool isUpgrading() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace ferrow::app
