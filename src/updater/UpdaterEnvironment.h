#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/Logger.h"
#include "updater/DownloadClient.h"
#include "updater/FileInstaller.h"

namespace ferrow::shared {
class DarwinNotificationCenter;
}

namespace ferrow::updater {

// Everything a run takes from outside: paths, the server, clocks, the
// system log and the seams that tests replace.
struct UpdaterEnvironment {
    std::filesystem::path supportDir;
    // Scheme and host of the distribution server, without a trailing slash.
    std::string baseUrl;
    DownloadClient::Options download;
    platform::Logger logger{"quenmark.Tolvane2.updater", "Main"};
    shared::DarwinNotificationCenter* notifications = nullptr;  // may be null

    // The waits between download attempts.
    std::function<void(std::chrono::seconds)> sleep;
    // How long a run waits for another run's lock before it gives up.
    std::chrono::steady_clock::duration lockWaitLimit = std::chrono::minutes(15);
    std::chrono::milliseconds lockPollInterval{100};

    // Version text of the installed application, nothing when unreadable.
    std::function<std::optional<std::string>()> installedAppVersion;
    std::string installedAppPath;

    FileInstaller::RenameFunction rename = ::rename;
    std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
    std::function<std::chrono::steady_clock::time_point()> steadyNow = std::chrono::steady_clock::now;
};

}  // namespace ferrow::updater
