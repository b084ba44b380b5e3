#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/core/foundation/Task.h"

namespace ferrow::app {

class SharedCompletion;

// This computer's device identifier for the backend, found once on a
// worker thread (the secret store blocks) and then answered from memory:
// `QString id = co_await source.current()`. Callers that ask while it is
// being found wait for the same answer. Main thread.
class DeviceIdentifierSource : public QObject {
    Q_OBJECT
public:
    // `resolve` runs on the worker thread, e.g. DeviceIdentifier::current().
    explicit DeviceIdentifierSource(std::function<QString()> resolve, QObject* parent = nullptr);
    ~DeviceIdentifierSource() override;

    Task<QString> current();
    // The identifier once found.
    const std::optional<QString>& known() const { return value_; }

private:
    std::function<QString()> resolve_;
    std::optional<QString> value_;
    std::shared_ptr<SharedCompletion> pending_;
    std::thread worker_;
};

}  // namespace ferrow::app
