#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "daemon/AuthService.h"
#include "daemon/ConfigService.h"
#include "daemon/DaemonLog.h"
#include "daemon/DaemonService.h"
#include "daemon/DnsCacheFlusher.h"
#include "daemon/PinAttemptLimiter.h"
#include "platform/RpcServer.h"
#include "platform/SerialQueue.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "shared/TolvaneDaemonServer.h"

namespace ferrow::daemon {

// The daemon process wired together: log, configuration services, the
// protocol service and its Unix-socket listener with the peer check.
class Daemon {
public:
    struct Options {
        std::filesystem::path supportDir;
        std::filesystem::path runDir;
        std::filesystem::path logDir = DaemonLog::defaultDirectory;
        // Executables whose processes may connect (compared by device and inode).
        std::vector<std::filesystem::path> allowedClients;
        std::string clientGroup = "ferrow";
    };
    static constexpr const char* queueLabel = "quenmark.Tolvane.daemon";

    // Builds every part; throws std::system_error when the notification
    // directory cannot be watched.
    explicit Daemon(Options options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts listening; throws std::system_error.
    void start();
    void stop();

    DaemonService& service() { return *service_; }
    const DaemonLog& log() const { return *log_; }

private:
    static std::optional<gid_t> lookUpGroup(const std::string& name);

    Options options_;
    platform::Logger logger_;
    std::unique_ptr<shared::DarwinNotificationCenter> notifications_;
    std::unique_ptr<shared::SharedConfig> sharedConfig_;
    std::unique_ptr<DaemonLog> log_;
    std::unique_ptr<ConfigService> configService_;
    AuthService authService_;
    std::unique_ptr<PinAttemptLimiter> pinAttempts_;
    std::unique_ptr<DnsCacheFlusher> flusher_;
    std::unique_ptr<DaemonService> service_;
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<shared::TolvaneDaemonServer> server_;
    std::unique_ptr<platform::RpcServer> rpc_;
};

}  // namespace ferrow::daemon
