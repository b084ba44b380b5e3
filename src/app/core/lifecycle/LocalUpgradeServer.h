#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/core/foundation/Clock.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/lifecycle/UpgradeServer.h"
#include "platform/Logger.h"

class QLocalServer;
class QLocalSocket;

namespace ferrow::app {

class Scheduler;

// The installer hand-off listener: a Unix socket `<runtime dir>/ferrow/
// upgrade.sock` (folder 0700, socket 0600) that only this user and root can
// reach, and a fresh token beside it in `upgrade.token` ("TOKEN\n", 0600,
// replaced atomically). A peer of another uid is closed at once; from the
// others, "UPGRADE <token>" gets "OK\n" and a quit half a second later, and
// anything else is closed without a reply. Connections are read without
// blocking, a few at once, each with its own deadline. Main thread only.
class LocalUpgradeServer : public UpgradeServer {
    Q_OBJECT
public:
    static constexpr int maxCommandBytes = 64;
    static constexpr int maxOpenConnections = 4;
    static constexpr Clock::Duration readDeadline{2000};
    static constexpr Clock::Duration quitDelay{500};

    struct Options {
        // The user's runtime folder.
        QString runtimeDirectory;
        // The application's orderly quit.
        std::function<void()> quit;
    };

    LocalUpgradeServer(Options options, Scheduler& scheduler, platform::Logger logger, QObject* parent = nullptr);
    ~LocalUpgradeServer() override;

    bool isUpgrading() const override { return upgrading_; }
    void start() override;
    void stop() override;

    bool isListening() const;
    QString socketPath() const;
    QString tokenFilePath() const;
    // Connections accepted and still waiting for their command.
    size_t openConnectionCount() const { return connections_.size(); }

private:
    struct Connection {
        QByteArray received;
        ScheduledTask deadline;
    };

    bool preparePrivateFolder();
    void acceptConnections();
    void readFrom(QLocalSocket* socket, bool peerClosed);
    void judge(QLocalSocket* socket);
    void drop(QLocalSocket* socket);
    bool writeTokenFile();
    void removeFiles();

    Options options_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::unique_ptr<QLocalServer> server_;
    QByteArray token_;
    std::map<QLocalSocket*, Connection> connections_;
    std::vector<ScheduledTask> quits_;
    bool upgrading_ = false;
};

}  // namespace ferrow::app
