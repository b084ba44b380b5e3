/*
 * Listens on a loopback port for one command and asks the application to quit when the command
 * carries the current token. Starting picks a port and a token and publishes both in a file;
 * stopping closes the connections and removes that file. An accepted socket stays in the
 * connection map until its first bytes are judged, its peer leaves or its deadline passes. Leaving
 * the map comes first in each case, so later signals for that socket find no entry and do nothing.
 */
#include "app/core/LoopbackUpgradeServer.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/Scheduler.h"

namespace ferrow::app {

namespace {

// 16 bytes make 32 hex digits, so a full command line takes 7 + 1 + 32 + 1 = 41 bytes and fits in
// maxCommandBytes.
constexpr int tokenBytes = 16;
const QByteArray commandWord = QByteArrayLiteral("UPGRADE");

// Same length and same bytes, in time that does not depend on where they differ.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Differences are gathered instead of returned at once, which keeps the loop running over
        // all bytes.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

QByteArray freshToken() {
    quint32 words[tokenBytes / 4];
    // The system generator is used, not a seeded one, because the token must not be predictable.
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), tokenBytes).toHex();
}

bool writeAllTo(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A signal may interrupt the write before any byte went out: try again. A short write only
        // moves done forward.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

LoopbackUpgradeServer::LoopbackUpgradeServer(Options options, Scheduler& scheduler, platform::Logger logger,
                                             QObject* parent)
    : UpgradeServer(parent), options_(std::move(options)), scheduler_(scheduler), logger_(std::move(logger)) {}

LoopbackUpgradeServer::~LoopbackUpgradeServer() {
    stop();
    // The scheduled quits capture this, so they must not outlive it. stop() leaves them alone: a
    // quit already promised still happens after the listener closes.
    for (auto& quit : quits_) quit.cancel();
}

QString LoopbackUpgradeServer::portFilePath() const {
    return options_.runtimeDirectory + QStringLiteral("/ferrow/upgrade.port");
}

std::optional<quint16> LoopbackUpgradeServer::port() const {
    if (!server_ || !server_->isListening()) return std::nullopt;
    return server_->serverPort();
}

void LoopbackUpgradeServer::start() {
    // A second start begins afresh, with a new port and a new token.
    stop();
    auto server = std::make_unique<QTcpServer>();
    server->setMaxPendingConnections(maxOpenConnections);
    // Port 0 lets the system choose a free port, which is read back below.
    if (!server->listen(QHostAddress::LocalHost, 0)) {
        logger_.error("Failed to listen: %s", qPrintable(server->errorString()));
        return;
    }
    connect(server.get(), &QTcpServer::newConnection, this, &LoopbackUpgradeServer::acceptConnections);
    server_ = std::move(server);
    // Must be set before writePortFile(), which writes it out.
    token_ = freshToken();
    const quint16 listening = server_->serverPort();
    if (!writePortFile(listening)) {
        // Without the file nobody can learn the token: nothing to listen for.
        stop();
        return;
    }
    logger_.info("Listening on 127.0.0.1:%hu", listening);
}

void LoopbackUpgradeServer::stop() {
    for (auto& [socket, connection] : connections_) {
        connection.deadline.cancel();
        // Disconnect before abort(): abort emits disconnected, and readFrom() would then erase
        // from the map while this loop walks it. The sockets are children of the server and are
        // deleted with it.
        socket->disconnect(this);
        socket->abort();
    }
    connections_.clear();
    if (server_) {
        server_->disconnect(this);
        server_->close();
        server_.reset();
        removePortFile();
    }
    // With no token, judge() accepts no command.
    token_.clear();
}

void LoopbackUpgradeServer::acceptConnections() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        // With four connections open, a fifth is closed at once.
        if (connections_.size() >= static_cast<size_t>(maxOpenConnections) ||
            socket->peerAddress() != QHostAddress(QHostAddress::LocalHost)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The deadline may fire after the socket is gone; the guard is null by then.
        QPointer<QTcpSocket> guard(socket);
        Connection& connection = connections_[socket];
        connection.deadline = scheduler_.schedule(readDeadline, [this, guard] {
            if (guard) drop(guard);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket, false); });
        // A peer may send its line and close at once, so what is left to read is still judged on
        // disconnect.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { readFrom(socket, true); });
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0) readFrom(socket, false);
    }
}

