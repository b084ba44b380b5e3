/*
 * Accepts connections on a Unix socket, reads length-prefixed JSON requests and hands them to a
 * handler on a separate queue. Core owns the acceptor, the limits and the set of connections; a
 * Connection reads one frame at a time, checks the peer again and queues the handler with a Reply.
 * A Reply may be answered from another thread: the answer is encoded there and posted back to the
 * io thread, which does the reading and writing. start() opens the socket and starts that thread;
 * stop() closes everything and joins it.
 */
#include "platform/RpcServer.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "platform/LogRateLimiter.h"
#include "platform/OutOfDescriptors.h"
#include "platform/RpcError.h"
#include "platform/RpcFrame.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using Stream = asio::local::stream_protocol;
using Clock = std::chrono::steady_clock;

namespace {

class Connection;

// The first read of a frame's payload; later reads at most double what is held.
constexpr size_t firstBodyChunk = 4096;

}  // namespace

// Shared state of the server. Pending accepts hold a shared_ptr to it, replies only a weak_ptr, so
// a Reply kept by a handler does not keep the server alive.
struct RpcServer::Core : std::enable_shared_from_this<RpcServer::Core> {
    Core(Options options, SerialQueue& queue, Handler handler, Logger logger)
        : options(std::move(options)),
          queue(queue),
          handler(std::move(handler)),
          logger(std::move(logger)),
          logLimiter(this->options.logInterval) {
        // Reads this->options, as the parameter of the same name has been moved from. A limit of 0
        // would be reached with nothing open: every connection would be refused, or every read
        // paused for good.
        this->options.maxConnections = std::max<size_t>(1, this->options.maxConnections);
        this->options.maxPendingRequests = std::max<size_t>(1, this->options.maxPendingRequests);
    }

    void accept();
    void admit(Stream::socket socket, const RpcPeerCheck::Result& verdict);
    void report(RpcServer::ConnectionEvent::Kind kind, const RpcPeerCheck::Peer& peer,
                const std::filesystem::path& executable) const;
    void remove(const std::shared_ptr<Connection>& connection);
    // Error lines a peer can provoke go through the rate limit.
    void logError(const std::string& text);

    asio::io_context io;
    Options options;
    SerialQueue& queue;
    Handler handler;
    Logger logger;
    LogRateLimiter logLimiter;
    std::optional<Stream::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
    std::thread thread;

    std::mutex mutex;  // guards running and connections
    bool running = false;
    std::set<std::shared_ptr<Connection>> connections;
    std::atomic<uint64_t> nextConnectionId{1};

    // Counted on the io thread and read by statistics() from others, hence atomic.
    std::atomic<size_t> bufferedBytes{0};
    std::atomic<uint64_t> acceptFailures{0};
    std::atomic<uint64_t> refusedAtCapacity{0};
    std::atomic<uint64_t> closedForRoom{0};
    std::atomic<uint64_t> timedOut{0};
    std::atomic<uint64_t> readPauses{0};
};

// What all copies of a Reply share. The weak pointers let it outlive server and connection, in
// which case the answer is dropped.
struct RpcServer::Reply::State {
    std::weak_ptr<Core> core;
    std::weak_ptr<Connection> connection;
    nlohmann::json id;
    uint64_t connectionId = 0;
    uid_t peerUid = 0;
    std::atomic<bool> answered{false};

    void deliver(nlohmann::json frame);
    // Runs when the last copy goes. A request nobody answered gets an error here, which also lets
    // the connection count it as no longer pending.
    ~State() {
        if (!answered.exchange(true)) {
            nlohmann::json frame = {{"id", id}, {"error", "no reply was produced"}};
            deliver(std::move(frame));
        }
    }
};

namespace {

// One peer's connection. Everything runs on the server's io thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(RpcServer::Core& core, Stream::socket socket, RpcPeerCheck::Peer peer, std::filesystem::path executable)
        : core_(core),
          socket_(std::move(socket)),
          timer_(core.io),
          peer_(peer),
          executable_(std::move(executable)),
          id_(core.nextConnectionId++) {}

