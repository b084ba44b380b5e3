/*
 * Runs one privileged verb per call: it checks the verb, reads a size-limited JSON object if the
 * verb takes one, takes a file lock if the verb is in the locked set, and dispatches to a handler.
 * Handlers validate their input first, then change settings files, systemd units and the resolver
 * through the helper and daemon classes. Failures travel as exceptions up to run(), which turns
 * them into an exit status, a reason and a log line. State lives on disk, so the order of writes,
 * unit starts and resolver changes decides what remains after a step fails.
 */
#include "helper/HelperCommand.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"
#include "daemon/AuthService.h"
#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "daemon/DnsCacheFlusher.h"
#include "daemon/PinAttemptLimiter.h"
#include "daemon/TrustPausedConfigurations.h"
#include "daemon/TrustedNetworkApprovals.h"
#include "daemon/TrustedNetworkCheck.h"
#include "daemon/UninstallCleanupService.h"
#include "helper/ConfigurationRecords.h"
#include "helper/ExtensionUnits.h"
#include "helper/HelperFailure.h"
#include "helper/ResolverConfigurator.h"
#include "helper/ServiceManager.h"
#include "helper/UpdateInstaller.h"
#include "helper/UpgradeQuitRequester.h"
#include "platform/NetworkManagerWifiReader.h"
#include "platform/Notify.h"
#include "shared/DaemonConfig.h"
#include "shared/DaemonConfigFile.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/NetworkConfigurationRecord.h"
#include "shared/ParentalLockRecord.h"
#include "shared/SharedConfig.h"
#include "shared/WholeFile.h"
#include "shared/UninstallRetention.h"

namespace ferrow::helper {

namespace {

using json = nlohmann::json;
using Record = shared::NetworkConfigurationRecord;

// A verb is known if it is in this set or in plainVerbs. Membership here also makes run() read and
// parse the input stream before anything else happens.
const std::set<std::string> inputVerbs = {"set-filtering",        "set-categories",       "uninstall",
                                          "activate-extension",   "deactivate-extension", "save-configuration",
                                          "remove-configuration", "install-update",     "ask-apps-to-quit",
                                          "reset-parental-control"};
// For these verbs the input stream is not read at all; their handlers work from what is stored on
// disk.
const std::set<std::string> plainVerbs = {"start-transparent-proxy", "reapply-configurations", "list", "state"};
// The verbs that change the units, the resolver or the network configurations.
// (Not install-update: dpkg runs the package's scripts, which run the helper.)
const std::set<std::string> lockedVerbs = {"uninstall",           "activate-extension",   "deactivate-extension",
                                           "save-configuration",  "remove-configuration", "start-transparent-proxy",
                                           "reapply-configurations"};

json readObject(std::istream& in) {
    // The buffer is one byte larger than the limit, so an oversized input shows itself without
    // being read to its end: exactly maxInputSize bytes pass, one more fills the buffer and is
    // refused.
    std::string bytes(HelperCommand::maxInputSize + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > HelperCommand::maxInputSize) throw HelperFailure::refused("the input is larger than 64 KiB");
    json value = json::parse(bytes, nullptr, false);
    // Empty input and malformed text both come back as a discarded value, and valid JSON such as
    // [1] is not an object; all are refused with the same message.
    if (value.is_discarded() || !value.is_object()) throw HelperFailure::refused("the input is not one JSON object");
    return value;
}

// Refuses the first key outside the allowed list, so a misspelt optional key is reported instead
// of being ignored. With an empty list the object itself must be empty. Absent keys pass here;
// required() catches those.
void onlyKeys(const json& object, std::initializer_list<const char*> allowed) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const char* name : allowed) known = known || key == name;
        if (!known) throw HelperFailure::refused("unknown key \"" + key + "\"");
    }
}

// The result refers into the object passed in, so that object has to outlive it.
const json& required(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) throw HelperFailure::refused(std::string("\"") + key + "\" is missing");
    return *found;
}

bool requireBool(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_boolean()) throw HelperFailure::refused(std::string("\"") + key + "\" is not a Boolean");
    return value.get<bool>();
}

std::string requireText(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) throw HelperFailure::refused(std::string("\"") + key + "\" is not a text");
    return value.get<std::string>();
}

// 1-64 of A-Z, a-z, 0-9 and _.
bool isKey(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Makes text from the input fit for a one-line message: at most 64 bytes, with control characters
// replaced, so "a\nb" becomes "a?b". The cast to unsigned matters where char is signed, as bytes
// from 0x80 up would otherwise compare below 0x20 and be replaced too.
std::string printable(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 64)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return out;
}

// Turns the record parser's invalid_argument into a refusal, so that a bad record gets the status
// for rejected input and not the one for a failed operation.
Record recordOf(const json& input) {
    onlyKeys(input, {"record"});
    try {
        return Record::fromJson(required(input, "record"));
    } catch (const std::invalid_argument& error) {
        throw HelperFailure::refused(std::string("not a configuration: ") + error.what());
    }
}

// Same record but for the enabled flag.
bool sameButEnabled(Record a, const Record& b) {
    // The first record is taken by value, so aligning its flag leaves the caller's record as it
    // was.
    a.enabled = b.enabled;
    return a == b;
}

}  // namespace

