#pragma once

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/core/foundation/ScheduledTask.h"
#include "platform/Logger.h"

class QLocalServer;
class QLocalSocket;

namespace ferrow::app {

class Scheduler;

// One Ferrow per user: the first process holds `Ferrow.lock` (a QLockFile,
// taken over when its holder died) in the user's runtime folder and listens
// on `Ferrow.socket` there (user-only); a later one forwards its arguments to
// it and exits. A forwarded frame is a 4-byte little-endian length and the
// arguments in UTF-8, each ended by NUL. Any process of the user can connect,
// so frames over 64 KiB, text that is not UTF-8 and connections idle for 5 s
// are dropped and logged (a frame that arrived while the primary was busy
// is still taken); at most 16 connections are served at once.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, secondary, failed };
    static constexpr qint64 maximumFrame = 64 * 1024;
    static constexpr int maximumConnections = 16;

    SingleInstance(QString runtimeDirectory, Scheduler& scheduler, platform::Logger logger, QObject* parent = nullptr);
    ~SingleInstance() override;

    QString lockPath() const;
    QString socketPath() const;

    // Takes the lock and listens (primary), or finds another Ferrow (secondary).
    Role claim();
    // Stops listening (the socket file goes) and releases the lock.
    void release();

    // Secondary: sends the arguments to the primary, retrying for up to 5 s
    // while it starts or when it closes the connection unanswered; `done`
    // says whether they were delivered.
    void forward(const QStringList& arguments, std::function<void(bool delivered)> done);

    static QByteArray encodeFrame(const QStringList& arguments);

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void drop(QLocalSocket* socket, const char* reason);
    void tryForward(int attempt);

    QString directory_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QList<QPointer<QLocalSocket>> connections_;

    QByteArray pendingFrame_;
    std::function<void(bool)> forwardDone_;
    QLocalSocket* client_ = nullptr;
    ScheduledTask retry_;
};

}  // namespace ferrow::app
