#include "platform/DnsListener.h"

#include <array>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>

namespace ferrow::platform {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using Strand = asio::strand<asio::io_context::executor_type>;

namespace {

SocketAddress toSocketAddress(const asio::ip::address& address, uint16_t port) {
    return SocketAddress(address.to_string(), port);
}

template <typename Protocol>
typename Protocol::endpoint toEndpoint(const SocketAddress& address) {
    return typename Protocol::endpoint(asio::ip::make_address(address.address()), address.port());
}

// Runs fn on the strand and waits for it.
template <typename Fn>
void runOn(Strand& strand, Fn fn) {
    std::promise<void> done;
    auto future = done.get_future();
    asio::post(strand, [&] {
        fn();
        done.set_value();
    });
    future.wait();
}

}  // namespace

struct UdpEndpoint : std::enable_shared_from_this<UdpEndpoint> {
    UdpEndpoint(asio::io_context& context, std::shared_ptr<const DnsListener::Handler> handler, Logger logger)
        : context(context), strand(asio::make_strand(context)), socket(strand), handler(handler), logger(logger) {}

    void receive() {
        socket.async_receive_from(asio::buffer(buffer), sender,
                                  asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                          size_t size) {
                                      self->received(ec, size);
                                  }));
    }

    void received(boost::system::error_code ec, size_t size) {
        if (ec == asio::error::operation_aborted || !socket.is_open()) return;
        if (!ec) {
            std::vector<uint8_t> message(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            DnsListener::Peer peer{DnsListener::Transport::udp,
                                   toSocketAddress(sender.address(), sender.port())};
            udp::endpoint to = sender;
            asio::post(context, [self = shared_from_this(), message = std::move(message), peer, to]() mutable {
                (*self->handler)(std::move(message), peer,
                              [self, to](std::vector<uint8_t> answer) { self->send(std::move(answer), to); });
            });
        } else {
            logger.debug("UDP receive error: %s", ec.message().c_str());
        }
        receive();
    }

    void send(std::vector<uint8_t> answer, const udp::endpoint& to) {
        if (answer.empty()) return;
        auto data = std::make_shared<std::vector<uint8_t>>(std::move(answer));
        asio::post(strand, [self = shared_from_this(), data, to] {
            if (!self->socket.is_open()) return;
            self->socket.async_send_to(asio::buffer(*data), to,
                                       asio::bind_executor(self->strand, [self, data](boost::system::error_code ec,
                                                                                      size_t) {
                                           if (ec && ec != asio::error::operation_aborted) {
                                               self->logger.debug("UDP send error: %s", ec.message().c_str());
                                           }
                                       }));
        });
    }

    asio::io_context& context;
    Strand strand;
    udp::socket socket;
    std::shared_ptr<const DnsListener::Handler> handler;
    Logger logger;
    std::array<uint8_t, 65536> buffer{};
    udp::endpoint sender;
};

struct TcpConnection : std::enable_shared_from_this<TcpConnection> {
    using Clock = std::chrono::steady_clock;

    TcpConnection(asio::io_context& context, tcp::socket socket, std::shared_ptr<const DnsListener::Handler> handler,
                  std::chrono::milliseconds idleTimeout, Logger logger)
        : context(context),
          strand(asio::make_strand(context)),
          socket(std::move(socket)),
          idleTimer(strand),
          handler(handler),
          idleTimeout(idleTimeout),
          logger(logger) {}

    void start() {
        boost::system::error_code ec;
        auto remote = socket.remote_endpoint(ec);
        if (ec) {
            close();
            return;
        }
        peer = DnsListener::Peer{DnsListener::Transport::tcp, toSocketAddress(remote.address(), remote.port())};
        lastActivity = Clock::now();
        armIdle(idleTimeout);
        readLength();
    }