HelperCommand::HelperCommand(HelperPaths paths, platform::Logger logger)
    : paths_(std::move(paths)), logger_(std::move(logger)) {}

bool HelperCommand::isVerb(const std::string& verb) { return inputVerbs.count(verb) || plainVerbs.count(verb); }
bool HelperCommand::isReadOnly(const std::string& verb) { return verb == "list" || verb == "state"; }
bool HelperCommand::takesInput(const std::string& verb) { return inputVerbs.count(verb) != 0; }

// Returns 0 on success, the status carried by a HelperFailure, or failedStatus for other standard
// exceptions. The reason is set on failure alone, and the same text goes to the log. Output that a
// handler wrote before throwing stays in the stream.
int HelperCommand::run(const std::string& verb, std::istream& input, std::ostream& out, std::string& reason) {
    try {
        if (!isVerb(verb)) throw HelperFailure::refused("unknown verb \"" + printable(verb) + "\"");
        // The input is read completely before the lock is taken, so a caller that is slow to send
        // it does not keep other runs waiting.
        json object = takesInput(verb) ? readObject(input) : json::object();
        // Declared outside the branch so that the lock is held until the handler has returned or
        // thrown.
        std::optional<shared::ExclusiveFileLock> lock;
        if (lockedVerbs.count(verb)) {
            try {
                lock.emplace(paths_.at(HelperPaths::runDirectory) / lockName);
                // The wait is bounded: a false result means the limit ran out. That failure is
                // rethrown unchanged by the first handler below, while other exceptions get the
                // prefix that says the lock could not be taken.
                if (!lock->lockExclusive(lockWaitLimit_)) {
                    throw HelperFailure::failed("gave up waiting " + std::to_string(lockWaitLimit_.count()) +
                                                " ms for the helper's lock, which another run holds");
                }
            } catch (const HelperFailure&) {
                throw;
            } catch (const std::exception& error) {
                throw HelperFailure::failed(std::string("cannot take the helper's lock: ") + error.what());
            }
        }
        // Each verb in the two sets has a branch here. A verb added to a set without a branch
        // would do nothing and still return 0.
        if (verb == "set-filtering") setFiltering(object);
        else if (verb == "set-categories") setCategories(object);
        else if (verb == "uninstall") uninstall(object);
        else if (verb == "activate-extension") activateExtension(object, out);
        else if (verb == "deactivate-extension") deactivateExtension(object);
        else if (verb == "save-configuration") saveConfiguration(object);
        else if (verb == "remove-configuration") removeConfiguration(object);
        else if (verb == "start-transparent-proxy") startTransparentProxy();
        else if (verb == "reapply-configurations") reapplyConfigurations(out);
        else if (verb == "reset-parental-control") resetParentalControl(object, out);
        else if (verb == "install-update") UpdateInstaller(paths_, logger_).run(object);
        else if (verb == "ask-apps-to-quit") askAppsToQuit(object, out);
        else if (verb == "list") out << ExtensionUnits(paths_, ServiceManager(paths_.systemctl)).listing();
        else if (verb == "state") state(out);
        return 0;
    } catch (const HelperFailure& failure) {
        reason = failure.what();
        logger_.error("%s %s: %s", verb.c_str(), failure.exitStatus() == HelperFailure::refusedStatus ? "refused" : "failed",
                      reason.c_str());
        return failure.exitStatus();
    } catch (const std::exception& error) {
        reason = error.what();
        logger_.error("%s failed: %s", verb.c_str(), reason.c_str());
        return HelperFailure::failedStatus;
    }
}

// Asks the applications to quit, then saves the user ids that the requester returned and prints
// them. For 1000 and 1001 the record holds one id per line and the output is {"quit":[1000,1001]}.
// With no ids the record is written empty, which replaces the one from an earlier run. The output
// comes last, so it is not printed if the record cannot be saved.
void HelperCommand::askAppsToQuit(const json& input, std::ostream& out) {
    onlyKeys(input, {});
    const auto uids = UpgradeQuitRequester(paths_, logger_).run();
    std::string lines;
    json list = json::array();
    for (uid_t uid : uids) {
        lines += std::to_string(uid) + "\n";
        list.push_back(uid);
    }
    try {
        std::filesystem::create_directories(paths_.at(HelperPaths::runDirectory));
        daemon::AtomicFile::write(paths_.at(HelperPaths::upgradeQuitRecord), lines, 0644);
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot record the applications that quit: ") + error.what());
    }
    out << json{{"quit", list}}.dump() << "\n";
}

// Handed to ResolverConfigurator as a callback by the handlers that change where names go. The
// flusher gets two candidate paths for resolvectl, both passed through paths_.at like the other
// system paths here.
void HelperCommand::flushDNSCache() {
    daemon::DaemonLog log(logger_, [] { return shared::LoggingLevel::normal; });
    daemon::DnsCacheFlusher flusher(log, {paths_.at("/usr/bin/resolvectl"), paths_.at("/bin/resolvectl")});
    flusher.flushDNSCache();
}

// A notification that cannot be posted is logged and not thrown, so a change that is already on
// disk is not reported as a failed verb.
void HelperCommand::postNotification(const char* name) {
    try {
        platform::Notify(paths_.at(HelperPaths::runDirectory), logger_).post(name);
    } catch (const std::exception& error) {
        logger_.error("Cannot post %s: %s", name, error.what());
    }
}

