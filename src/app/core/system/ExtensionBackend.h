#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace ferrow::app {

// How the extension manager activates, deactivates and lists the system
// extensions. Every callback runs on the main thread, after the call that
// submitted the request has returned.
class ExtensionBackend {
public:
    // The platform's request results.
    static constexpr int64_t completedResult = 0;
    static constexpr int64_t willCompleteAfterRebootResult = 1;
    // The failure code of a request the user cancelled (not retried), and
    // its text (an English text of the catalog).
    static constexpr int64_t cancelledCode = 4;
    static constexpr const char* notApprovedText =
        QT_TRANSLATE_NOOP("Ferrow", "The administrator's approval was not given.");

    // The events of one request: any number of needsApproval and replacing,
    // then exactly one of finished or failed.
    struct Events {
        std::function<void()> needsApproval;
        std::function<void(const QString& oldVersion, const QString& newVersion)> replacing;
        std::function<void(int64_t result)> finished;
        std::function<void(int64_t code, const QString& description)> failed;
    };

    virtual ~ExtensionBackend() = default;

    virtual void submitActivation(const QString& identifier, Events events) = 0;
    virtual void submitDeactivation(const QString& identifier, Events events) = 0;
    // The listing's bytes, or nothing when it could not be read.
    virtual void list(std::function<void(std::optional<QByteArray>)> completion) = 0;
};

}  // namespace ferrow::app