    void start() {
        lastActivity_ = Clock::now();
        arm();
        readMore();
    }

    // Nothing pending, nothing half received, nothing to send.
    bool idle() const { return pending_ == 0 && !inFrame() && outbox_.empty(); }
    Clock::time_point lastActivity() const { return lastActivity_; }
    pid_t pid() const { return peer_.pid; }

    // Only the front of outbox_ is being written. A queue that was empty starts a write here;
    // otherwise wrote() takes the next one, so two writes never overlap on the socket.
    void queueFrame(std::string frame) {
        if (closed_) return;
        outbox_.push_back(std::move(frame));
        if (outbox_.size() == 1) {
            lastWrite_ = Clock::now();
            writeNext();
            arm();
        }
    }

    // byPeer: the peer hung up or its socket failed; otherwise the server ends it.
    void close(bool byPeer = false) {
        // Several paths can end a connection; the first one does the work, and the event is
        // reported once.
        if (closed_) return;
        closed_ = true;
        releaseBody();
        outbox_.clear();
        boost::system::error_code ignored;
        timer_.cancel();
        socket_.shutdown(Stream::socket::shutdown_both, ignored);
        socket_.close(ignored);
        core_.remove(shared_from_this());
        using Kind = RpcServer::ConnectionEvent::Kind;
        core_.report(byPeer ? Kind::closedByPeer : Kind::closedByServer, peer_, executable_);
    }

private:
    bool inFrame() const { return inBody_ || headerHave_ > 0; }

    void fail(const std::string& what, size_t size = 0) {
        core_.logError("Rpc connection from pid " + std::to_string(peer_.pid) + " closed: " + what +
                       (size ? " (" + std::to_string(size) + " bytes)" : ""));
        close();
    }

    // Reads into what the current frame still lacks: the rest of its header,
    // or its payload through a buffer that grows with what has arrived.
    void readMore() {
        if (closed_ || reading_ || paused_) return;
        // pending_ grows only in dispatch(), at the end of a frame, so a pause falls between
        // frames and never leaves one half read.
        if (pending_ >= core_.options.maxPendingRequests) {
            paused_ = true;  // resumes as replies go out
            ++core_.readPauses;
            return;
        }
        asio::mutable_buffer target;
        if (!inBody_) {
            target = asio::buffer(header_.data() + headerHave_, header_.size() - headerHave_);
        } else {
            // Grows only when the bytes held fill the buffer, so an announced length alone costs
            // one first chunk at most. For a 20000-byte payload the sizes are 4096, 8192, 16384
            // and 20000.
            if (bodyHave_ == body_.size()) {
                const size_t before = body_.capacity();
                body_.resize(std::min<size_t>(expected_, bodyHave_ + std::max(firstBodyChunk, bodyHave_)));
                // Counts capacity, not size, as releaseBody() subtracts capacity; the two must
                // agree or bufferedBytes drifts.
                core_.bufferedBytes += body_.capacity() - before;
            }
            // The target ends where the header or payload ends, so bytes of the next frame stay in
            // the socket until this one is dispatched.
            target = asio::buffer(body_.data() + bodyHave_, body_.size() - bodyHave_);
        }
        reading_ = true;
        // The captured self keeps the connection alive until the read completes, even after
        // close() has taken it out of the server's set.
        socket_.async_read_some(target, [self = shared_from_this()](const boost::system::error_code& error,
                                                                     size_t transferred) {
            self->reading_ = false;
            if (self->closed_) return;
            if (error) return self->readFailed(error);
            self->received(transferred);
        });
    }

    void readFailed(const boost::system::error_code& error) {
        // End of stream is a normal goodbye between frames but a truncated frame inside one; any
        // other error counts as the peer's.
        if (error != asio::error::eof) return close(true);
        if (inBody_) return fail("truncated frame", expected_);
        if (headerHave_ > 0) return fail("truncated frame header");
        close(true);
    }

