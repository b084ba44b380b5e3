/*
 * Keeps one running process per runtime directory and hands it the arguments of later ones. claim
 * takes a lock file and, as primary, listens on a local socket beside it; a process told it is
 * secondary calls forward. That sends one frame, a four-byte little-endian length and then UTF-8
 * arguments each ended by a zero byte, and waits for a single answer byte. The primary collects
 * the frame across reads, checks it, answers and emits argumentsReceived.
 */
#include "app/core/shell/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QtEndian>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

namespace {

// Counted once from acceptance; partial data does not extend it.
constexpr auto idleLimit = std::chrono::seconds(5);
constexpr auto retryDelay = std::chrono::milliseconds(100);
// Fifty attempts have 49 pauses between them, so about 4.9 s of waiting plus the connection time.
constexpr int retryAttempts = 50;
// The partial frame is stored on the socket itself and so disappears with it.
const char* const bufferProperty = "ferrowFrame";

}  // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, Scheduler& scheduler, platform::Logger logger,
                               QObject* parent)
    : QObject(parent), directory_(std::move(runtimeDirectory)), scheduler_(scheduler), logger_(std::move(logger)) {}

SingleInstance::~SingleInstance() {
    retry_.cancel();
    release();
}

QString SingleInstance::lockPath() const { return directory_ + QStringLiteral("/Ferrow.lock"); }

QString SingleInstance::socketPath() const { return directory_ + QStringLiteral("/Ferrow.socket"); }

// The lock decides the role and comes before any touch of the socket, so a secondary never removes
// the primary's socket file. A failed mkpath shows up as a lock error.
SingleInstance::Role SingleInstance::claim() {
    QDir().mkpath(directory_);
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0);  // only a dead holder makes it stale
    if (!lock_->tryLock(0)) {
        const QLockFile::LockError error = lock_->error();
        lock_.reset();
        // Only this error means that another process holds the lock; others, such as missing
        // permission, give failed.
        if (error == QLockFile::LockFailedError) return Role::secondary;
        logger_.error("Cannot take %s (error %d)", qPrintable(lockPath()), static_cast<int>(error));
        return Role::failed;
    }
    // We hold the lock: a socket left behind belongs to a Ferrow that died.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    // Must be set before listen, which applies the access rights to the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(maximumConnections);
    if (!server_->listen(socketPath())) {
        logger_.error("Cannot listen on %s: %s", qPrintable(socketPath()), qPrintable(server_->errorString()));
        delete server_;
        server_ = nullptr;
        lock_->unlock();
        lock_.reset();
        return Role::failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Role::primary;
}

// The lock goes last: were it freed earlier, a new primary could create its socket and have it
// removed by our close. Calling this again does nothing.
void SingleInstance::release() {
    for (const QPointer<QLocalSocket>& socket : connections_) {
        if (socket) socket->abort();
    }
    connections_.clear();
    if (server_) {
        server_->close();  // removes the socket file
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}

// {"a", "bc"} gives a payload of 5 bytes and a frame of 9, beginning 05 00 00 00. Ending every
// argument with a zero, rather than separating them, keeps empty arguments and tells an empty list
// from one empty argument.
QByteArray SingleInstance::encodeFrame(const QStringList& arguments) {
    QByteArray payload;
    for (const QString& argument : arguments) {
        payload += argument.toUtf8();
        payload += '\0';
    }
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(payload.size()), frame.data());
    return frame + payload;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Sockets already destroyed leave null entries, which must not count towards the limit.
        connections_.removeIf([](const QPointer<QLocalSocket>& s) { return s.isNull(); });
        if (connections_.size() >= maximumConnections) {
            logger_.error("Dropped a forwarding connection: %d already open", maximumConnections);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connections_.append(socket);
        QPointer<QLocalSocket> guard(socket);
        auto idle = std::make_shared<ScheduledTask>(scheduler_.schedule(idleLimit, [this, guard] {
            if (!guard) return;
            // A primary busy past the limit meets it late: what arrived meanwhile still counts.
            guard->waitForReadyRead(0);
            // The wait above can run onReadyRead, which may have finished or dropped this socket,
            // hence the second look at guard and state.
            if (guard && guard->state() == QLocalSocket::ConnectedState) drop(guard, "idle for 5 s");
        }));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [idle] { idle->cancel(); });
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        onReadyRead(socket);
    }
}

