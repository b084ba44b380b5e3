#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestProcess.h"

namespace ferrow::test {

// How long a started Ferrow may take to say it runs.
inline constexpr std::chrono::seconds startLimit{30};

// The real Ferrow on the folders below `dir` (state, support, run, runtime,
// home, config), drawing offscreen with no session bus; its output goes to
// `<dir>/<name>.log`. Callers change the display settings where they need one.
inline TestProcess::Options ferrowLaunch(const std::filesystem::path& dir, const std::string& name,
                                         const std::vector<std::string>& arguments) {
    TestProcess::Options options;
    options.arguments = {FERROW_APP_EXECUTABLE,   "--state-dir", (dir / "state").string(),
                         "--support-dir",         (dir / "support").string(),
                         "--run-dir",             (dir / "run").string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {{"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                           {"HOME", (dir / "home").string()},
                           {"XDG_CONFIG_HOME", (dir / "config").string()},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"QT_QUICK_BACKEND", "software"}};
    options.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
    options.outputFile = dir / (name + ".log");
    return options;
}

}  // namespace ferrow::test