    void received(size_t transferred) {
        const auto now = Clock::now();
        if (!inBody_) {
            // The frame's time runs from its first byte and is not extended by later ones, so
            // sending slowly does not gain time.
            if (headerHave_ == 0) frameStarted_ = now;
            headerHave_ += transferred;
            if (headerHave_ == header_.size()) {
                uint32_t size = RpcFrame::decodeLength(header_.data());
                if (size > RpcFrame::maxPayloadSize) return fail("frame exceeds the size limit", size);
                if (size == 0) return fail("empty frame");
                inBody_ = true;
                expected_ = size;
                bodyHave_ = 0;
            }
        } else {
            bodyHave_ += transferred;
            if (bodyHave_ == expected_) {
                lastActivity_ = now;
                // dispatch() parses out of body_, so the buffer is released only after it. On
                // failure it has already closed the connection, and releasing twice subtracts
                // nothing the second time.
                bool dispatched = dispatch();
                releaseBody();
                inBody_ = false;
                headerHave_ = 0;
                if (!dispatched) return;
            }
        }
        arm();
        readMore();
    }

    void releaseBody() {
        core_.bufferedBytes -= body_.capacity();
        std::vector<char>().swap(body_);
        bodyHave_ = 0;
    }

    bool dispatch() {
        // Code the peer loads after connecting may not use the connection.
        if (auto reason = core_.options.peerCheck.recheck(peer_, executable_)) {
            fail("the peer check no longer passes: " + *reason);
            return false;
        }
        auto request = RpcFrame::parseObject(body_.data(), bodyHave_);
        if (!request) {
            fail("malformed JSON frame", bodyHave_);
            return false;
        }
        auto id = request->find("id");
        auto method = request->find("method");
        auto args = request->find("args");
        // find() returns end() for a missing key, so each is tested before use. Missing or null
        // args are accepted and become an empty object; an array or a number ends the connection.
        if (id == request->end() || !(id->is_number_integer() || id->is_string()) || method == request->end() ||
            !method->is_string() || (args != request->end() && !args->is_object() && !args->is_null())) {
            fail("request without id, method or object args");
            return false;
        }
        // The State exists before the task is queued, so a task destroyed without running still
        // produces an error reply.
        auto state = std::make_shared<RpcServer::Reply::State>();
        state->core = core_.weak_from_this();
        state->connection = weak_from_this();
        state->id = *id;
        state->connectionId = id_;
        state->peerUid = peer_.uid;
        RpcServer::Reply reply(std::move(state));
        nlohmann::json arguments =
            (args == request->end() || args->is_null()) ? nlohmann::json::object() : std::move(*args);
        ++pending_;
        auto handler = core_.handler;
        core_.queue.async([handler, name = method->get<std::string>(), arguments = std::move(arguments), reply] {
            try {
                handler(name, arguments, reply);
            } catch (const std::exception& error) {
                reply.fail(error.what());
            }
        });
        return true;
    }

    void writeNext() {
        // The buffer refers to the string at the front, which must stay in place until the write
        // ends. push_back() on a deque leaves references to its elements valid, so replies can be
        // added meanwhile.
        asio::async_write(socket_, asio::buffer(outbox_.front()),
                          [self = shared_from_this()](const boost::system::error_code& error, size_t) {
                              if (self->closed_) return;
                              if (error) return self->close(true);  // the client went away; its replies are dropped
                              self->wrote();
                          });
    }

    // One reply went out: one request less pending.
    void wrote() {
        const auto now = Clock::now();
        lastWrite_ = now;
        lastActivity_ = now;
        outbox_.pop_front();
        if (pending_ > 0) --pending_;
        if (!outbox_.empty()) writeNext();
        // A pause leaves no read in flight, so reading has to be started again here. With a limit
        // of 4, a pause at 4 pending ends when this reply brings the count to 3.
        if (paused_ && pending_ < core_.options.maxPendingRequests) {
            paused_ = false;
            readMore();
        }
        arm();
    }

