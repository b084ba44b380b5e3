#include "platform/RpcServer.h"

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
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "platform/RpcError.h"
#include "platform/RpcFrame.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using Stream = asio::local::stream_protocol;

namespace {
class Connection;
}

struct RpcServer::Core : std::enable_shared_from_this<RpcServer::Core> {
    Core(Options options, SerialQueue& queue, Handler handler, Logger logger)
        : options(std::move(options)), queue(queue), handler(std::move(handler)), logger(std::move(logger)) {}

    void accept();
    void remove(const std::shared_ptr<Connection>& connection);

    asio::io_context io;
    Options options;
    SerialQueue& queue;
    Handler handler;
    Logger logger;
    std::optional<Stream::acceptor> acceptor;
    std::thread thread;

    std::mutex mutex;  // guards running and connections
    bool running = false;
    std::set<std::shared_ptr<Connection>> connections;
    std::atomic<uint64_t> nextConnectionId{1};
};

struct RpcServer::Reply::State {
    std::weak_ptr<Core> core;
    std::weak_ptr<Connection> connection;
    nlohmann::json id;
    uint64_t connectionId = 0;
    std::atomic<bool> answered{false};

    void deliver(nlohmann::json frame);
    ~State() {
        if (!answered.exchange(true)) {
            nlohmann::json frame = {{"id", id}, {"error", "no reply was produced"}};
            deliver(std::move(frame));
        }
    }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(RpcServer::Core& core, Stream::socket socket, pid_t pid)
        : core_(core), socket_(std::move(socket)), pid_(pid), id_(core.nextConnectionId++) {}

    void start() { readHeader(); }

    // Runs on the io thread.
    void queueFrame(std::string frame) {
        if (closed_) return;
        outbox_.push_back(std::move(frame));
        if (outbox_.size() == 1) writeNext();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ignored;
        socket_.shutdown(Stream::socket::shutdown_both, ignored);
        socket_.close(ignored);
        core_.remove(shared_from_this());
    }

private:
    void fail(const char* what, size_t size = 0) {
        core_.logger.error("Rpc connection from pid %d closed: %s%s", static_cast<int>(pid_), what,
                           size ? (" (" + std::to_string(size) + " bytes)").c_str() : "");
        close();
    }

    void readHeader() {
        auto self = shared_from_this();
        asio::async_read(socket_, asio::buffer(header_),
                         [self](const boost::system::error_code& error, size_t transferred) {
                             if (self->closed_) return;
                             if (error) {
                                 if (error == asio::error::eof && transferred > 0) {
                                     self->fail("truncated frame header");
                                 } else {
                                     self->close();
                                 }
                                 return;
                             }
                             uint32_t size = RpcFrame::decodeLength(self->header_.data());
                             if (size > RpcFrame::maxPayloadSize) {
                                 self->fail("frame exceeds the size limit", size);
                                 return;
                             }
                             if (size == 0) {
                                 self->fail("empty frame");
                                 return;
                             }
                             self->readBody(size);
                         });
    }

    void readBody(uint32_t size) {
        body_.resize(size);
        auto self = shared_from_this();
        asio::async_read(socket_, asio::buffer(body_),
                         [self, size](const boost::system::error_code& error, size_t) {
                             if (self->closed_) return;
                             if (error) {
                                 if (error == asio::error::eof) {
                                     self->fail("truncated frame", size);
                                 } else {
                                     self->close();
                                 }
                                 return;
                             }
                             if (!self->dispatch()) return;
                             self->readHeader();
                         });
    }

    bool dispatch() {
        auto request = RpcFrame::parseObject(body_.data(), body_.size());
        if (!request) {
            fail("malformed JSON frame", body_.size());
            return false;
        }
        auto id = request->find("id");
        auto method = request->find("method");
        auto args = request->find("args");
        if (id == request->end() || !(id->is_number_integer() || id->is_string()) || method == request->end() ||
            !method->is_string() || (args != request->end() && !args->is_object() && !args->is_null())) {
            fail("request without id, method or object args");
            return false;
        }
        auto state = std::make_shared<RpcServer::Reply::State>();
        state->core = core_.weak_from_this();
        state->connection = weak_from_this();
        state->id = *id;
        state->connectionId = id_;
        RpcServer::Reply reply(std::move(state));
        nlohmann::json arguments =
            (args == request->end() || args->is_null()) ? nlohmann::json::object() : std::move(*args);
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
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(outbox_.front()),
                          [self](const boost::system::error_code& error, size_t) {
                              if (self->closed_) return;
                              if (error) {
                                  self->close();  // the client went away; its replies are dropped
                                  return;
                              }
                              self->outbox_.pop_front();
                              if (!self->outbox_.empty()) self->writeNext();
                          });
    }

    RpcServer::Core& core_;
    Stream::socket socket_;
    pid_t pid_;
    uint64_t id_;
    std::array<unsigned char, RpcFrame::headerSize> header_{};
    std::vector<char> body_;
    std::deque<std::string> outbox_;
    bool closed_ = false;
};

}  // namespace

