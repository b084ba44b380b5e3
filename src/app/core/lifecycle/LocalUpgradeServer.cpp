/*
 * Waits on a local socket for one command line that carries a random token, then answers it and
 * schedules the application's quit. start() makes the folder, the token and its file before it
 * listens, so whoever can connect finds the token already there. An accepted connection passes
 * from acceptConnections() to readFrom() and leaves through judge(), drop() or stop(); its entry
 * in connections_ marks it as still undecided. stop() undoes start() and can be called in any
 * state, but it leaves a scheduled quit running.
 */
#include "app/core/lifecycle/LocalUpgradeServer.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/foundation/Scheduler.h"

namespace ferrow::app {

namespace {

// 16 bytes give 32 hex characters, so "UPGRADE ", token and newline take 8 + 32 + 1 = 41 bytes,
// within maxCommandBytes. It has to stay a multiple of 4, as freshToken() fills whole 32-bit
// words.
constexpr int tokenBytes = 16;
const QByteArray commandWord = QByteArrayLiteral("UPGRADE");

// Same length and same bytes, in time that does not depend on where they differ.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    // This also keeps b[i] in range below. The token's length is a constant 32, so returning early
    // tells nothing about its content.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // OR keeps any difference once seen: 'a' ^ 'b' is 3, and no later equal byte clears it.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

QByteArray freshToken() {
    quint32 words[tokenBytes / 4];
    // system() draws on the operating system's random source rather than a seeded sequence.
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), tokenBytes).toHex();
}