    // Keeps the timer on the nearest deadline: the frame being received, the
    // reply being sent, or the idle limit.
    void arm() {
        if (closed_) return;
        // The earliest deadline that applies wins: with a frameTimeout of 10 s, a frame begun at 5
        // s and a last write at 2 s give 15 s and 12 s, so 12 s is armed. While only a handler is
        // at work there is no deadline.
        std::optional<Clock::time_point> deadline;
        auto consider = [&](Clock::time_point at) {
            if (!deadline || at < *deadline) deadline = at;
        };
        if (inFrame()) consider(frameStarted_ + core_.options.frameTimeout);
        if (!outbox_.empty()) consider(lastWrite_ + core_.options.frameTimeout);
        if (idle()) consider(lastActivity_ + core_.options.idleTimeout);
        // An unchanged deadline keeps its wait; setting a new expiry below cancels the old wait,
        // which then returns with an error.
        if (deadline == armed_) return;
        armed_ = deadline;
        if (!deadline) {
            timer_.cancel();
            return;
        }
        timer_.expires_at(*deadline);
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
            if (error || self->closed_) return;
            self->expired();
        });
    }

    void expired() {
        const auto now = Clock::now();
        if (armed_ && *armed_ > now) return;  // moved later; that wait is pending
        // Cleared so that the arm() below sets the timer even if the deadline comes out the same.
        armed_.reset();
        const auto& options = core_.options;
        if (inFrame() && now - frameStarted_ >= options.frameTimeout) {
            ++core_.timedOut;
            return fail(inBody_ ? "frame not received in time" : "frame header not received in time",
                        inBody_ ? bodyHave_ : headerHave_);
        }
        if (!outbox_.empty() && now - lastWrite_ >= options.frameTimeout) {
            ++core_.timedOut;
            return fail("replies not read in time");
        }
        if (idle() && now - lastActivity_ >= options.idleTimeout) {
            ++core_.timedOut;
            core_.logger.debug("Rpc connection from pid %d closed after being idle", static_cast<int>(peer_.pid));
            return close();
        }
        arm();
    }

    RpcServer::Core& core_;
    Stream::socket socket_;
    asio::steady_timer timer_;
    RpcPeerCheck::Peer peer_;
    std::filesystem::path executable_;
    uint64_t id_;
    std::array<unsigned char, RpcFrame::headerSize> header_{};
    size_t headerHave_ = 0;
    bool inBody_ = false;
    uint32_t expected_ = 0;
    std::vector<char> body_;
    size_t bodyHave_ = 0;
    size_t pending_ = 0;  // requests whose reply has not been written yet
    bool reading_ = false;
    bool paused_ = false;
    std::deque<std::string> outbox_;
    Clock::time_point frameStarted_;
    Clock::time_point lastActivity_;
    Clock::time_point lastWrite_;
    std::optional<Clock::time_point> armed_;
    bool closed_ = false;
};

}  // namespace

// May run on any thread. Encoding happens before the lock, so a large reply does not hold up the
// others.
void RpcServer::Reply::State::deliver(nlohmann::json frame) {
    auto server = core.lock();
    if (!server) return;
    std::string bytes;
    try {
        bytes = RpcFrame::encode(frame);
    } catch (const RpcError& error) {
        server->logError(std::string("Rpc reply dropped: ") + error.what());
        bytes = RpcFrame::encode({{"id", id}, {"error", "reply exceeds the size limit"}});
    }
    // Held across the post: stop() clears running under the same mutex before posting its own
    // work, so a reply is either queued ahead of the closing or not posted at all.
    std::lock_guard lock(server->mutex);
    if (!server->running) return;
    auto target = connection.lock();
    if (!target) return;  // the client went away
    asio::post(server->io, [target, bytes = std::move(bytes)]() mutable { target->queueFrame(std::move(bytes)); });
}