void RpcServer::Reply::State::deliver(nlohmann::json frame) {
    auto server = core.lock();
    if (!server) return;
    std::string bytes;
    try {
        bytes = RpcFrame::encode(frame);
    } catch (const RpcError& error) {
        server->logger.error("Rpc reply dropped: %s", error.what());
        bytes = RpcFrame::encode({{"id", id}, {"error", "reply exceeds the size limit"}});
    }
    std::lock_guard lock(server->mutex);
    if (!server->running) return;
    auto target = connection.lock();
    if (!target) return;  // the client went away
    asio::post(server->io, [target, bytes = std::move(bytes)]() mutable { target->queueFrame(std::move(bytes)); });
}

void RpcServer::Reply::send(nlohmann::json reply) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver({{"id", state_->id}, {"reply", std::move(reply)}});
}

void RpcServer::Reply::fail(std::string message) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver({{"id", state_->id}, {"error", std::move(message)}});
}

bool RpcServer::Reply::isAnswered() const { return state_->answered.load(); }

uint64_t RpcServer::Reply::connectionId() const { return state_->connectionId; }

void RpcServer::Core::accept() {
    acceptor->async_accept([self = shared_from_this()](const boost::system::error_code& error, Stream::socket socket) {
        if (!self->acceptor || !self->acceptor->is_open()) return;
        if (!error) {
            auto verdict = self->options.peerCheck.check(socket.native_handle());
            if (!verdict.allowed) {
                self->logger.error("Refused Rpc connection from pid %d: %s", static_cast<int>(verdict.peer.pid),
                                   verdict.reason.c_str());
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                auto connection = std::make_shared<Connection>(*self, std::move(socket), verdict.peer.pid);
                {
                    std::lock_guard lock(self->mutex);
                    self->connections.insert(connection);
                }
                connection->start();
            }
        } else if (error == asio::error::operation_aborted) {
            return;
        } else {
            self->logger.error("Rpc accept failed: %s", error.message().c_str());
        }
        self->accept();
    });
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
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throw std::system_error(EEXIST, std::generic_category(), path.string() + " exists and is not a socket");
        }
        ::unlink(path.c_str());
    }
    core.acceptor.emplace(core.io);
    boost::system::error_code error;
    core.acceptor->open(Stream(), error);
    if (!error) core.acceptor->bind(Stream::endpoint(path.string()), error);
    if (!error && ::chmod(path.c_str(), core.options.socketMode) != 0) {
        error.assign(errno, boost::system::system_category());
    }
    if (!error && core.options.socketGroup && ::chown(path.c_str(), static_cast<uid_t>(-1), *core.options.socketGroup) != 0) {
        error.assign(errno, boost::system::system_category());
    }
    if (!error) core.acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        core.acceptor.reset();
        throw std::system_error(error.value(), std::generic_category(), "listen on " + path.string());
    }
    {
        std::lock_guard lock(core.mutex);
        core.running = true;
    }
    core.accept();
    core.thread = std::thread([&core] { core.io.run(); });
}

void RpcServer::stop() {
    auto& core = *core_;
    if (!core.thread.joinable()) return;
    {
        std::lock_guard lock(core.mutex);
        core.running = false;  // no reply is posted from now on
    }
    asio::post(core.io, [&core] {
        boost::system::error_code ignored;
        core.acceptor->close(ignored);
        std::set<std::shared_ptr<Connection>> open;
        {
            std::lock_guard lock(core.mutex);
            open = core.connections;
        }
        for (const auto& connection : open) connection->close();
    });
    core.thread.join();  // returns once the aborted operations have finished
    core.acceptor.reset();
    ::unlink(core.options.socketPath.c_str());
}

size_t RpcServer::connectionCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->connections.size();
}

}  // namespace ferrow::platform
