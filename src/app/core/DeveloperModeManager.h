#pragma once

#include <QObject>

namespace ferrow::app {

// Developer mode as the screens use it; the application core only hands it
// to them.
class DeveloperModeManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

}  // namespace ferrow::app
