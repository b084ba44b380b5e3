#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestProcess.h"

namespace ferrow::test {

// Bounds on waits for a state, only reached when it never comes: a Ferrow
// built with the sanitizers starts in seconds on a quiet machine, in tens
// of them on a loaded one with two cores.
// How long a started Ferrow may take to say it runs, or a second one to hand
// its arguments over and end.
inline constexpr std::chrono::seconds startLimit{120};
// How long a running Ferrow (or a process the test started) may take to act.
inline constexpr std::chrono::seconds changeLimit{60};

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

// An ordinary user for launches as someone other than root.
inline constexpr uid_t otherUid = 65534;
inline constexpr gid_t otherGid = 65534;

// The launch of ferrowLaunch as `otherUid` (through setpriv, without
// supplementary groups or capabilities); `dir` becomes reachable and the
// folders Ferrow writes below it are made and handed to that user.
inline void launchAsOtherUser(TestProcess::Options& options, const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::permissions(dir, fs::perms(0755));
    for (const char* name : {"state", "support", "run", "runtime", "home", "config"}) {
        fs::create_directories(dir / name);
        if (::chown((dir / name).c_str(), otherUid, otherGid) != 0) throw std::runtime_error("chown failed");
    }
    fs::permissions(dir / "runtime", fs::perms(0700));
    options.arguments.insert(options.arguments.begin(),
                             {"/usr/bin/setpriv", "--reuid=" + std::to_string(otherUid),
                              "--regid=" + std::to_string(otherGid), "--clear-groups", "--"});
}

}  // namespace ferrow::test