    void readLength() {
        asio::async_read(socket, asio::buffer(lengthBytes),
                         asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                 size_t) {
                             if (ec) return self->readingEnded();
                             size_t length = (size_t(self->lengthBytes[0]) << 8) | self->lengthBytes[1];
                             self->readBody(length);
                         }));
    }

    void readBody(size_t length) {
        body.assign(length, 0);
        asio::async_read(socket, asio::buffer(body),
                         asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                 size_t) {
                             if (ec) return self->readingEnded();
                             self->lastActivity = Clock::now();
                             ++self->inFlight;
                             asio::post(self->context, [self, message = std::move(self->body)]() mutable {
                                 (*self->handler)(std::move(message), self->peer,
                                               [self](std::vector<uint8_t> answer) { self->answered(std::move(answer)); });
                             });
                             self->body = {};
                             self->readLength();
                         }));
    }

    void readingEnded() {
        readingDone = true;
        closeWhenDone();
    }

    void answered(std::vector<uint8_t> answer) {
        asio::post(strand, [self = shared_from_this(), answer = std::move(answer)]() mutable {
            --self->inFlight;
            self->lastActivity = Clock::now();
            if (!answer.empty() && answer.size() <= 0xFFFF && !self->closed) {
                std::vector<uint8_t> frame;
                frame.reserve(answer.size() + 2);
                frame.push_back(static_cast<uint8_t>(answer.size() >> 8));
                frame.push_back(static_cast<uint8_t>(answer.size() & 0xFF));
                frame.insert(frame.end(), answer.begin(), answer.end());
                self->writes.push_back(std::move(frame));
                if (self->writes.size() == 1) self->writeNext();
            }
            self->closeWhenDone();
        });
    }

    void writeNext() {
        asio::async_write(socket, asio::buffer(writes.front()),
                          asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                  size_t) {
                              if (ec) {
                                  self->writes.clear();
                                  self->close();
                                  return;
                              }
                              self->lastActivity = Clock::now();
                              self->writes.pop_front();
                              if (!self->writes.empty()) {
                                  self->writeNext();
                              } else {
                                  self->closeWhenDone();
                              }
                          }));
    }

    void armIdle(Clock::duration delay) {
        idleTimer.expires_after(delay);
        idleTimer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (ec || self->closed) return;
            auto idle = Clock::now() - self->lastActivity;
            if (idle >= self->idleTimeout && self->inFlight == 0 && self->writes.empty()) {
                self->close();
            } else {
                self->armIdle(idle >= self->idleTimeout ? Clock::duration(self->idleTimeout)
                                                        : Clock::duration(self->idleTimeout) - idle);
            }
        });
    }

    void closeWhenDone() {
        if (readingDone && inFlight == 0 && writes.empty()) close();
    }

    void close() {
        if (closed) return;
        closed = true;
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        idleTimer.cancel();
    }

    asio::io_context& context;
    Strand strand;
    tcp::socket socket;
    asio::steady_timer idleTimer;
    std::shared_ptr<const DnsListener::Handler> handler;
    std::chrono::milliseconds idleTimeout;
    Logger logger;
    DnsListener::Peer peer;
    std::array<uint8_t, 2> lengthBytes{};
    std::vector<uint8_t> body;
    std::deque<std::vector<uint8_t>> writes;
    size_t inFlight = 0;
    bool readingDone = false;
    bool closed = false;
    Clock::time_point lastActivity;
};

struct TcpAcceptor : std::enable_shared_from_this<TcpAcceptor> {
    TcpAcceptor(asio::io_context& context, std::shared_ptr<const DnsListener::Handler> handler, std::chrono::milliseconds idleTimeout,
                Logger logger)
        : context(context),
          strand(asio::make_strand(context)),
          acceptor(strand),
          handler(handler),
          idleTimeout(idleTimeout),
          logger(logger) {}

    void accept() {
        acceptor.async_accept(asio::make_strand(context),
                              asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                      tcp::socket socket) {
                                  if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
                                  if (!ec) {
                                      auto connection = std::make_shared<TcpConnection>(
                                          self->context, std::move(socket), self->handler, self->idleTimeout,
                                          self->logger);
                                      self->track(connection);
                                      asio::post(connection->strand, [connection] { connection->start(); });
                                  } else {
                                      self->logger.debug("TCP accept error: %s", ec.message().c_str());
                                  }
                                  self->accept();
                              }));
    }

    void track(const std::shared_ptr<TcpConnection>& connection) {
        std::lock_guard lock(mutex);
        std::erase_if(connections, [](const std::weak_ptr<TcpConnection>& c) { return c.expired(); });
        connections.push_back(connection);
    }

    std::vector<std::shared_ptr<TcpConnection>> liveConnections() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<TcpConnection>> live;
        for (auto& weak : connections) {
            if (auto c = weak.lock()) live.push_back(std::move(c));
        }
        return live;
    }

    asio::io_context& context;
    Strand strand;
    tcp::acceptor acceptor;
    std::shared_ptr<const DnsListener::Handler> handler;
    std::chrono::milliseconds idleTimeout;
    Logger logger;
    std::mutex mutex;
    std::vector<std::weak_ptr<TcpConnection>> connections;
};

