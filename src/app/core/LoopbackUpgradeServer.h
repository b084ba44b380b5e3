#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/core/Clock.h"
#include "app/core/ScheduledTask.h"
#include "app/core/UpgradeServer.h"
#include "platform/Logger.h"

class QTcpServer;
class QTcpSocket;

namespace ferrow::app {

class Scheduler;

// The installer hand-off listener: TCP on 127.0.0.1, its port and a fresh
// token in `<runtime dir>/ferrow/upgrade.port` ("PORT TOKEN\n"; folder 0700,
// file 0600, replaced atomically). "UPGRADE <token>" gets "OK\n" and a quit
// half a second later; anything else is closed without a reply. Connections
// are read without blocking, a few at once, each with its own deadline.
// Main thread only.
class LoopbackUpgradeServer : public UpgradeServer {
    Q_OBJECT
public:
    static constexpr int maxCommandBytes = 64;
    static constexpr int maxOpenConnections = 4;
    static constexpr Clock::Duration readDeadline{2000};
    static constexpr Clock::Duration quitDelay{500};

    struct Options {
        // The user's runtime folder ($XDG_RUNTIME_DIR).
        QString runtimeDirectory;
        // The application's orderly quit.
        std::function<void()> quit;
    };

    LoopbackUpgradeServer(Options options, Scheduler& scheduler, platform::Logger logger, QObject* parent = nullptr);
    ~LoopbackUpgradeServer() override;

    bool isUpgrading() const override { return upgrading_; }
    void start() override;
    void stop() override;

    // The listening port; none while stopped.
    std::optional<quint16> port() const;
    QString portFilePath() const;
    // Connections accepted and still waiting for their command.
    size_t openConnectionCount() const { return connections_.size(); }

private:
    struct Connection {
        QByteArray received;
        ScheduledTask deadline;
    };

    void acceptConnections();
    void readFrom(QTcpSocket* socket, bool peerClosed);
    void judge(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    bool writePortFile(quint16 port);
    void removePortFile();

    Options options_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::unique_ptr<QTcpServer> server_;
    QByteArray token_;
    std::map<QTcpSocket*, Connection> connections_;
    std::vector<ScheduledTask> quits_;
    bool upgrading_ = false;
};

}  // namespace ferrow::app