void SingleInstance::drop(QLocalSocket* socket, const char* reason) {
    logger_.error("Dropped forwarded arguments: %s", reason);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::onReadyRead(QLocalSocket* socket) {
    QByteArray buffer = socket->property(bufferProperty).toByteArray();
    // Reads at most one byte beyond the largest frame, which bounds the memory and is still enough
    // to notice excess data.
    buffer += socket->read(4 + maximumFrame + 1 - buffer.size());
    if (buffer.size() < 4) {
        socket->setProperty(bufferProperty, buffer);
        return;
    }
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    // Checked as soon as the header is complete, without waiting for the body.
    if (length > maximumFrame) {
        drop(socket, "frame larger than 64 KiB");
        return;
    }
    if (buffer.size() < 4 + static_cast<qsizetype>(length)) {
        socket->setProperty(bufferProperty, buffer);
        return;
    }
    // A connection carries exactly one frame.
    if (buffer.size() > 4 + static_cast<qsizetype>(length) || socket->bytesAvailable() > 0) {
        drop(socket, "bytes after the frame");
        return;
    }
    const QByteArray payload = buffer.mid(4);
    // Stateless makes a character cut off at the end an error. Decoding happens on conversion to
    // QString, so hasError is asked only afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        drop(socket, "not UTF-8");
        return;
    }
    QStringList arguments = text.split(QChar(u'\0'));
    // The final zero leaves an empty last piece: "a\0\0" splits into "a", "", "" and becomes "a",
    // "". An empty payload becomes an empty list.
    if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();
    socket->setProperty(bufferProperty, QByteArray());
    socket->write("\x01", 1);  // delivered
    // Unlike abort, this lets the answer byte go out before closing.
    socket->disconnectFromServer();
    emit argumentsReceived(arguments);
}

// The frame is kept for the retries. done may run before this returns, when the frame is too long.
void SingleInstance::forward(const QStringList& arguments, std::function<void(bool)> done) {
    pendingFrame_ = encodeFrame(arguments);
    forwardDone_ = std::move(done);
    tryForward(1);
}

void SingleInstance::tryForward(int attempt) {
    if (pendingFrame_.size() > 4 + maximumFrame) {
        logger_.error("Arguments too long to forward");
        auto done = std::move(forwardDone_);
        if (done) done(false);
        return;
    }
    auto* socket = new QLocalSocket(this);
    client_ = socket;
    // client_ names the current attempt, so late signals of an earlier socket are ignored. Signals
    // are cut before abort, which would otherwise report a failure, and the callback is moved out
    // first so that it runs once.
    auto finish = [this, socket](bool delivered) {
        if (client_ != socket) return;
        client_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        auto done = std::move(forwardDone_);
        forwardDone_ = nullptr;
        if (done) done(delivered);
    };
    connect(socket, &QLocalSocket::connected, this, [socket, this] { socket->write(pendingFrame_); });
    // Having written the frame is not enough; only the answer byte counts as delivery.
    connect(socket, &QLocalSocket::readyRead, this, [socket, finish] {
        if (socket->read(1) == "\x01") finish(true);
    });
    // Not reached, or closed without the answer (a primary that dropped the
    // connection or ended): another attempt, up to the last.
    auto failed = [this, socket, attempt, finish] {
        if (client_ != socket) return;
        if (attempt >= retryAttempts) {
            logger_.error("Could not reach the running Ferrow: %s", qPrintable(socket->errorString()));
            finish(false);
            return;
        }
        // Clearing client_ first means that an error and a disconnect of the same socket start one
        // retry, not two.
        client_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        retry_ = scheduler_.schedule(retryDelay, [this, attempt] { tryForward(attempt + 1); });
    };
    // An error on a socket still connected is left to the disconnected signal.
    connect(socket, &QLocalSocket::errorOccurred, this, [socket, failed](QLocalSocket::LocalSocketError) {
        if (socket->state() != QLocalSocket::ConnectedState) failed();
    });
    connect(socket, &QLocalSocket::disconnected, this, failed);
    // Comes after the connects, because a failure may be signalled before this call returns.
    socket->connectToServer(socketPath());
}

}  // namespace ferrow::app
