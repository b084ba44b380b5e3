#include "daemon/Daemon.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format/V4Manifest.h"
#include "shared/TolvaneDaemonXPC.h"

namespace ferrow::daemon {

std::optional<gid_t> Daemon::lookUpGroup(const std::string& name) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

Daemon::Daemon(Options options) : options_(std::move(options)), logger_("quenmark.Tolvane.daemon", "daemon", {}) {
    std::string logOpenError;
    logger_ = DaemonLog::openLogger(options_.logDir, &logOpenError);
    std::error_code ignored;
    std::filesystem::create_directories(options_.runDir, ignored);
    notifications_ = std::make_unique<shared::DarwinNotificationCenter>(options_.runDir, logger_);
    sharedConfig_ = std::make_unique<shared::SharedConfig>(options_.supportDir, logger_, notifications_.get());
    log_ = std::make_unique<DaemonLog>(logger_, [config = sharedConfig_.get()] { return config->readConfig().loggingLevel; });
    if (!logOpenError.empty()) log_->error("Cannot open the log file: " + logOpenError);
    log_->info("FerrowDaemon starting...");
    configService_ = std::make_unique<ConfigService>(options_.supportDir, *log_);
    pinAttempts_ = std::make_unique<PinAttemptLimiter>(options_.supportDir, *log_);
    flusher_ = std::make_unique<DnsCacheFlusher>(*log_);
    service_ = std::make_unique<DaemonService>(*configService_, authService_, *pinAttempts_, *sharedConfig_,
                                               notifications_.get(), *flusher_, *log_,
                                               options_.supportDir / format::V4Manifest::fileName);
    queue_ = std::make_unique<platform::SerialQueue>(queueLabel);
    server_ = std::make_unique<shared::TolvaneDaemonServer>(*service_, logger_);

    std::optional<gid_t> group = lookUpGroup(options_.clientGroup);
    if (!group) log_->warning("Client group " + options_.clientGroup + " not found; only root peers are accepted");
    platform::RpcServer::Options rpcOptions{
        shared::TolvaneDaemonXPC::socketPath(options_.runDir),
        platform::RpcPeerCheck(group, options_.allowedClients),
        0660,
        group,
    };
    rpc_ = std::make_unique<platform::RpcServer>(std::move(rpcOptions), *queue_, server_->handler(), logger_);
}

Daemon::~Daemon() { stop(); }

void Daemon::start() {
    rpc_->start();
    log_->info("Listening on " + shared::TolvaneDaemonXPC::socketPath(options_.runDir).string());
}

void Daemon::stop() {
    if (!rpc_) return;
    rpc_->stop();
}

}  // namespace ferrow::daemon