// Replaces the whole file the DNS proxy reads its options from. Callers run this before they start
// the proxy's unit, and a failure here stops them before the start.
void HelperCommand::writeProxyConfiguration(const json& providerConfiguration) {
    try {
        std::filesystem::create_directories(paths_.support());
        daemon::AtomicFile::write(paths_.support() / HelperPaths::proxyConfigurationName,
                                  providerConfiguration.dump(2) + "\n", 0644);
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot write the DNS proxy's configuration: ") + error.what());
    }
}

// --- config.json ---

void HelperCommand::setFiltering(const json& input) {
    onlyKeys(input, {"enabled"});
    const bool enabled = requireBool(input, "enabled");
    shared::SharedConfig config(paths_.support(), logger_);
    try {
        // Rounded down to whole seconds, so 10:15:07.9 is recorded as 10:15:07.
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        // The callback changes three fields of the record that update() passes in and leaves the
        // others, such as the categories, as they are.
        config.update([&](shared::SharedConfig::Config& record) {
            record.filteringEnabled = enabled;
            record.filteringLastChanged = now;
            // The application cannot write the file itself: the pause is recorded here.
            record.wasManuallyPaused = !enabled;
        });
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot write config.json: ") + error.what());
    }
    // Posted after the update has returned, so a listener that reads the file on this signal finds
    // the new value.
    postNotification(shared::DarwinNotificationCenter::Name::filteringStateChanged);
    logger_.notice(enabled ? "Filtering enabled with admin auth" : "Filtering disabled with admin auth");
}

// Checks the whole request before it touches the configuration, so one bad key leaves the stored
// categories and preset unchanged. An empty list is valid and clears the categories.
void HelperCommand::setCategories(const json& input) {
    onlyKeys(input, {"keys", "presetId"});
    const json& keys = required(input, "keys");
    if (!keys.is_array()) throw HelperFailure::refused("\"keys\" is not a list");
    // The limit applies to the list as sent, before the set below merges duplicates: a list over
    // the limit is refused even if it repeats a single key.
    if (keys.size() > maxCategoryKeys) throw HelperFailure::refused("more than 256 category keys");
    std::set<std::string> categories;
    for (const auto& key : keys) {
        if (!key.is_string() || !isKey(key.get<std::string>())) {
            throw HelperFailure::refused("a category key is not 1-64 of A-Z, a-z, 0-9 and _");
        }
        categories.insert(key.get<std::string>());
    }
    std::optional<std::string> presetId;
    // A missing presetId and an explicit null mean the same: the value stays empty, and the update
    // below then clears the stored preset instead of keeping it.
    if (auto preset = input.find("presetId"); preset != input.end() && !preset->is_null()) {
        if (!preset->is_string() || !isKey(preset->get<std::string>())) {
            throw HelperFailure::refused("\"presetId\" is not 1-64 of A-Z, a-z, 0-9 and _");
        }
        presetId = preset->get<std::string>();
    }
    shared::SharedConfig config(paths_.support(), logger_);
    try {
        config.update([&](shared::SharedConfig::Config& record) {
            record.enabledCategoryKeys = categories;
            record.basePresetId = presetId;
        });
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot write config.json: ") + error.what());
    }
    // The notify folder is root's: the application cannot post this itself.
    postNotification(shared::DarwinNotificationCenter::Name::categoriesChanged);
    logger_.notice("Categories updated with admin auth: %zu categories", categories.size());
}

// --- Parental control ---

namespace {

// The daemon's records that may still hold readable keys when neither
// daemon-config.json nor its copy decodes: those two and the damaged copies
// the daemon kept aside, the most recently written first.
std::vector<std::pair<std::string, json>> damagedRecords(const std::filesystem::path& support) {
    const std::string name = shared::DaemonConfigFile::fileName;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    std::error_code error;
    // If the folder cannot be opened, the iterator equals the end and the result is an empty list,
    // not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(support, error)) {
        const std::string file = entry.path().filename().string();
        const std::string backup = name + shared::DaemonConfigFile::backupSuffix;
        if (file == name || file == backup || file.starts_with(name + ".corrupt-") ||
            file.starts_with(backup + ".corrupt-")) {
            std::error_code noTime;
            // When the time cannot be read, the call returns the smallest time value, so such a
            // file sorts behind the others instead of being dropped.
            files.emplace_back(std::filesystem::last_write_time(entry.path(), noTime), entry.path());
        }
    }
    // Newest first matters to the caller, which takes each key from the first record that still
    // yields it.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<std::string, json>> records;
    for (const auto& [time, path] : files) {
        shared::WholeFile file = shared::WholeFile::readSettings(path);
        if (file.state != shared::WholeFile::State::ok) continue;
        json object = json::parse(file.contents, nullptr, false);
        // Text that does not parse and JSON that is not an object are both skipped; single keys
        // can be picked from an object alone.
        if (object.is_object()) records.emplace_back(path.filename().string(), std::move(object));
    }
    return records;
}

