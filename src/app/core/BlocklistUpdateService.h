#pragma once

#include <QObject>
#include <functional>

#include "app/core/BlocklistDownloadStatus.h"

namespace ferrow::app {

// The blocklist update service as the application core uses it: the
// download status, its start at launch and a manual retry. Main thread only.
class BlocklistUpdateService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BlocklistDownloadStatus downloadStatus() const = 0;
    virtual void start() = 0;
    virtual void triggerUpdate(bool force, std::function<void()> done) = 0;

signals:
    void downloadStatusChanged();
};

}  // namespace ferrow::app
