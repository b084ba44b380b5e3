#pragma once

#include <QObject>

namespace ferrow::app {

// The installed blocklist's version as the screens show it; the application
// core only hands it to them.
class BlocklistVersionModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

}  // namespace ferrow::app
