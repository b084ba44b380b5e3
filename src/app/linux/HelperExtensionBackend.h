#pragma once

#include <chrono>

#include "app/core/system/ExtensionBackend.h"
#include "platform/Logger.h"

namespace ferrow::app {

class HelperRunner;

// The system extensions through ferrow-helper: activation is `pkexec
// ferrow-helper activate-extension` (the unit installed, the service manager
// reloaded, the unit enabled), reported as needing approval while pkexec
// runs; exit 0 is the completed result, 126 (the request dismissed) the
// cancelled code 4, anything else a failure with the helper's line. The
// listing is `ferrow-helper list` with the user's rights, ended after 10 s.
class HelperExtensionBackend : public ExtensionBackend {
public:
    static constexpr std::chrono::seconds listTimeLimit{10};

    HelperExtensionBackend(HelperRunner& runner, platform::Logger logger);

    void submitActivation(const QString& identifier, Events events) override;
    void submitDeactivation(const QString& identifier, Events events) override;
    void list(std::function<void(std::optional<QByteArray>)> completion) override;

private:
    void submit(const QString& verb, const QString& identifier, Events events);

    HelperRunner& runner_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
