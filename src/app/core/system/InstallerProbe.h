#pragma once

#include <functional>

namespace ferrow::app {

// Whether the system's installer (a package manager) is running; the answer
// comes on the main thread after the call has returned.
class InstallerProbe {
public:
    virtual ~InstallerProbe() = default;

    virtual void isInstallerRunning(std::function<void(bool running)> answer) = 0;
};

}  // namespace ferrow::app
