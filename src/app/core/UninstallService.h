#pragma once

#include <QObject>

namespace ferrow::app {

// The uninstaller as the application core uses it. Main thread only.
class UninstallService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isUninstalling() const = 0;
};

}  // namespace ferrow::app