void LoopbackUpgradeServer::readFrom(QTcpSocket* socket, bool peerClosed) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    QByteArray& received = found->second.received;
    // At most 64 bytes are taken from one connection; the rest of a longer line is not read.
    const qsizetype room = maxCommandBytes - received.size();
    if (room > 0) received += socket->read(room);
    // Only the first read counts, as the installer sends its line at once.
    if (!received.isEmpty()) {
        judge(socket);
    } else if (peerClosed || socket->state() != QAbstractSocket::ConnectedState) {
        drop(socket);
    }
}

// The socket must still be in the map: the entry is used without a check. Whatever the verdict, it
// is removed here.
void LoopbackUpgradeServer::judge(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    // A copy, since erasing the entry destroys the original.
    const QByteArray received = found->second.received;
    found->second.deadline.cancel();
    connections_.erase(found);
    socket->disconnect(this);

    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens only on this conversion to QString, so it must come before hasError().
    // Invalid UTF-8 leaves an empty command, which is refused.
    [[maybe_unused]] const QString decoded = decoder(received);
    const QByteArray command = decoder.hasError() ? QByteArray() : received.trimmed();
    // "UPGRADE ab12\n" is trimmed and split into "UPGRADE" and "ab12". Without a space the token
    // reads as empty and cannot match.
    const qsizetype space = command.indexOf(' ');
    const QByteArray word = space < 0 ? command : command.left(space);
    const QByteArray given = space < 0 ? QByteArray() : command.mid(space + 1);
    if (word == commandWord && !token_.isEmpty() && sameSecret(given, token_)) {
        logger_.info("Received UPGRADE command from preinstall script");
        upgrading_ = true;
        socket->write("OK\n");
        // The socket closes once "OK\n" has been written and is then deleted. If it was already
        // unconnected, disconnected will not come again, so it is deleted directly below.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
        // Quitting later leaves the event loop time to send the reply. The task is kept so that
        // the destructor can cancel it.
        quits_.push_back(scheduler_.schedule(quitDelay, [this] {
            if (options_.quit) options_.quit();
        }));
        return;
    }
    // The token is never logged: only the word in front of it.
    logger_.error("Unknown command: '%s'", word.constData());
    socket->abort();
    socket->deleteLater();
}

void LoopbackUpgradeServer::drop(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    found->second.deadline.cancel();
    connections_.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool LoopbackUpgradeServer::writePortFile(quint16 port) {
    if (options_.runtimeDirectory.isEmpty()) {
        logger_.error("Failed to write port file: no runtime folder");
        return false;
    }
    const QByteArray folder = QFile::encodeName(options_.runtimeDirectory + QStringLiteral("/ferrow"));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        logger_.error("Failed to write port file: cannot create %s: %s", folder.constData(), std::strerror(errno));
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
    // test.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        logger_.error("Failed to write port file: %s is not a folder of this user", folder.constData());
        return false;
    }
    // An existing folder may have other permissions, and mkdir's mode is cut by the umask.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.constData(), 0700) != 0) {
        logger_.error("Failed to write port file: %s", std::strerror(errno));
        return false;
    }
    const QByteArray path = QFile::encodeName(portFilePath());
    // In the same folder as the target, because rename() replaces a file atomically only within
    // one file system. mkostemp puts the real name in place of the X's.
    QByteArray temporary = folder + "/.upgrade.port.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        logger_.error("Failed to write port file: %s", std::strerror(errno));
        return false;
    }
    const QByteArray content = QByteArray::number(port) + ' ' + token_ + '\n';
    // Permissions are set before the token is written, and the data is synced before the rename
    // makes it visible under the final name.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAllTo(fd, content) && ::fsync(fd) == 0;
    // close() may change errno, so the cause of a failed write is saved first.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        logger_.error("Failed to write port file: %s", std::strerror(written ? errno : savedErrno));
        ::unlink(temporary.constData());
        return false;
    }
    logger_.info("Port file written: %s", path.constData());
    return true;
}

void LoopbackUpgradeServer::removePortFile() {
    const QString path = portFilePath();
    ::unlink(QFile::encodeName(path).constData());
    // The folder goes too once nothing else is in it.
    ::rmdir(QFile::encodeName(QFileInfo(path).path()).constData());
}

}  // namespace ferrow::app