void RpcServer::Reply::send(nlohmann::json reply) const {
    // The exchange lets one answer win, even when two threads answer at once; later ones are
    // ignored.
    if (state_->answered.exchange(true)) return;
    state_->deliver({{"id", state_->id}, {"reply", std::move(reply)}});
}

void RpcServer::Reply::fail(std::string message) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver({{"id", state_->id}, {"error", std::move(message)}});
}

bool RpcServer::Reply::isAnswered() const { return state_->answered.load(); }

uint64_t RpcServer::Reply::connectionId() const { return state_->connectionId; }

uid_t RpcServer::Reply::peerUid() const { return state_->peerUid; }

void RpcServer::Core::logError(const std::string& text) {
    if (auto line = logLimiter.admit(text)) logger.write(LogLevel::error, std::move(*line));
}

// Keeps one accept outstanding and starts the next after handling the last, except while waiting
// for descriptors or once the acceptor is closed.
void RpcServer::Core::accept() {
    acceptor->async_accept([self = shared_from_this()](const boost::system::error_code& error, Stream::socket socket) {
        if (!self->acceptor || !self->acceptor->is_open() || error == asio::error::operation_aborted) return;
        if (error) {
            ++self->acceptFailures;
            if (isOutOfDescriptors(error)) {
                self->logError("Rpc accept failed: out of descriptors");
                // Accepting again at once would only fail again: wait for descriptors to come free.
                self->acceptRetry->expires_after(self->options.acceptRetryDelay);
                self->acceptRetry->async_wait([self](const boost::system::error_code& waitError) {
                    if (!waitError && self->acceptor && self->acceptor->is_open()) self->accept();
                });
                // The timer takes up accepting again; going on to the accept() below as well would
                // leave two chains running.
                return;
            }
            self->logError("Rpc accept failed: " + error.message());
        } else {
            // Judged before a Connection exists, so nothing a refused peer sent is read.
            auto verdict = self->options.peerCheck.check(socket.native_handle());
            if (!verdict.allowed) {
                self->logError("Refused Rpc connection from pid " + std::to_string(verdict.peer.pid) + ": " +
                               verdict.reason);
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                self->report(ConnectionEvent::Kind::incoming, verdict.peer, verdict.executable);
                self->admit(std::move(socket), verdict);
            }
        }
        self->accept();
    });
}

// The observer runs on the io thread, so a slow one holds up all connections.
void RpcServer::Core::report(RpcServer::ConnectionEvent::Kind kind, const RpcPeerCheck::Peer& peer,
                             const std::filesystem::path& executable) const {
    if (!options.observer) return;
    try {
        options.observer(RpcServer::ConnectionEvent{kind, peer, executable});
    } catch (const std::exception&) {
        // An observer's failure never ends the server.
    }
}

void RpcServer::Core::admit(Stream::socket socket, const RpcPeerCheck::Result& verdict) {
    const pid_t pid = verdict.peer.pid;
    std::shared_ptr<Connection> makeRoom;
    {
        std::lock_guard lock(mutex);
        if (connections.size() >= options.maxConnections) {
            // Looks for the idle connection quiet longest: of two last active at 7 s and 10 s, the
            // first goes. Busy ones are never picked, so a request in progress is not cut off.
            for (const auto& candidate : connections) {
                if (candidate->idle() && (!makeRoom || candidate->lastActivity() < makeRoom->lastActivity())) {
                    makeRoom = candidate;
                }
            }
            if (!makeRoom) {
                ++refusedAtCapacity;
                logError("Rpc connection from pid " + std::to_string(pid) + " refused: " +
                         std::to_string(connections.size()) + " connections are open");
                boost::system::error_code ignored;
                socket.close(ignored);
                return;
            }
        }
    }
    // Outside the lock, because close() calls remove(), which locks the same mutex. remove() has
    // run when close() returns, so the insert below keeps within the limit.
    if (makeRoom) {
        ++closedForRoom;
        logger.info("Rpc connection from pid %d closed to make room for a new one", static_cast<int>(makeRoom->pid()));
        makeRoom->close();
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket), verdict.peer, verdict.executable);
    {
        std::lock_guard lock(mutex);
        connections.insert(connection);
    }
    report(ConnectionEvent::Kind::accepted, verdict.peer, verdict.executable);
    connection->start();
}