// write() may take fewer bytes than asked or be interrupted by a signal, hence the loop. After
// false a part may be written; writeTokenFile() then throws its temporary file away.
bool writeAllTo(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The uid of the process at the other end; none when the kernel does not say.
std::optional<uid_t> peerUid(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    // The kernel supplies this uid, so it does not depend on anything the peer sends.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

}  // namespace

LocalUpgradeServer::LocalUpgradeServer(Options options, Scheduler& scheduler, platform::Logger logger, QObject* parent)
    : UpgradeServer(parent), options_(std::move(options)), scheduler_(scheduler), logger_(std::move(logger)) {}

LocalUpgradeServer::~LocalUpgradeServer() {
    stop();
    // stop() leaves quits_ alone, and their callbacks capture this, so they must be cancelled
    // before the object goes.
    for (auto& quit : quits_) quit.cancel();
}

QString LocalUpgradeServer::socketPath() const { return options_.runtimeDirectory + QStringLiteral("/ferrow/upgrade.sock"); }

QString LocalUpgradeServer::tokenFilePath() const {
    return options_.runtimeDirectory + QStringLiteral("/ferrow/upgrade.token");
}

bool LocalUpgradeServer::isListening() const { return server_ && server_->isListening(); }

void LocalUpgradeServer::start() {
    // Starting again is a restart: waiting connections are closed and the old token stops working.
    stop();
    if (!preparePrivateFolder()) return;
    token_ = freshToken();
    if (!writeTokenFile()) {
        // Without the token nobody could be answered: nothing to listen for.
        token_.clear();
        return;
    }
    // One Ferrow per runtime folder: a socket left here is a dead one's.
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>();
    server->setMaxPendingConnections(maxOpenConnections);
    if (!server->listen(path)) {
        logger_.error("Failed to listen: %s", qPrintable(server->errorString()));
        // The token file is on disk by now. Clearing token_ afterwards tells a later stop() that
        // there is nothing left to remove.
        removeFiles();
        token_.clear();
        return;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(server.get(), &QLocalServer::newConnection, this, &LocalUpgradeServer::acceptConnections);
    server_ = std::move(server);
    logger_.info("Listening on %s", qPrintable(path));
}

void LocalUpgradeServer::stop() {
    // The sockets are children of the server, so they are dealt with before server_.reset() would
    // delete them and leave dangling keys in the map.
    for (auto& [socket, connection] : connections_) {
        connection.deadline.cancel();
        // abort() can emit disconnected, which would lead through readFrom() to drop() and erase
        // the entry this loop stands on.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    connections_.clear();
    if (server_) {
        server_->disconnect(this);
        server_->close();
        server_.reset();
    }
    // A non-empty token_ means that this object wrote the files; without it, files at these paths
    // are left alone.
    if (!token_.isEmpty()) removeFiles();
    token_.clear();
}

void LocalUpgradeServer::acceptConnections() {
    // One pass takes all waiting connections, since several may have queued up by the time the
    // signal is handled.
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        const std::optional<uid_t> uid = peerUid(*socket);
        // With an own uid of 1000, uids 0 and 1000 pass, while 1001 and an unknown uid are
        // refused.
        const bool allowed = uid && (*uid == 0 || *uid == ::geteuid());
        // A fifth connection while four are waiting is closed too, but without a log line.
        if (!allowed || connections_.size() >= static_cast<size_t>(maxOpenConnections)) {
            if (!allowed) logger_.error("Rejected a connection of uid %d", uid ? static_cast<int>(*uid) : -1);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The guard turns null when the socket is deleted, so a late deadline finds nothing to
        // drop.
        QPointer<QLocalSocket> guard(socket);
        // The entry has to exist before any read, because readFrom() ignores sockets that are not
        // in the map.
        Connection& connection = connections_[socket];
        connection.deadline = scheduler_.schedule(readDeadline, [this, guard] {
            if (guard) drop(guard);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket, false); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { readFrom(socket, true); });
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0) readFrom(socket, false);
    }
}

void LocalUpgradeServer::readFrom(QLocalSocket* socket, bool peerClosed) {
    auto found = connections_.find(socket);
    // Already judged or dropped: both erase the entry, so a second signal for the same socket ends
    // here.
    if (found == connections_.end()) return;
    QByteArray& received = found->second.received;
    // At most 64 bytes are taken; whatever follows them is not read, and the command is judged by
    // what fits.
    const qsizetype room = maxCommandBytes - received.size();
    if (room > 0) received += socket->read(room);
    // Only the first read counts, as the installer sends its line at once.
    if (!received.isEmpty()) {
        // Tested before the closed state, so a peer that sends its line and hangs up at once is
        // still heard.
        judge(socket);
    } else if (peerClosed || socket->state() != QLocalSocket::ConnectedState) {
        drop(socket);
    }
}

// The socket must be in connections_, as the lookup is not checked. The bytes are copied out first
// because erasing the entry destroys them.
void LocalUpgradeServer::judge(QLocalSocket* socket) {
    auto found = connections_.find(socket);
    const QByteArray received = found->second.received;
    found->second.deadline.cancel();
    connections_.erase(found);
    socket->disconnect(this);

    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder; hasError() means nothing before it. The
    // text itself is not needed.
    [[maybe_unused]] const QString decoded = decoder(received);
    // Bytes that are not UTF-8 become an empty command and are refused. "UPGRADE abc\n" is trimmed
    // and splits into the word "UPGRADE" and the secret "abc".
    const QByteArray command = decoder.hasError() ? QByteArray() : received.trimmed();
    const qsizetype space = command.indexOf(' ');
    const QByteArray word = space < 0 ? command : command.left(space);
    const QByteArray given = space < 0 ? QByteArray() : command.mid(space + 1);
    // "UPGRADE" alone gives an empty secret, which would equal an empty token_, hence the test in
    // the middle.
    if (word == commandWord && !token_.isEmpty() && sameSecret(given, token_)) {
        logger_.info("Received UPGRADE command from preinstall script");
        upgrading_ = true;
        socket->write("OK\n");
        // disconnectFromServer() first lets the pending reply go out, so deletion waits for the
        // signal. If the socket is unconnected already, the check below deletes it; a second
        // deleteLater() does no harm.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromServer();
        if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
        // Kept in quits_ so that the destructor can cancel it; stop() does not.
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

// Ends a connection that has sent nothing, either at its deadline or because the peer closed it.
void LocalUpgradeServer::drop(QLocalSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    found->second.deadline.cancel();
    connections_.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool LocalUpgradeServer::preparePrivateFolder() {
    if (options_.runtimeDirectory.isEmpty()) {
        logger_.error("Failed to write the token file: no runtime folder");
        return false;
    }
    const QByteArray folder = QFile::encodeName(options_.runtimeDirectory + QStringLiteral("/ferrow"));
    // A folder left from an earlier run is fine; the checks below decide whether it can be used.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        logger_.error("Failed to write the token file: cannot create %s: %s", folder.constData(), std::strerror(errno));
        return false;
    }
    struct stat info {};
    // lstat() does not follow links, so a symbolic link in the folder's place is refused even when
    // it leads to a folder of this user.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        logger_.error("Failed to write the token file: %s is not a folder of this user", folder.constData());
        return false;
    }
    // An existing folder may have another mode: 0755 is narrowed to 0700. The mask 07777 also
    // brings in the set-id and sticky bits.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.constData(), 0700) != 0) {
        logger_.error("Failed to write the token file: %s", std::strerror(errno));
        return false;
    }
    return true;
}

bool LocalUpgradeServer::writeTokenFile() {
    const QByteArray path = QFile::encodeName(tokenFilePath());
    // The temporary file sits in the same folder because rename() replaces a file atomically only
    // within one file system. mkostemp() writes the real name over the X's, so the array cannot be
    // const.
    QByteArray temporary = QFile::encodeName(QFileInfo(tokenFilePath()).path()) + "/.upgrade.token.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        logger_.error("Failed to write the token file: %s", std::strerror(errno));
        return false;
    }
    // The chain stops at the first failure, whose errno is saved before close() can overwrite it.
    // fsync() comes before the rename, so the final name is not given to content still unwritten.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAllTo(fd, token_ + '\n') && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        // If the write succeeded, the rename failed and errno is its own; otherwise the saved
        // value tells the cause.
        logger_.error("Failed to write the token file: %s", std::strerror(written ? errno : savedErrno));
        ::unlink(temporary.constData());
        return false;
    }
    logger_.info("Token file written: %s", path.constData());
    return true;
}

// Results are ignored, since a file may be gone already, and rmdir() simply fails on a folder that
// is not empty.
void LocalUpgradeServer::removeFiles() {
    ::unlink(QFile::encodeName(socketPath()).constData());
    ::unlink(QFile::encodeName(tokenFilePath()).constData());
    // The folder goes too once nothing else is in it.
    ::rmdir(QFile::encodeName(QFileInfo(tokenFilePath()).path()).constData());
}

}  // namespace ferrow::app