// True if the file can be read and decodes as a whole. A missing file is not in the ok state and
// so counts as not decoding.
bool decodes(const std::filesystem::path& path) {
    shared::WholeFile file = shared::WholeFile::readSettings(path);
    if (file.state != shared::WholeFile::State::ok) return false;
    try {
        shared::DaemonConfig::decode(file.contents);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Turns the parental lock on with a new PIN while keeping the other settings. The steps depend on
// their order: look at damaged files, let ConfigService load, salvage keys, hash the PIN, save,
// then clear the pauses and notify. Nothing is saved or announced if hashing fails.
void HelperCommand::resetParentalControl(const json& input, std::ostream& out) {
    onlyKeys(input, {"pin"});
    const std::string pin = requireText(input, "pin");
    if (!daemon::AuthService::isWellFormedPin(pin)) throw HelperFailure::refused(daemon::AuthService::pinFormText);
    daemon::DaemonLog log(logger_, [] { return shared::LoggingLevel::normal; });
    const std::filesystem::path support = paths_.support();
    // What a damaged record still holds is read before the daemon's reading
    // moves it aside.
    std::vector<std::pair<std::string, json>> damaged;
    // Salvage is needed only if neither file decodes. If one does, the list stays empty and the
    // salvage loop further down has nothing to do.
    if (!decodes(shared::DaemonConfigFile::path(support)) && !decodes(shared::DaemonConfigFile::backupPath(support))) {
        damaged = damagedRecords(support);
    }
    // The daemon's own reading: the file, its copy, the lock's third copy.
    daemon::ConfigService configs(support, log);
    shared::DaemonConfig config = configs.loadConfig();
    // Everything but the lock stays: of a record that no longer decodes,
    // each key that still reads, unless the third copy gave it.
    using Key = shared::DaemonConfig::Key;
    // The keys still to be recovered. The lock's own fields are left out because they are set from
    // the new PIN below.
    std::vector<std::string> wanted = {Key::filteringEnabled,        Key::enabledCategories,
                                       Key::activePresetId,          Key::trustedNetworks,
                                       Key::exceptionBundlesOptedIn, Key::exceptionBundlesOptedOut,
                                       Key::bandwidthPollIntervalSeconds, Key::appRules,
                                       Key::lastModified};
    std::string problem;
    // A list that the third copy holds is not put on the wanted list, so an entry in a damaged
    // record cannot replace it. Without a third copy, both lists are wanted.
    auto third = shared::ParentalLockRecord(support).load(problem);
    if (!third || !third->userAllowlist) wanted.push_back(Key::userAllowlist);
    if (!third || !third->userBlocklist) wanted.push_back(Key::userBlocklist);
    std::string kept;
    for (const auto& [name, object] : damaged) {
        std::vector<std::string> taken;
        config = shared::DaemonConfig::salvaged(object, config, wanted, taken);
        // A key that was found is no longer wanted, so an older record cannot overwrite it. If the
        // newer file A yields appRules and the older file B yields appRules and trustedNetworks,
        // the rules come from A and the networks from B, and the kept text names the source of
        // each.
        for (const auto& key : taken) {
            std::erase(wanted, key);
            kept += (kept.empty() ? "" : ", ") + key + " from " + name;
        }
    }
    daemon::AuthService::HashedPin hashed;
    try {
        hashed = daemon::AuthService().hashPin(pin);
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot hash the PIN: ") + error.what());
    }
    // Read before the flag is overwritten; it serves only the log line at the end.
    const bool wasOn = config.parentalControlEnabled;
    config.parentalControlEnabled = true;
    config.isParentalLocked = true;
    config.parentalControlPinHash = hashed.hash;
    config.parentalControlSalt = hashed.salt;
    // The new PIN has to be stored before the pauses are cleared, so a failed save leaves the
    // pauses for wrong PINs in force.
    if (!configs.saveConfig(config)) throw HelperFailure::failed("cannot write daemon-config.json");
    // The pauses wrong PINs started end with the reset: the daemon reads its
    // record of them again before its next check.
    const bool pausesCleared = daemon::PinAttemptLimiter(support, log).clear();
    // The lock, and whatever the readers hold that the record now says otherwise.
    using Names = shared::DarwinNotificationCenter::Name;
    for (const char* name : {Names::parentalControlChanged, Names::userListsChanged, Names::exceptionsChanged,
                             Names::appRulesChanged, Names::trustedNetworksChanged}) {
        postNotification(name);
    }
    logger_.notice("Parental control reset with admin auth: on and locked with a new PIN (it was %s)",
                   wasOn ? "on" : "off");
    if (!kept.empty()) logger_.notice("Kept from the damaged records: %s", kept.c_str());
    out << "parental control is on and locked with the new PIN\n";
    // The lock is already saved at this point, so pauses that could not be cleared are mentioned
    // in the output and the verb still succeeds.
    if (!pausesCleared) out << "the pauses after wrong PINs could not be cleared: they end by themselves\n";
    if (!kept.empty()) out << "kept from the damaged records: " << kept << "\n";
}

// --- Uninstallation ---

void HelperCommand::uninstall(const json& input) {
    onlyKeys(input, {"retention", "appPath"});
    const json& retention = required(input, "retention");
    std::optional<shared::UninstallRetention> level;
    // The integer test comes first, so 1.0 or "1" leaves the level empty and is refused just like
    // an integer outside the range.
    if (retention.is_number_integer()) level = shared::uninstallRetentionFromRawValue(retention.get<int64_t>());
    if (!level) throw HelperFailure::refused("\"retention\" is not 0, 1 or 2");
    const std::string appPath = requireText(input, "appPath");
    if (appPath.empty() || appPath.front() != '/') throw HelperFailure::refused("the application path is not absolute");
    const std::filesystem::path physicalApp = paths_.at(appPath);

    daemon::DaemonLog log(logger_, [] { return shared::LoggingLevel::normal; });
    daemon::DnsCacheFlusher flusher(log, {paths_.at("/usr/bin/resolvectl"), paths_.at("/bin/resolvectl")});
    // The cleanup service receives its paths, units and tools through these options, taken from
    // paths_ so that they follow the same root as the rest of the helper.
    daemon::UninstallCleanupService::Options options;
    options.supportDir = paths_.support();
    options.appInstallPath = paths_.installed(HelperPaths::applicationName);
    options.updaterJobFile = paths_.unitFile("ferrow-updater.timer");
    options.updaterUnit = "ferrow-updater.timer";
    options.updaterJobFiles = {paths_.unitFile("ferrow-updater.timer"), paths_.unitFile("ferrow-updater.service")};
    options.daemonUnit = "ferrow-daemon.service";
    options.serviceManager = paths_.systemctl;
    options.logFiles = daemon::UninstallCleanupService::defaultLogFiles(paths_.at(HelperPaths::logDirectory));
    options.selfFiles = {paths_.unitFile("ferrow-daemon.service"), paths_.installed("FerrowUpdater"),
                         paths_.installed("FerrowDaemon")};
    options.selfRemovalDelay = std::chrono::milliseconds(0);
    // A packaged install goes with its package, a few seconds after the
    // application has finished its own part and quit.
    daemon::UninstallCleanupService::Package package;
    package.adminDir = paths_.at("/var/lib/dpkg");
    package.listedAppPath = (paths_.installDirectory / HelperPaths::applicationName).string();
    package.transientRunner = paths_.at("/usr/bin/systemd-run");
    package.startDelay = std::chrono::seconds(5);
    options.package = package;
    // Fulfilled by the last argument of the service's constructor. The lambda holds a reference to
    // this local, so the function waits for it before returning.
    std::promise<void> removed;
    daemon::UninstallCleanupService service(options, log, flusher, [&removed] { removed.set_value(); });
    // The last check that can refuse the request. Up to here nothing has been stopped, removed or
    // announced.
    if (auto problem = service.appPathProblem(physicalApp.string())) {
        throw HelperFailure::refused("the application path is not the installed application: " + *problem);
    }

    // The application's observers re-read the filtering state it switched off.
    postNotification(shared::DarwinNotificationCenter::Name::filteringStateChanged);
    // From here on failures are collected, so one step that fails does not keep the later ones
    // from running. They are reported together at the end.
    std::vector<std::string> errors;
    ServiceManager services(paths_.systemctl);
    try {
        // The resolver is handed back before the units are removed, because names must not go to a
        // proxy that has been stopped.
        ResolverConfigurator(paths_, services, [this] { flushDNSCache(); }).restore();
    } catch (const std::exception& error) {
        errors.push_back(error.what());
    }
    ExtensionUnits units(paths_, services);
    for (const auto& id : ExtensionUnits::ids()) {
        // The try block sits inside the loop, so a failure with the first extension does not leave
        // the second one installed.
        try {
            units.deactivate(id);
        } catch (const std::exception& error) {
            errors.push_back(error.what());
        }
    }
    // The daemon could not be reached: it does not get to run on.
    services.run({"stop", "ferrow-daemon.service"});

    // performCleanup reports through a callback; the promise turns that into a result this
    // function can wait for, so the helper does not exit halfway through.
    std::promise<std::pair<bool, std::optional<std::string>>> finished;
    service.performCleanup(*level, physicalApp, [&finished](bool success, std::optional<std::string> message) {
        finished.set_value({success, std::move(message)});
    });
    auto [success, message] = finished.get_future().get();
    // The second wait covers the removal callback given to the constructor. Both callbacks refer
    // to locals of this function and must have run before it ends.
    removed.get_future().wait();
    if (!success && message) errors.push_back(*message);
    if (!errors.empty()) {
        // Two failures "a" and "b" become the single reason "a; b".
        std::string joined;
        for (const auto& error : errors) joined += (joined.empty() ? "" : "; ") + error;
        throw HelperFailure::failed(joined);
    }
    logger_.notice("Uninstall cleanup completed with admin auth");
}

// --- Extensions ---

void HelperCommand::activateExtension(const json& input, std::ostream& out) {
    onlyKeys(input, {"id"});
    const std::string id = requireText(input, "id");
    if (!ExtensionUnits::isKnown(id)) throw HelperFailure::refused("unknown extension \"" + printable(id) + "\"");
    ServiceManager services(paths_.systemctl);
    if (id == ExtensionUnits::dnsProxyId) {
        // The proxy's start options and upstream list exist before it first starts.
        if (!std::filesystem::exists(paths_.support() / HelperPaths::proxyConfigurationName)) {
            writeProxyConfiguration(*Record::dnsProxyDefault().providerConfiguration);
        }
        ResolverConfigurator(paths_, services, nullptr).linkUpstreams();
    }
    // A result comes back only if an installed unit recorded a different version. Going from
    // 1.0/10 to 1.1/12 prints the "replaced" line; a first activation or the same version prints
    // nothing.
    auto replacement = ExtensionUnits(paths_, services).activate(id);
    if (replacement) out << "replaced " << id << " " << replacement->oldVersion << " -> " << replacement->newVersion << "\n";
    logger_.notice("Activated %s", id.c_str());
}

void HelperCommand::deactivateExtension(const json& input) {
    onlyKeys(input, {"id"});
    const std::string id = requireText(input, "id");
    if (!ExtensionUnits::isKnown(id)) throw HelperFailure::refused("unknown extension \"" + printable(id) + "\"");
    ServiceManager services(paths_.systemctl);
    // Names must not go to a proxy that is about to stop.
    if (id == ExtensionUnits::dnsProxyId) ResolverConfigurator(paths_, services, [this] { flushDNSCache(); }).restore();
    // Reached only after the resolver was handed back in the case of the DNS proxy: if that
    // throws, the unit stays installed and running.
    ExtensionUnits(paths_, services).deactivate(id);
    logger_.notice("Deactivated %s", id.c_str());
}

// --- Network configurations ---

void HelperCommand::saveConfiguration(const json& input) {
    Record record = recordOf(input);
    if (record.kind != Record::Kind::dnsProxy && record.kind != Record::Kind::transparentProxy) {
        throw HelperFailure::refused("only the DNS proxy's and the transparent proxy's configurations are saved");
    }
    ConfigurationRecords records(paths_);
    const auto file = records.fileFor(record.kind);
    const auto stored = records.ofKind(record.kind);
    const Record fixed = record.kind == Record::Kind::dnsProxy ? Record::dnsProxyDefault() : Record::transparentProxyDefault();
    // Two forms are accepted: the built-in default for the kind, or the stored record with at most
    // its enabled flag changed. A stored record with other provider options can thus be switched
    // on or off, but a request that alters those options too is refused.
    if (record != fixed && !(stored && sameButEnabled(stored->record, record))) {
        throw HelperFailure::refused("not a configuration this system creates, nor the stored one switched");
    }
    const std::string kind(Record::rawValue(record.kind));
    daemon::TrustPausedConfigurations paused(paths_.support());
    if (!record.enabled) {
        // Unauthenticated callers may save: protection comes off only where the settings say so.
        shared::SharedConfig sharedConfig(paths_.support(), logger_);
        auto settings = sharedConfig.readConfig();
        // Switching off has three cases. With filtering off it is allowed and no pause is
        // recorded. With filtering on and no trusted network active it is refused here. With both
        // on, the network is checked again below and the pause recorded.
        if (settings.filteringEnabled && !settings.trustedNetworkActive) {
            throw HelperFailure::refused("protection is on: a configuration is switched off only while filtering is "
                                         "off or a trusted network is active");
        }
        if (settings.filteringEnabled) {
            // Off for a trusted network: only while the machine is on one, and
            // recorded first, so that the daemon switches it back on when trust ends.
            if (auto problem = trustedNetworkProblem()) {
                throw HelperFailure::refused("protection is on and no trusted network is connected (" + *problem + ")");
            }
            try {
                // If the pause cannot be recorded, the exception leaves the configuration switched
                // on, as nothing has been changed yet.
                paused.add(kind);
            } catch (const std::exception& error) {
                throw HelperFailure::failed(std::string("cannot record the pause for the trusted network: ") +
                                            error.what());
            }
        }
    }

    ServiceManager services(paths_.systemctl);
    ExtensionUnits units(paths_, services);
    if (record.kind == Record::Kind::dnsProxy) {
        if (record.enabled) {
            switchDnsProxyOn(record, file);
        } else {
            // The resolver comes first when switching off: if restoring it throws, the stored
            // record still says enabled.
            ResolverConfigurator(paths_, services, [this] { flushDNSCache(); }).restore();
            records.write(file, record);
        }
    } else {
        // Switching this kind on saves the record without starting a unit; start-transparent-proxy
        // does that and insists on a stored, enabled record. Switching off also stops the unit,
        // after the record says so.
        records.write(file, record);
        if (!record.enabled && units.isInstalled(ExtensionUnits::contentFilterId)) {
            services.require({"stop", ExtensionUnits::unitName(ExtensionUnits::contentFilterId)});
        }
    }
    // The pause is dropped after the switch has succeeded, so a failed attempt stays on the list
    // for resumeAfterTrust(). A failure to update the list is logged only, because the
    // configuration itself is already saved.
    if (record.enabled) {
        try {
            paused.remove(kind);
        } catch (const std::exception& error) {
            logger_.error("Cannot update %s: %s", daemon::TrustPausedConfigurations::fileName, error.what());
        }
    }
    logger_.notice("Saved the %s configuration (enabled=%s)", kind.c_str(), record.enabled ? "true" : "false");
}

// Switches the DNS proxy on in an order where each step relies on the one before: its options are
// written, its unit is started, the resolver is pointed at it, and the record is saved last. An
// exception before the last step leaves the stored record unchanged.
void HelperCommand::switchDnsProxyOn(const Record& record, const std::filesystem::path& file) {
    ServiceManager services(paths_.systemctl);
    if (!ExtensionUnits(paths_, services).isInstalled(ExtensionUnits::dnsProxyId)) {
        throw HelperFailure::failed("the DNS proxy extension is not activated");
    }
    // A record without provider options writes an empty object, which replaces options from an
    // earlier save.
    writeProxyConfiguration(record.providerConfiguration ? json(*record.providerConfiguration) : json::object());
    services.require({"start", ExtensionUnits::unitName(ExtensionUnits::dnsProxyId)});
    ResolverConfigurator resolver(paths_, services, [this] { flushDNSCache(); });
    resolver.pointAtProxy();
    try {
        ConfigurationRecords(paths_).write(file, record);
    } catch (const HelperFailure&) {
        // The record does not say enabled, so the resolver must not keep naming the proxy. The
        // unit that was started keeps running, and the caller sees the original failure.
        resolver.restore();
        throw;
    }
}

// An empty result means that a trusted network is in use; a text says why not. A file that exists
// but cannot be read or decoded is returned as a problem too, so doubt keeps protection on. If the
// file does not exist, a default DaemonConfig is checked.
std::optional<std::string> HelperCommand::trustedNetworkProblem() {
    const auto path = paths_.support() / daemon::ConfigService::fileName;
    shared::DaemonConfig config;
    std::error_code missing;
    if (std::filesystem::exists(path, missing)) {
        try {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A failed open sets the fail bit without the end-of-file bit, so it is caught here
            // instead of being decoded as empty text.
            if (!in.good() && !in.eof()) throw std::runtime_error("read failed");
            config = shared::DaemonConfig::decode(bytes);
        } catch (const std::exception& error) {
            return "cannot read " + path.string() + ": " + error.what();
        }
    }
    daemon::DaemonLog log(logger_, [] { return shared::LoggingLevel::normal; });
    daemon::TrustedNetworkApprovals approvals(paths_.support(), log);
    const auto reading = platform::NetworkManagerWifiReader(paths_.systemBus).activeAccessPoints();
    // The lock counts only while parental control is on as well; a leftover locked flag alone has
    // no effect on the check.
    const bool locked = config.parentalControlEnabled && config.isParentalLocked;
    return daemon::TrustedNetworkCheck(approvals).problem(config, locked, std::nullopt, std::nullopt, reading);
}

void HelperCommand::removeConfiguration(const json& input) {
    Record record = recordOf(input);
    ConfigurationRecords records(paths_);
    // The request names the record by its full content, not by a file name. If two files hold the
    // same record, the first in path order is taken.
    auto stored = records.find(record);
    if (!stored) throw HelperFailure::refused("not a stored configuration");
    ServiceManager services(paths_.systemctl);
    // The resolver or the unit is touched only if the match is the file in use for its kind; a
    // copy under another name is just deleted. These steps precede the removal, so if one throws,
    // the record remains.
    if (record.kind == Record::Kind::dnsProxy && stored->file == records.fileFor(record.kind)) {
        ResolverConfigurator(paths_, services, [this] { flushDNSCache(); }).restore();
    } else if (record.kind == Record::Kind::transparentProxy && stored->file == records.fileFor(record.kind) &&
               ExtensionUnits(paths_, services).isInstalled(ExtensionUnits::contentFilterId)) {
        services.require({"stop", ExtensionUnits::unitName(ExtensionUnits::contentFilterId)});
    }
    records.remove(stored->file);
    // A pause is kept per kind and belongs to the file in use, so deleting a copy leaves it alone.
    // The record is already gone here, which is why an error is logged and not thrown.
    if (stored->file == records.fileFor(record.kind)) {
        try {
            daemon::TrustPausedConfigurations(paths_.support()).remove(std::string(Record::rawValue(record.kind)));
        } catch (const std::exception& error) {
            logger_.error("Cannot update %s: %s", daemon::TrustPausedConfigurations::fileName, error.what());
        }
    }
    logger_.notice("Removed the configuration %s", stored->file.filename().c_str());
}

void HelperCommand::startTransparentProxy() {
    ConfigurationRecords records(paths_);
    auto stored = records.ofKind(Record::Kind::transparentProxy);
    // A missing record and a switched-off one give the same failure, so the configuration has to
    // be saved as enabled before this verb can start the unit.
    if (!stored || !stored->record.enabled) throw HelperFailure::failed("the transparent proxy is not enabled");
    ServiceManager services(paths_.systemctl);
    if (!ExtensionUnits(paths_, services).isInstalled(ExtensionUnits::contentFilterId)) {
        throw HelperFailure::failed("the content filter extension is not activated");
    }
    services.require({"start", ExtensionUnits::unitName(ExtensionUnits::contentFilterId)});
}

// Switches back on the configurations that saveConfiguration() paused for a trusted network. An
// empty list returns before the settings are read, and while trust still holds the list is left
// for a later run.
void HelperCommand::resumeAfterTrust(std::ostream& out) {
    daemon::TrustPausedConfigurations paused(paths_.support());
    const auto kinds = paused.load();
    if (kinds.empty()) return;
    shared::SharedConfig sharedConfig(paths_.support(), logger_);
    const auto settings = sharedConfig.reload();
    if (settings.trustedNetworkActive) return;
    // Filtering switched off meanwhile wants them off: they are only forgotten.
    ConfigurationRecords records(paths_);
    ServiceManager services(paths_.systemctl);
    for (const auto& kind : kinds) {
        auto parsed = Record::kindFromRawValue(kind);
        auto stored = parsed ? records.ofKind(*parsed) : std::nullopt;
        // Skipped if filtering is off, the kind is unknown or has no stored record, or the
        // configuration is already on. Skipped kinds also leave the list with the clear() below.
        if (!settings.filteringEnabled || !stored || stored->record.enabled) continue;
        Record on = stored->record;
        on.enabled = true;
        // Caught per kind, so a DNS proxy that cannot be switched on does not keep the transparent
        // proxy off. The error goes to the log and the output, and the verb carries on.
        try {
            if (on.kind == Record::Kind::dnsProxy) {
                switchDnsProxyOn(on, stored->file);
            } else {
                // The record is saved before the unit is started, and is saved even if the
                // extension is not installed.
                records.write(stored->file, on);
                if (ExtensionUnits(paths_, services).isInstalled(ExtensionUnits::contentFilterId)) {
                    services.require({"start", ExtensionUnits::unitName(ExtensionUnits::contentFilterId)});
                }
            }
            logger_.notice("Switched the %s configuration back on after the trusted network", kind.c_str());
            out << "switched the " << kind << " configuration back on after the trusted network\n";
        } catch (const std::exception& error) {
            logger_.error("Cannot switch the %s configuration back on: %s", kind.c_str(), error.what());
            out << "could not switch the " << kind << " configuration back on: " << error.what() << "\n";
        }
    }
    // Runs after the loop whatever the outcome for each kind, so a kind that failed above is not
    // tried again from this list.
    paused.clear();
}

// Run by the daemon when the resolver's files change: an enabled DNS
// configuration whose names go elsewhere is pointed back at the proxy, or,
// when that cannot be done, stored as off, so that nothing reads it as on.
void HelperCommand::reapplyConfigurations(std::ostream& out) {
    // Comes first so that a DNS configuration switched on again here is already seen as enabled by
    // the lookup below.
    resumeAfterTrust(out);
    ServiceManager services(paths_.systemctl);
    ConfigurationRecords records(paths_);
    auto dns = records.ofKind(Record::Kind::dnsProxy);
    if (!dns || !dns->record.enabled || !ExtensionUnits(paths_, services).isInstalled(ExtensionUnits::dnsProxyId)) return;
    ResolverConfigurator resolver(paths_, services, [this] { flushDNSCache(); });
    // Remembered before anything changes: it decides whether the unit is started and whether a
    // repair is reported afterwards.
    const bool pointed = resolver.pointsAtProxy();
    bool pointedBack = false;
    try {
        // The proxy has to run before names are sent to it. A failed start goes to the handler
        // below, which switches the configuration off.
        if (!pointed) services.require({"start", ExtensionUnits::unitName(ExtensionUnits::dnsProxyId)});
        // Also puts back what keeps the resolver's owners away, where it went;
        // and what was taken away since the look above.
        pointedBack = resolver.pointAtProxy();
    } catch (const std::exception& error) {
        Record off = dns->record;
        off.enabled = false;
        // The record is written as off before the resolver is handed back, so it already reads as
        // off if restoring fails. That second failure is only logged, and the output gives the
        // first error as the cause.
        records.write(dns->file, off);
        try {
            resolver.restore();
        } catch (const std::exception& restoreError) {
            logger_.error("Cannot hand the resolver back: %s", restoreError.what());
        }
        logger_.error("DNS configuration switched off: %s", error.what());
        out << "switched the DNS configuration off: " << error.what() << "\n";
        return;
    }
    // Silent if the resolver named the proxy from the start and pointAtProxy() had nothing to put
    // back. Either kind of repair prints the line.
    if (!pointed || pointedBack) {
        logger_.notice("The resolver names the DNS proxy again");
        out << "pointed the resolver back at the DNS proxy\n";
    }
}

// Prints one JSON object describing the present setup. It changes nothing and runs without the
// helper's lock, so it may see the middle of another run's changes.
void HelperCommand::state(std::ostream& out) {
    ServiceManager services(paths_.systemctl);
    ResolverConfigurator resolver(paths_, services, nullptr);
    ExtensionUnits units(paths_, services);
    ConfigurationRecords records(paths_);
    // This lookup takes the record in the file for its kind, whereas the list below also shows
    // readable records stored under other names.
    auto transparent = records.ofKind(Record::Kind::transparentProxy);
    json configurations = json::array();
    for (const auto& stored : records.load()) {
        configurations.push_back({{"file", stored.file.filename().string()}, {"record", stored.record.toJson()}});
    }
    const bool filterInstalled = units.isInstalled(ExtensionUnits::contentFilterId);
    // The two enabled values have different sources. The DNS one tells where the resolver points
    // now, so it can be false while the stored record says enabled. The transparent one needs both
    // the installed unit and an enabled record, and the service manager is asked for the unit's
    // state only if the unit is installed.
    json state = {
        {"configurations", configurations},
        {"dnsProxy",
         {{"enabled", resolver.pointsAtProxy()}, {"resolver", resolver.usesResolved() ? "resolved" : "resolvConf"}}},
        {"transparentProxy",
         {{"enabled", filterInstalled && transparent && transparent->record.enabled},
          {"activeState", filterInstalled
                              ? services.activeState(ExtensionUnits::unitName(ExtensionUnits::contentFilterId))
                              : std::string("inactive")}}},
    };
    out << state.dump(2) << "\n";
}

}  // namespace ferrow::helper
