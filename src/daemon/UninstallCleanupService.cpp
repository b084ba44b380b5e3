/*
 * Removes what the product left on the machine, as far as the chosen retention level allows, and
 * finally the program itself. performCleanup() runs the steps one after another on queue_: disable
 * the updater's unit, clean the support folder, delete logs, flush the DNS cache and delete the
 * updater's job files. Failures are collected in one error list and do not stop later steps. The
 * last part is put off by selfRemovalDelay and goes one of two ways: through the package tool if
 * the package's file list names the application, else by deleting the files in removeSelf(). The
 * completion has no part in that outcome, which only reaches the log.
 */
#include "daemon/UninstallCleanupService.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ProcessRunner.h"

namespace ferrow::daemon {

namespace {

using shared::UninstallRetention;

// Resolves links and dot segments, and needs the path to exist; a path that cannot be resolved
// gives nothing.
std::optional<std::string> realPath(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

std::string join(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

}  // namespace

// Gives 15 paths: the updater's log, four for the daemon and five for each of the two extensions.
// Existence is not checked here, and removeFileIfExists() passes over absent files.
std::vector<std::filesystem::path> UninstallCleanupService::defaultLogFiles(const std::filesystem::path& logDir) {
    std::vector<std::filesystem::path> files = {logDir / "tolvane-updater.log"};
    // The daemon's log and its rotated copies.
    for (const char* suffix : {"", ".1", ".2", ".3"}) files.push_back(logDir / ("tolvane-daemon.log" + std::string(suffix)));
    // The extensions write theirs in the same directory, rotated to .1 .. .3.
    for (const char* name : {"tolvane-extension.log", "ferrow-contentfilter.log"}) {
        for (const char* suffix : {"", ".1", ".2", ".3", ".old"}) files.emplace_back((logDir / name).string() + suffix);
    }
    return files;
}

// Names are matched exactly against the direct entries of the support folder, so a new settings or
// data file must be added here or a partial uninstall deletes it. Whatever keepSettings lists must
// also be in keepAllData, which promises more.
std::vector<std::string> UninstallCleanupService::keepList(UninstallRetention level) {
    switch (level) {
        case UninstallRetention::completeRemoval: return {};
        // Each settings file comes with its copy, the daemon's record also with
        // the copy of its parental lock.
        case UninstallRetention::keepSettings:
            return {"config.json", "config.json.bak", "daemon-config.json", "daemon-config.json.bak",
                    "parental-lock.json"};
        // stats-held.json holds counts that stats.db could not take at the proxy's stop,
        // stats-held-ledger how many a kill lost, for the next start to say.
        case UninstallRetention::keepAllData:
            // The -shm and -wal files belong to the SQLite database stats.db. The -wal file can
            // hold committed changes not yet in the main file, so the three are kept together.
            return {"config.json",      "config.json.bak",         "daemon-config.json", "daemon-config.json.bak",
                    "parental-lock.json", "stats.db",              "stats.db-shm",       "stats.db-wal",
                    "stats-held.json",  "stats-held-ledger",       "blocklist.bin",           "blocklist-metadata.json", "blocklist-v4.bin",
                    "blocklist-v4-manifest.json", "exceptions.json"};
    }
    return {};
}

UninstallCleanupService::UninstallCleanupService(Options options, const DaemonLog& log, const DnsCacheFlusher& flusher,
                                                 std::function<void()> onSelfRemoved)
    : options_(std::move(options)), log_(log), flusher_(flusher), onSelfRemoved_(std::move(onSelfRemoved)) {}

UninstallCleanupService::~UninstallCleanupService() = default;

// Returns nothing when the path may be removed, otherwise the reason why not. The path must be
// spelled exactly as realpath() gives it: "/opt/app/" or "/opt/x/../app" is refused even if it
// leads to the right folder, and so is a path with a link in one of its parents.
std::optional<std::string> UninstallCleanupService::appPathProblem(const std::string& appPath) const {
    if (!options_.appInstallPath) return std::string("no application install location is configured");
    if (appPath.empty() || appPath.front() != '/') return std::string("it is not an absolute path");
    struct stat info {};
    if (::lstat(appPath.c_str(), &info) != 0) return std::string("it does not exist");
    if (S_ISLNK(info.st_mode)) return std::string("it is a symbolic link");
    auto canonical = realPath(appPath);
    if (!canonical || *canonical != appPath) return std::string("it is not a canonical path");
    if (*canonical == "/") return std::string("it is the root folder");
    // The configured location has to pass the same test, so a link placed there cannot redirect
    // the comparison to another folder.
    auto installed = realPath(*options_.appInstallPath);
    if (!installed || *installed == "/" || *installed != options_.appInstallPath->string()) {
        return std::string("the configured install location is not a canonical path");
    }
    if (*canonical != *installed) return std::string("it is not the installed application");
    return std::nullopt;
}

// Looks for listedAppPath as a whole line in the package's file lists under adminDir/info. If that
// folder cannot be read or no line matches, the answer is false and performCleanup() deletes the
// files itself.
bool UninstallCleanupService::appBelongsToPackage() const {
    if (!options_.package || options_.package->adminDir.empty() || options_.package->listedAppPath.empty()) return false;
    const auto& package = *options_.package;
    std::error_code error;
    const auto info = package.adminDir / "info";
    for (std::filesystem::directory_iterator it(info, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // "<name>.list" or "<name>:<arch>.list"
        if (name != package.name + ".list" &&
            !(name.rfind(package.name + ":", 0) == 0 && name.size() > 5 && name.ends_with(".list"))) {
            continue;
        }
        std::ifstream list(it->path());
        for (std::string line; std::getline(list, line);) {
            if (line == package.listedAppPath) return true;
        }
    }
    return false;
}

// With a startDelay count of 5 and completeRemoval, the result is the runner, its three options,
// "--on-active=5", the package tool, "--purge" and the package name. The other levels use
// "--remove", which leaves the package's configuration files in place. The first element must stay
// the executable, because removePackage() splits the command there.
std::vector<std::string> UninstallCleanupService::packageRemovalCommand(UninstallRetention level) const {
    const Package package = options_.package.value_or(Package{});
    std::vector<std::string> command = {package.transientRunner.string(), "--unit=ferrow-package-removal",
                                        "--collect", "--quiet"};
    if (package.startDelay.count() > 0) command.push_back("--on-active=" + std::to_string(package.startDelay.count()));
    command.push_back(package.packageTool.string());
    command.push_back(level == UninstallRetention::completeRemoval ? "--purge" : "--remove");
    command.push_back(package.name);
    return command;
}

void UninstallCleanupService::removePackage(UninstallRetention level) {
    auto command = packageRemovalCommand(level);
    log_.info("Removing the package: " + join(command, " "));
    platform::ProcessRunner::Options run;
    run.executable = command.front();
    run.arguments.assign(command.begin() + 1, command.end());
    run.captureOutput = false;
    run.timeLimit = options_.toolTimeLimit;
    auto ran = platform::ProcessRunner(std::move(run)).run();
    // Success here means only that the runner accepted the job; the removal itself goes on in its
    // own unit and its result is not seen. A run that timed out or has no exit status counts as
    // not started.
    if (ran.launchError != 0) {
        log_.error("Failed to start the package removal: " + std::string(std::strerror(ran.launchError)));
    } else if (ran.timedOut || ran.exitStatus != 0) {
        log_.error("The package removal did not start: " +
                   (ran.exitStatus ? "status " + std::to_string(*ran.exitStatus) : std::string("no status")));
    } else {
        log_.info("Package removal started");
    }
}

// A missing or non-executable tool is reported as ENOENT, so callers treat it like a failed
// launch. After a timeout exitStatus is empty, which never equals 0 and so cannot pass for
// success.
UninstallCleanupService::ToolRun UninstallCleanupService::runServiceManager(
    const std::vector<std::string>& arguments) const {
    ToolRun result;
    if (options_.serviceManager.empty() || ::access(options_.serviceManager.c_str(), X_OK) != 0) {
        result.launchError = ENOENT;
        return result;
    }
    platform::ProcessRunner::Options run;
    run.executable = options_.serviceManager;
    run.arguments = arguments;
    run.captureOutput = false;
    run.timeLimit = options_.toolTimeLimit;
    platform::ProcessRunner runner(std::move(run));
    auto ran = runner.run();
    result.launchError = ran.launchError;
    result.exitStatus = ran.timedOut ? std::nullopt : ran.exitStatus;
    return result;
}

void UninstallCleanupService::performCleanup(UninstallRetention level, std::filesystem::path appPath,
                                             Completion completion) {
    log_.info("Starting uninstall cleanup with retention level " + std::to_string(static_cast<int64_t>(level)));
    queue_.async([this, level, appPath = std::move(appPath), completion = std::move(completion)] {
        std::vector<std::string> errors;
        // This comes first because it looks for updaterJobFile on disk to tell whether there is a
        // unit to disable, and the job files are deleted further down.
        unloadJob(errors);
        cleanSupportFolder(level, errors);
        removeLogFiles(errors);
        flushDNSCache(errors);
        for (const auto& file : options_.updaterJobFiles) removeFileIfExists(file, errors);

        log_.info("Scheduling self-destruction and app deletion...");
        // Asked now rather than after the delay, so the way of removal is fixed here. In the
        // package case appPath is not used at all.
        if (appBelongsToPackage()) {
            // dpkg removes the program files, the units and (purge) the rest.
            queue_.asyncAfter(options_.selfRemovalDelay, [this, level] {
                removePackage(level);
                if (onSelfRemoved_) onSelfRemoved_();
            });
        } else {
            // The delay leaves time for the completion below to run before the program's files go.
            // The path is not checked here; removeSelf() does that just before deleting.
            queue_.asyncAfter(options_.selfRemovalDelay, [this, appPath] { removeSelf(appPath); });
        }
        log_.info("Self-removal scheduled");

        if (errors.empty()) {
            log_.info("Uninstall cleanup completed successfully");
            completion(true, std::nullopt);
        } else {
            std::string joined = join(errors, "; ");
            log_.info("Uninstall cleanup completed with errors: " + joined);
            completion(false, joined);
        }
    });
}

// Only a tool that could not be launched counts as an error for the completion. A non-zero status
// or a timeout is logged, and the cleanup can still end as successful.
void UninstallCleanupService::unloadJob(std::vector<std::string>& errors) {
    const auto& label = options_.updaterJobLabel;
    std::error_code error;
    if (!std::filesystem::exists(options_.updaterJobFile, error)) {
        log_.info("Daemon plist not found, skipping unload: " + options_.updaterJobFile.string());
        return;
    }
    log_.info("Unloading daemon: " + label);
    ToolRun ran = runServiceManager({"disable", "--now", options_.updaterUnit});
    if (ran.launchError != 0) {
        std::string description = std::strerror(ran.launchError);
        errors.push_back("Failed to unload " + label + ": " + description);
        log_.error("Failed to unload daemon " + label + ": " + description);
    } else if (ran.exitStatus == 0) {
        log_.info("Successfully unloaded daemon: " + label);
    } else {
        std::string status = ran.exitStatus ? std::to_string(*ran.exitStatus) : "no status";
        log_.info("systemctl disable returned " + status + " for " + label);
    }
}

void UninstallCleanupService::cleanSupportFolder(UninstallRetention level, std::vector<std::string>& errors) {
    const auto& folder = options_.supportDir;
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        log_.info("Config directory not found, skipping cleanup");
        return;
    }
    if (level == UninstallRetention::completeRemoval) {
        std::filesystem::remove_all(folder, error);
        if (error) {
            errors.push_back("Failed to remove config directory: " + error.message());
            log_.error("Failed to remove config directory: " + error.message());
        } else {
            log_.info("Removed config directory: " + folder.string());
        }
        return;
    }
    const auto keep = keepList(level);
    std::vector<std::filesystem::path> items;
    std::filesystem::directory_iterator it(folder, error);
    // The entries are gathered before anything is deleted, because whether a directory_iterator
    // notices changes made during the walk is unspecified. An error part way through leaves the
    // whole folder untouched.
    for (std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) items.push_back(it->path());
    if (error) {
        errors.push_back("Failed to enumerate config directory: " + error.message());
        log_.error("Failed to enumerate config directory: " + error.message());
        return;
    }
    std::sort(items.begin(), items.end());
    for (const auto& item : items) {
        std::string name = item.filename().string();
        // Only the name counts, not the type: a subfolder that is not listed goes with all its
        // contents.
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) {
            log_.info("Preserving file: " + name);
            continue;
        }
        std::error_code removeError;
        std::filesystem::remove_all(item, removeError);  // does not follow links
        if (removeError) {
            errors.push_back("Failed to remove " + name + ": " + removeError.message());
            log_.error("Failed to remove file " + name + ": " + removeError.message());
        } else {
            log_.info("Removed file: " + name);
        }
    }
}

void UninstallCleanupService::removeLogFiles(std::vector<std::string>& errors) {
    for (const auto& file : options_.logFiles) removeFileIfExists(file, errors);
}

void UninstallCleanupService::flushDNSCache(std::vector<std::string>& errors) {
    log_.info("Flushing DNS cache...");
    DnsCacheFlusher::Run ran = flusher_.run();
    // An empty tool name means there was nothing to run, which is not an error; only a failed
    // launch is added to the list.
    if (ran.tool.empty()) {
        log_.info("No DNS cache tool installed");
    } else if (ran.launchError != 0) {
        std::string description = std::strerror(ran.launchError);
        errors.push_back("Failed to run " + ran.tool + ": " + description);
        log_.error("Failed to run " + ran.tool + ": " + description);
    } else {
        log_.info(ran.tool + " flush-caches completed");
    }
}

void UninstallCleanupService::removeFileIfExists(const std::filesystem::path& path, std::vector<std::string>& errors) {
    // lstat() looks at the link itself, so a link whose target is gone is still found and removed.
    // If lstat() fails, the path is passed over without an error.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    std::error_code error;
    std::filesystem::remove(path, error);  // a link is removed, not its target
    if (error) {
        errors.push_back("Failed to remove " + path.string() + ": " + error.message());
        log_.error("Failed to remove file " + path.string() + ": " + error.message());
    } else {
        log_.info("Removed file: " + path.string());
    }
}

// Runs after the completion, so failures are only logged. A refused or failed removal of the
// application does not stop the remaining steps, and onSelfRemoved_ is called in each case.
void UninstallCleanupService::removeSelf(const std::filesystem::path& appPath) {
    std::error_code error;
    // Checked again: the path must still be the installed application itself.
    if (auto problem = appPathProblem(appPath.string())) {
        log_.error("Application not removed: " + *problem);
    } else {
        std::filesystem::remove_all(appPath, error);
        if (error) {
            log_.error("Failed to remove application " + appPath.string() + ": " + error.message());
        } else {
            log_.info("Removed application: " + appPath.string());
        }
    }
    // Without "--now", unlike the updater's unit in unloadJob(): that option would also stop the
    // running unit, while the steps below still have to be done.
    if (!options_.serviceManager.empty()) runServiceManager({"disable", options_.daemonUnit});
    std::vector<std::string> ignored;
    for (const auto& file : options_.selfFiles) removeFileIfExists(file, ignored);
    // Comes after the deletions, so that the service manager reads its units again without any
    // unit file removed above.
    if (!options_.serviceManager.empty()) runServiceManager({"daemon-reload"});
    ::rmdir(options_.supportDir.c_str());  // only when empty
    if (onSelfRemoved_) onSelfRemoved_();
}

}  // namespace ferrow::daemon
