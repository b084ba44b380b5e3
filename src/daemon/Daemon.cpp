/*
 * Builds the daemon's services in dependency order, starts them under a single-instance lock and
 * stops them again. The constructor only connects the parts, mostly through references, raw
 * pointers and small callbacks, so a part has to exist before the ones that use it. A request
 * travels from the socket listener through the PIN check stage to the protocol server and on to
 * the service object. start() settles stored state first and opens the listener last; stop() shuts
 * the sources of new work before the workers, and the destructor calls it too.
 */
#include "daemon/Daemon.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "daemon/AtomicFile.h"
#include "daemon/ResolverPaths.h"
#include "daemon/RpcConnectionLog.h"
#include "daemon/TrustedNetworkApprovals.h"
#include "format/V4Manifest.h"
#include "platform/TrafficSource.h"
#include "shared/ParentalLockRecord.h"
#include "shared/QueryLogRing.h"
#include "shared/TolvaneDaemonXPC.h"

namespace ferrow::daemon {

// The entry's strings live in the local buffer, so only the numeric id leaves this function. A
// lookup error and an unknown name both give nullopt; getgrnam_r reports an unknown name by
// returning 0 with a null result, hence the two tests.
std::optional<gid_t> Daemon::lookUpGroup(const std::string& name) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

// logger_ starts as a stand-by without the log directory and is replaced in the body, because
// opening the real log can fail with a message. That message is held in logOpenError until log_
// exists to report it.
Daemon::Daemon(Options options) : options_(std::move(options)), logger_("quenmark.Tolvane.daemon", "daemon", {}) {
    std::string logOpenError;
    logger_ = DaemonLog::openLogger(options_.logDir, &logOpenError);
    std::error_code ignored;
    // The notification centre below works in this directory, so it is created first. A failure
    // here is not reported at this point.
    std::filesystem::create_directories(options_.runDir, ignored);
    notifications_ = std::make_unique<shared::DarwinNotificationCenter>(options_.runDir, logger_);
    sharedConfig_ = std::make_unique<shared::SharedConfig>(options_.supportDir, logger_, notifications_.get());
    sharedConfig_->setLockWaitLimit(options_.lockWaitLimit);
    // The level is handed over as a function reading the shared configuration, not as a value
    // fixed at construction, which is why sharedConfig_ has to exist before log_.
    log_ = std::make_unique<DaemonLog>(logger_, [config = sharedConfig_.get()] { return config->readConfig().loggingLevel; });
    if (!logOpenError.empty()) log_->error("Cannot open the log file: " + logOpenError);
    log_->info("FerrowDaemon starting...");
    configService_ = std::make_unique<ConfigService>(options_.supportDir, *log_);
    // The limiter below keeps a raw pointer to this object in its callback. Member order in the
    // class has pinCallers_ declared first, so it is destroyed after pinAttempts_; keep it that
    // way.
    pinCallers_ = std::make_unique<PinCallers>(options_.subordinateIds);
    // Pauses that the support folder cannot take (a full disk) are kept in
    // the run folder meanwhile, where a restart finds them.
    pinAttempts_ = std::make_unique<PinAttemptLimiter>(
        options_.supportDir, *log_, std::chrono::system_clock::now,
        [callers = pinCallers_.get()](uid_t uid) { return callers->personOf(uid); }, shared::WholeFile::settingsLimit,
        options_.runDir);
    flusher_ = std::make_unique<DnsCacheFlusher>(*log_);
    database_ = std::make_unique<shared::StatsDatabase>(options_.supportDir,
                                                        platform::Logger("quenmark.Tolvane2", "StatsDatabase"));
    statsReader_ = std::make_unique<shared::StatsDatabase>(
        options_.supportDir, platform::Logger("quenmark.Tolvane2", "StatsDatabase"), std::chrono::system_clock::now,
        shared::StatsDatabase::defaultQueryLogRowLimit, shared::StatsDatabase::Role::reader);

    BlocklistService::Options blocklistOptions;
    blocklistOptions.updaterPath = options_.updaterPath;
    blocklistOptions.supportDir = options_.supportDir;
    blocklistOptions.runDir = options_.runDir;
    blocklistOptions.baseUrl = options_.updaterBaseUrl;
    blocklistOptions.caFile = options_.updaterCaFile;
    blocklistOptions.timeLimit = options_.updaterTimeLimit;
    blocklistOptions.gracePeriod = std::chrono::milliseconds(1000);
    blocklist_ = std::make_unique<BlocklistService>(std::move(blocklistOptions), *log_);

    UninstallCleanupService::Options uninstallOptions;
    uninstallOptions.supportDir = options_.supportDir;
    uninstallOptions.appInstallPath = options_.appInstallPath;
    uninstallOptions.updaterJobFile = options_.unitDir / updaterTimerUnit;
    uninstallOptions.updaterUnit = updaterTimerUnit;
    uninstallOptions.updaterJobFiles = {options_.unitDir / updaterTimerUnit, options_.unitDir / updaterServiceUnit};
    uninstallOptions.daemonUnit = daemonUnit;
    uninstallOptions.serviceManager = options_.serviceManager;
    uninstallOptions.logFiles = UninstallCleanupService::defaultLogFiles(options_.logDir);
    // The clean-up's own-files list starts with the daemon's unit and the updater, and gains the
    // running executable below.
    uninstallOptions.selfFiles = {options_.unitDir / daemonUnit, options_.updaterPath};
    // Package details are passed only when an install path is configured, since the listed path is
    // derived from it; without one the clean-up gets no package at all.
    if (options_.appInstallPath) {
        UninstallCleanupService::Package package;
        package.adminDir = options_.packageAdminDir;
        package.listedAppPath = options_.appInstallPath->string();
        package.transientRunner = options_.transientRunner;
        uninstallOptions.package = package;
    }
    std::error_code noExecutable;
    // The link names the binary this process was started from, wherever it is installed. If it
    // cannot be read, the list goes without the executable.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", noExecutable);
    if (!noExecutable) uninstallOptions.selfFiles.push_back(executable);
    uninstall_ = std::make_unique<UninstallCleanupService>(std::move(uninstallOptions), *log_, *flusher_,
                                                           options_.onSelfRemoved);

    // A shared_ptr keeps the capturing lambda copyable, as std::function requires, and every copy
    // samples the same source object.
    auto traffic = std::make_shared<platform::TrafficSource>();
    networkMonitor_ = std::make_unique<AppNetworkMonitor>([traffic] { return traffic->sample(); }, *database_,
                                                          *configService_, *log_);
    rollup_ = std::make_unique<StatsRollupService>(
        *database_, *log_, StatsRollupService::defaultInterval,
        [config = sharedConfig_.get()] { return config->blocklistConfig().maxDatabaseSizeMB; });
    // The loop asks for the blocklist format version through a function, so it can pick up a
    // configuration change without being rebuilt.
    ensureLoop_ = std::make_unique<EnsureInstalledLoop>(
        EnsureInstalledLoop::Options{options_.supportDir, options_.firstCheckDelay}, *blocklist_,
        [config = sharedConfig_.get()] { return config->readConfig().blocklistFormatVersion; }, *log_);
    pathMonitor_ = std::make_unique<platform::NetworkPathMonitor>();
    wifi_ = std::make_unique<platform::NetworkManagerWifiReader>(options_.systemBusAddress);
    reapplier_ = std::make_unique<ConfigurationReapplier>(
        ConfigurationReapplier::Options{options_.helperPath, options_.supportDir}, *log_);
    // An empty name stands for the initial call and is logged as "Daemon start"; a name such as
    // /etc/resolv.conf gives the reason "/etc/resolv.conf changed".
    resolverWatcher_ = std::make_unique<ResolverWatcher>(
        ResolverWatcher::Options{ResolverPaths::watched(options_.systemRoot)},
        [reapplier = reapplier_.get()](const std::string& changed) {
            reapplier->reapply(changed.empty() ? std::string("Daemon start") : changed + " changed");
        },
        *log_);

    service_ = std::make_unique<DaemonService>(*configService_, authService_, *pinAttempts_, *sharedConfig_,
                                               notifications_.get(), *flusher_, *log_,
                                               options_.supportDir / format::V4Manifest::fileName,
                                               std::chrono::system_clock::now,
                                               DaemonService::Services{blocklist_.get(), networkMonitor_.get(),
                                                                       uninstall_.get(), wifi_.get(),
                                                                       statsReader_.get()});
    // Three callbacks split the work: whether trust is active comes from the shared configuration,
    // ending it goes through the service, and putting the configurations back goes through the
    // reapplier. The latter two must therefore be built before this monitor.
    trustMonitor_ = std::make_unique<TrustedNetworkMonitor>(
        TrustedNetworkMonitor::Options{},
        [config = sharedConfig_.get()] { return config->readConfig().trustedNetworkActive; },
        [service = service_.get()] { return service->endTrustIfLeft(); },
        [reapplier = reapplier_.get()] { reapplier->reapply("Trusted network left"); });
    queue_ = std::make_unique<platform::SerialQueue>(queueLabel);
    server_ = std::make_unique<shared::TolvaneDaemonServer>(*service_, logger_);
    // Sits between the listener and the server: it receives the server's handler here, and its own
    // handler is what the listener gets below. The PIN derivation is passed in as a callback on
    // authService_, a direct member that outlives this stage.
    pinChecks_ = std::make_unique<PinCheckStage>(
        *queue_, *service_, server_->handler(),
        [auth = &authService_](std::string_view pin, std::string_view hash, std::string_view salt) {
            return auth->verifyPin(pin, hash, salt);
        });

    // A missing group does not stop the daemon. The empty optional goes into both the peer check
    // and the socket options, and the warning tells the administrator why ordinary clients are
    // refused.
    std::optional<gid_t> group = lookUpGroup(options_.clientGroup);
    if (!group) log_->warning("Client group " + options_.clientGroup + " not found; only root peers are accepted");
    platform::RpcServer::Options rpcOptions{
        shared::TolvaneDaemonXPC::socketPath(options_.runDir),
        platform::RpcPeerCheck(group, options_.allowedClients),
        0660,
        group,
    };
    rpcOptions.observer = RpcConnectionLog::observer(*log_);
    rpc_ = std::make_unique<platform::RpcServer>(std::move(rpcOptions), *queue_, pinChecks_->handler(), logger_);
}

Daemon::~Daemon() { stop(); }

void Daemon::start() {
    // The lock file lies in the run directory, so it excludes daemons sharing that directory, not
    // ones started with another. It must be held before anything below touches files, above all
    // the removal of temporaries, which could otherwise delete one that a live daemon is writing.
    instanceLock_ = std::make_unique<shared::ExclusiveFileLock>(options_.runDir / lockFileName);
    if (!instanceLock_->tryLockExclusive()) {
        // Dropped before throwing, so a failed start leaves no lock object behind in this
        // instance.
        instanceLock_.reset();
        throw std::runtime_error("Another FerrowDaemon is already running with " + options_.runDir.string());
    }
    log_->info("Listening on " + shared::TolvaneDaemonXPC::socketPath(options_.runDir).string());
    removeLeftoverTemporaries();
    // The && means a first configuration is attempted only on a fresh installation. If that
    // attempt fails, start-up carries on and a queue of its own repeats it, so neither start() nor
    // the request queue waits for disk space.
    if (sharedConfig_->isFreshInstallation() && !service_->beginFreshInstallation()) {
        // Has to come before the first retry is scheduled: it sets the baseline and the deadline
        // the retry compares against. With the queue not yet created, nothing else can be using
        // these two fields.
        noteFirstConfigFailure();
        firstConfigRetry_ = std::make_unique<platform::SerialQueue>("quenmark.Tolvane.daemon.firstConfig");
        retryFirstConfig(*firstConfigRetry_);
    }
    configService_->refreshLockRecord();
    shared::QueryLogRing::ensureFile(options_.supportDir / shared::QueryLogRing::fileName, logger_);
    // Whatever a previous run wrote and could not announce, and whatever
    // damage config.json took meanwhile, is dealt with before anyone asks.
    service_->reconcileSharedConfig();
    service_->announceSettings();
    configWatch_ = std::make_unique<platform::Notify>(options_.runDir, logger_);
    try {
        configWatch_->startWatching([service = service_.get()](const std::string& name) {
            using Names = shared::DarwinNotificationCenter::Name;
            // Names outside this list are ignored, and the return after a match makes one
            // announcement cause one reconciliation.
            for (const char* changed : {Names::filteringStateChanged, Names::categoriesChanged, Names::configChanged,
                                        Names::loggingLevelChanged, Names::blocklistUpdated}) {
                if (name == changed) {
                    service->reconcileSharedConfig();
                    return;
                }
            }
        });
    } catch (const std::exception& error) {
        // Losing this watch is not fatal: the reconciliation above has already run, so the daemon
        // starts and only later announcements go unnoticed.
        log_->error(std::string("Cannot watch for changes of config.json: ") + error.what());
    }
    ensureLoop_->start();
    // The callback forwards each path change to the loop, so the loop is started first.
    pathMonitor_->start([loop = ensureLoop_.get()](bool satisfied) { loop->pathChanged(satisfied); });
    networkMonitor_->start();
    rollup_->start();
    try {
        resolverWatcher_->start();
    } catch (const std::system_error& error) {
        log_->error(std::string("Cannot watch the resolver's files: ") + error.what());
    }
    trustMonitor_->start();
    // Comes last, so no client request arrives while stored state is still being repaired or
    // services are still starting. An exception from here leaves start() with the other services
    // running; stop() is what ends them.
    rpc_->start();
}

std::optional<Daemon::Room> Daemon::supportRoom() const {
    struct statvfs volume {};
    // A failed query gives nullopt, which is distinct from a full volume, where the counts are
    // zero.
    if (::statvfs(options_.supportDir.c_str(), &volume) != 0) return std::nullopt;
    // Root may also take the blocks and inodes kept for it.
    if (::geteuid() == 0) return Room{volume.f_bfree, volume.f_ffree};
    return Room{volume.f_bavail, volume.f_favail};
}

// Records the room as it is after the failure, so later checks look for growth relative to that
// point rather than for a fixed amount. The deadline uses the steady clock and is not moved by
// changes to the system time.
void Daemon::noteFirstConfigFailure() {
    roomAfterFirstConfigFailure_ = supportRoom();
    nextFirstConfigRetry_ = std::chrono::steady_clock::now() + options_.firstConfigRetryInterval;
}

// Each call schedules one check, and the check schedules the next, so attempts do not overlap on
// the serial queue. With the defaults of 100 ms and 5 s, roughly 50 checks pass before the
// deadline forces an attempt. The queue is captured by reference, so it has to outlive its pending
// checks.
void Daemon::retryFirstConfig(platform::SerialQueue& queue) {
    queue.asyncAfter(firstConfigRoomCheckInterval, [this, &queue] {
        const auto room = supportRoom();
        const auto& before = roomAfterFirstConfigFailure_;
        // Growth in either blocks or inodes counts: going from 0 to 8 free blocks triggers an
        // attempt at once, while an unchanged or smaller figure waits for the deadline. If either
        // reading is absent, only the deadline decides.
        const bool roomReturned =
            room && before && (room->blocks > before->blocks || room->inodes > before->inodes);
        if (roomReturned || std::chrono::steady_clock::now() >= nextFirstConfigRetry_) {
            // Success returns without scheduling again, which ends the chain. A failure takes a
            // new baseline, so the same freed space does not trigger an attempt at every check.
            if (service_->beginFreshInstallation()) return;
            noteFirstConfigFailure();
        }
        retryFirstConfig(queue);
    });
}

void Daemon::removeLeftoverTemporaries() {
    // Only this daemon writes these (it holds the instance lock), so what a
    // killed one left can go whatever its age.
    for (const auto& file : {configService_->configPath(), configService_->backupPath(),
                             options_.supportDir / PinAttemptLimiter::fileName,
                             options_.runDir / PinAttemptLimiter::heldFileName,
                             options_.supportDir / TrustedNetworkApprovals::fileName,
                             options_.supportDir / shared::ParentalLockRecord::fileName}) {
        auto temporary = AtomicFile::temporaryPath(file);
        struct stat info {};
        // lstat does not follow a symbolic link, and unlink removes the link itself, so a link's
        // target stays untouched. A path that cannot be examined, normally because nothing was
        // left there, is skipped without a log line.
        if (::lstat(temporary.c_str(), &info) != 0) continue;
        if (::unlink(temporary.c_str()) == 0) {
            log_->warning("Removed leftover temporary file " + temporary.string());
        } else {
            // A leftover that cannot be removed is only logged, and the loop goes on to the
            // remaining files.
            log_->error("Cannot remove leftover temporary file " + temporary.string() + ": " + std::strerror(errno));
        }
    }
}

// The pointer tests matter because the destructor also comes here when start() was not called or
// threw early: configWatch_ and firstConfigRetry_ are created only during start(). Announcements
// and requests are cut off first, so they bring no new work to the services being stopped after
// them.
void Daemon::stop() {
    if (configWatch_) configWatch_->stopWatching();
    if (rpc_) rpc_->stop();
    if (pinChecks_) pinChecks_->stop();
    if (blocklist_) blocklist_->stop();
    // Stopped before the loop, since its callback calls into the loop.
    if (pathMonitor_) pathMonitor_->stop();
    if (ensureLoop_) ensureLoop_->stop();
    if (networkMonitor_) networkMonitor_->stop();
    if (rollup_) rollup_->stop();
    // Cancelled before the watcher and the trust monitor are stopped, because a callback of either
    // may be inside a helper run that could otherwise last up to the reapplier's 60-second limit.
    // It also keeps a late callback from starting another run.
    if (reapplier_) reapplier_->cancel();
    if (resolverWatcher_) resolverWatcher_->stop();
    if (trustMonitor_) trustMonitor_->stop();
    firstConfigRetry_.reset();  // waits for an attempt under way
}

}  // namespace ferrow::daemon
