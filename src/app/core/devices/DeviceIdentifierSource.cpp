/*
 * Runs the lookup on a worker thread, with its own copy of the resolver, and posts the answer back
 * to the object's thread. There the value is stored and the waiting coroutines are released.
 */
#include "app/core/devices/DeviceIdentifierSource.h"

#include <QMetaObject>
#include <QPointer>

#include "app/core/foundation/SharedCompletion.h"

namespace ferrow::app {

DeviceIdentifierSource::DeviceIdentifierSource(std::function<QString()> resolve, QObject* parent)
    : QObject(parent), resolve_(std::move(resolve)) {}

DeviceIdentifierSource::~DeviceIdentifierSource() {
    // The answer's delivery is dropped with this object; the lookup itself is short.
    if (worker_.joinable()) worker_.join();
}

Task<QString> DeviceIdentifierSource::current() {
    if (value_) co_return *value_;
    if (!pending_) {
        pending_ = std::make_shared<SharedCompletion>();
        if (worker_.joinable()) worker_.join();
        worker_ = std::thread([this, resolve = resolve_] {
            QString found = resolve();
            QMetaObject::invokeMethod(
                this,
                [this, found] {
                    // Stored before the waiters are released, since each of them reads value_ as
                    // soon as it resumes.
                    value_ = found;
                    std::shared_ptr<SharedCompletion> done = std::move(pending_);
                    done->complete(nullptr);
                },
                Qt::QueuedConnection);
        });
    }
    // A local copy keeps the completion alive after the queued call has emptied pending_.
    std::shared_ptr<SharedCompletion> pending = pending_;
    co_await SharedCompletion::wait(pending);
    co_return *value_;
}

}  // namespace ferrow::app