struct DnsListener::Impl {
    Impl(IoThreadPool& pool, std::vector<SocketAddress> addresses, Handler handler, Options options, Logger logger)
        : pool(pool),
          addresses(std::move(addresses)),
          handler(std::make_shared<const Handler>(std::move(handler))),
          options(options),
          logger(std::move(logger)) {}

    IoThreadPool& pool;
    std::vector<SocketAddress> addresses;
    std::shared_ptr<const Handler> handler;
    Options options;
    Logger logger;
    std::mutex mutex;
    bool started = false;
    std::vector<SocketAddress> bound;
    std::vector<std::shared_ptr<UdpEndpoint>> udp;
    std::vector<std::shared_ptr<TcpAcceptor>> tcp;

    void bindPair(const SocketAddress& requested) {
        auto& context = pool.context();
        for (int attempt = 0;; ++attempt) {
            auto udpEndpoint = std::make_shared<UdpEndpoint>(context, handler, logger);
            auto tcpAcceptor = std::make_shared<TcpAcceptor>(context, handler, options.tcpIdleTimeout, logger);
            boost::system::error_code ec;
            auto udpAt = toEndpoint<asio::ip::udp>(requested);
            udpEndpoint->socket.open(udpAt.protocol(), ec);
            if (!ec && requested.isIPv6()) udpEndpoint->socket.set_option(asio::ip::v6_only(true), ec);
            if (!ec) udpEndpoint->socket.bind(udpAt, ec);
            if (ec) throw std::system_error(ec, "cannot bind UDP " + requested.toString());
            uint16_t port = udpEndpoint->socket.local_endpoint().port();

            tcp::endpoint tcpAt(udpAt.address(), port);
            tcpAcceptor->acceptor.open(tcpAt.protocol(), ec);
            if (!ec && requested.isIPv6()) tcpAcceptor->acceptor.set_option(asio::ip::v6_only(true), ec);
            if (!ec) tcpAcceptor->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
            if (!ec) tcpAcceptor->acceptor.bind(tcpAt, ec);
            if (!ec) tcpAcceptor->acceptor.listen(asio::socket_base::max_listen_connections, ec);
            if (ec) {
                // With port 0, the port chosen for UDP may be taken for TCP: try another.
                if (requested.port() == 0 && attempt < 20) continue;
                throw std::system_error(ec, "cannot listen on TCP " + requested.toString());
            }
            bound.emplace_back(requested.address(), port);
            udp.push_back(std::move(udpEndpoint));
            tcp.push_back(std::move(tcpAcceptor));
            return;
        }
    }

    void closeAll() {
        for (auto& u : udp) {
            runOn(u->strand, [&] {
                boost::system::error_code ignored;
                u->socket.close(ignored);
            });
        }
        for (auto& t : tcp) {
            runOn(t->strand, [&] {
                boost::system::error_code ignored;
                t->acceptor.close(ignored);
            });
            for (auto& connection : t->liveConnections()) {
                runOn(connection->strand, [&] { connection->close(); });
            }
        }
        udp.clear();
        tcp.clear();
        bound.clear();
    }
};

DnsListener::DnsListener(IoThreadPool& pool, std::vector<SocketAddress> addresses, Handler handler, Options options,
                         Logger logger)
    : impl_(std::make_unique<Impl>(pool, std::move(addresses), std::move(handler), options, std::move(logger))) {}

DnsListener::~DnsListener() { stop(); }

void DnsListener::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started) return;
    try {
        for (const auto& address : impl_->addresses) impl_->bindPair(address);
    } catch (...) {
        for (auto& u : impl_->udp) u->socket.close();
        for (auto& t : impl_->tcp) t->acceptor.close();
        impl_->udp.clear();
        impl_->tcp.clear();
        impl_->bound.clear();
        throw;
    }
    for (auto& u : impl_->udp) asio::post(u->strand, [u] { u->receive(); });
    for (auto& t : impl_->tcp) asio::post(t->strand, [t] { t->accept(); });
    impl_->started = true;
}

void DnsListener::stop() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->started) return;
    impl_->started = false;
    impl_->closeAll();
}

std::vector<SocketAddress> DnsListener::boundAddresses() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bound;
}

}  // namespace ferrow::platform
