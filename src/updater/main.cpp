/*
 * Builds the updater's environment from fixed defaults, build-time macros and command-line
 * options, then hands it to a single TolvaneUpdater and returns its exit code as the process
 * status. The options handled here override the defaults before the logger, the notification
 * centre and the updater are created from them.
 */
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Logger.h"
#include "platform/SyslogSink.h"
#include "shared/DarwinNotificationCenter.h"
#include "updater/TolvaneUpdater.h"

using ferrow::updater::ExitCode;
using ferrow::updater::TolvaneUpdater;

namespace {

// The version text of the installed application, its first line.
std::optional<std::string> readAppVersion() {
    std::ifstream in(FERROW_APP_VERSION_FILE);
    std::string line;
    // A file that cannot be opened and an empty first line both count as no version.
    if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);

    ferrow::updater::UpdaterEnvironment environment;
    environment.supportDir = "/var/lib/ferrow";
    environment.baseUrl = FERROW_UPDATER_BASE_URL;
    environment.installedAppPath = FERROW_APP_VERSION_FILE;
    environment.installedAppVersion = readAppVersion;
    std::filesystem::path runDir = "/run/ferrow";

    // Options of this platform: each takes the next element as its value.
    for (const char* option : {"--support-dir", "--run-dir", "--base-url", "--ca-file"}) {
        // Only the first occurrence of an option counts. The option and its value stay in the
        // list, so run() sees them too.
        auto found = std::find(arguments.begin(), arguments.end(), option);
        if (found == arguments.end()) continue;
        // The end check must come first, because the element after the option may not exist. An
        // empty value is refused like a missing one.
        if (found + 1 == arguments.end() || (found + 1)->empty()) {
            std::cout << "[FerrowUpdater] " << option << " requires a value\n" << TolvaneUpdater::usageText() << "\n";
            return ferrow::updater::rawValue(ExitCode::invalidArguments);
        }
        const std::string& value = *(found + 1);
        std::string name = option;
        if (name == "--support-dir") environment.supportDir = value;
        if (name == "--run-dir") runDir = value;
        if (name == "--base-url") environment.baseUrl = value;
        if (name == "--ca-file") environment.download.caFile = value;
    }
    while (!environment.baseUrl.empty() && environment.baseUrl.back() == '/') environment.baseUrl.pop_back();

    // Set before the notification centre is built, which takes this logger and whose failure is
    // reported through it.
    environment.logger = ferrow::platform::Logger("quenmark.Tolvane2.updater", "Main",
                                                  {std::make_shared<ferrow::platform::SyslogSink>()});
    // When both switches are given, --cleanup wins and no notification centre is created.
    bool updating = std::find(arguments.begin(), arguments.end(), "--update-blocklist") != arguments.end() &&
                    std::find(arguments.begin(), arguments.end(), "--cleanup") == arguments.end();
    // Declared before the updater so that it is destroyed after it; the environment holds only a
    // raw pointer to it.
    std::unique_ptr<ferrow::shared::DarwinNotificationCenter> notifications;
    if (updating) {
        // A failure here is logged and leaves the pointer null, which the status reporter accepts,
        // so the update still runs, just without announcements.
        try {
            notifications = std::make_unique<ferrow::shared::DarwinNotificationCenter>(runDir, environment.logger);
            environment.notifications = notifications.get();
        } catch (const std::exception& error) {
            environment.logger.error("Notifications unavailable in %s: %s", runDir.c_str(), error.what());
        }
    }

    TolvaneUpdater updater(std::move(environment), std::cout);
    return ferrow::updater::rawValue(updater.run(arguments));
}