void RpcServer::Core::remove(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
}

RpcServer::RpcServer(Options options, SerialQueue& handlerQueue, Handler handler, Logger logger)
    : core_(std::make_shared<Core>(std::move(options), handlerQueue, std::move(handler), std::move(logger))) {}

RpcServer::~RpcServer() { stop(); }

void RpcServer::start() {
    auto& core = *core_;
    if (core.thread.joinable()) return;
    const auto& path = core.options.socketPath;
    struct stat existing {};
    // lstat() does not follow a symbolic link, so a link at this path is refused like any other
    // non-socket. A socket left by an earlier run is removed, as bind() fails when the path
    // exists.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throw std::system_error(EEXIST, std::generic_category(), path.string() + " exists and is not a socket");
        }
        ::unlink(path.c_str());
    }
    core.acceptor.emplace(core.io);
    core.acceptRetry.emplace(core.io);
    boost::system::error_code error;
    core.acceptor->open(Stream(), error);
    if (!error) core.acceptor->bind(Stream::endpoint(path.string()), error);
    // Mode and group are set between bind() and listen(): until listen() clients cannot connect,
    // so none gets in under the mode bind() left.
    if (!error && ::chmod(path.c_str(), core.options.socketMode) != 0) {
        error.assign(errno, boost::system::system_category());
    }
    if (!error && core.options.socketGroup && ::chown(path.c_str(), static_cast<uid_t>(-1), *core.options.socketGroup) != 0) {
        error.assign(errno, boost::system::system_category());
    }
    if (!error) core.acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        core.acceptor.reset();
        core.acceptRetry.reset();
        throw std::system_error(error.value(), std::generic_category(), "listen on " + path.string());
    }
    {
        std::lock_guard lock(core.mutex);
        core.running = true;
    }
    // Queued before the thread starts, since run() returns at once when it has no work.
    core.accept();
    core.thread = std::thread([&core] { core.io.run(); });
}

// Must not be called from the io thread, where the observer runs, as it joins that thread.
void RpcServer::stop() {
    auto& core = *core_;
    if (!core.thread.joinable()) return;
    {
        std::lock_guard lock(core.mutex);
        core.running = false;  // no reply is posted from now on
    }
    // The acceptor, timer and connections are used on the io thread, so closing them is posted to
    // it.
    asio::post(core.io, [&core] {
        boost::system::error_code ignored;
        core.acceptor->close(ignored);
        core.acceptRetry->cancel();
        std::set<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lock(core.mutex);
            // Copied because each close() erases from connections and takes the mutex.
            open = core.connections;
        }
        for (const auto& connection : open) connection->close();
    });
    core.thread.join();  // returns once the aborted operations have finished
    core.acceptor.reset();
    core.acceptRetry.reset();
    ::unlink(core.options.socketPath.c_str());
}

size_t RpcServer::connectionCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->connections.size();
}

// The values are read one after another, not as one snapshot.
RpcServer::Statistics RpcServer::statistics() const {
    Statistics statistics;
    statistics.connections = connectionCount();
    statistics.bufferedBytes = core_->bufferedBytes.load();
    statistics.acceptFailures = core_->acceptFailures.load();
    statistics.refusedAtCapacity = core_->refusedAtCapacity.load();
    statistics.closedForRoom = core_->closedForRoom.load();
    statistics.timedOut = core_->timedOut.load();
    statistics.readPauses = core_->readPauses.load();
    statistics.logLinesHeldBack = core_->logLimiter.heldBack();
    return statistics;
}

}  // namespace ferrow::platform
