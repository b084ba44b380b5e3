#include "platform/TproxyFlowSource.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "platform/HostNameSniffer.h"
#include "platform/LogRateLimiter.h"
#include "platform/OutOfDescriptors.h"
#include "platform/ProcessIdentityLookup.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Strand = asio::strand<asio::io_context::executor_type>;
using std::chrono::milliseconds;

namespace {

constexpr size_t relayBufferSize = 64 * 1024;
constexpr auto lingerCloseTimeout = std::chrono::seconds(2);
constexpr auto udpSweepInterval = std::chrono::seconds(5);
constexpr milliseconds peekSteps[] = {milliseconds(2), milliseconds(5), milliseconds(10), milliseconds(20),
                                      milliseconds(40)};
constexpr milliseconds peekStepMax{50};

#ifndef IP_TRANSPARENT
#define IP_TRANSPARENT 19
#endif
#ifndef IPV6_TRANSPARENT
#define IPV6_TRANSPARENT 75
#endif
#ifndef IP_RECVORIGDSTADDR
#define IP_RECVORIGDSTADDR 20
#endif
#ifndef IPV6_RECVORIGDSTADDR
#define IPV6_RECVORIGDSTADDR 74
#endif
#ifndef IP_ORIGDSTADDR
#define IP_ORIGDSTADDR IP_RECVORIGDSTADDR
#endif
#ifndef IPV6_ORIGDSTADDR
#define IPV6_ORIGDSTADDR IPV6_RECVORIGDSTADDR
#endif

void setOption(int fd, int level, int name, int value, const char* what) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) {
        throw FlowSourceError(std::string("setsockopt(") + what + ") failed: " + std::strerror(errno));
    }
}

void setTransparent(int fd, bool v6) {
    if (v6) {
        setOption(fd, SOL_IPV6, IPV6_TRANSPARENT, 1, "IPV6_TRANSPARENT");
    } else {
        setOption(fd, SOL_IP, IP_TRANSPARENT, 1, "IP_TRANSPARENT");
    }
}

void setMark(int fd, uint32_t mark) {
    if (::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0) {
        throw FlowSourceError(std::string("setsockopt(SO_MARK) failed: ") + std::strerror(errno));
    }
}

// Closes with a reset instead of an orderly release.
template <typename Socket>
void abortSocket(Socket& socket) {
    if (!socket.is_open()) return;
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

FlowEndpoint flowEndpoint(const asio::ip::address& address, uint16_t port) {
    return {address.is_v6() ? FlowEndpoint::HostKind::ipv6 : FlowEndpoint::HostKind::ipv4, address.to_string(), port};
}

ProcessIdentityLookup::Endpoint identityEndpoint(const asio::ip::address& address, uint16_t port) {
    ProcessIdentityLookup::Endpoint e;
    e.port = port;
    if (address.is_v6()) {
        e.isIPv6 = true;
        auto bytes = address.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), e.address.begin());
    } else {
        auto bytes = address.to_v4().to_bytes();
        std::copy(bytes.begin(), bytes.end(), e.address.begin());
    }
    return e;
}

FlowError flowError(const boost::system::error_code& ec) {
    if (ec == asio::error::connection_reset) return {FlowError::Code::peerReset, ec.message()};
    if (ec == asio::error::operation_aborted) return {FlowError::Code::aborted, ec.message()};
    if (ec == asio::error::not_connected || ec == asio::error::bad_descriptor) {
        return {FlowError::Code::notConnected, ec.message()};
    }
    return {FlowError::Code::ioFailed, ec.message()};
}

}  // namespace

struct TproxyFlowSource::Impl : std::enable_shared_from_this<Impl> {
    class TcpConnection;
    class UdpListener;
    class UdpSession;
    class FlowSlot;

    // A TCP listener, the timer of its accept loop's pauses and the
    // connection it accepted that waits for a place under the flow bound
    // (guarded by flowMutex); its accept loop waits meanwhile.
    struct TcpListener {
        explicit TcpListener(asio::io_context& io) : acceptor(io), retry(io) {}
        tcp::acceptor acceptor;
        asio::steady_timer retry;
        std::optional<tcp::socket> parked;
    };

    Impl(Options o, Logger l) : options(std::move(o)), logger(std::move(l)) {}

    Options options;
    Logger logger;
    Handler handler;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<TcpListener>> listeners;
    std::vector<std::shared_ptr<UdpListener>> udpListeners;
    ProcessIdentityLookup identities;
    std::unique_ptr<TproxyRules> rules;
    uint16_t boundPort = 0;
    std::atomic<bool> running{false};

    std::mutex liveMutex;
    std::list<std::weak_ptr<TcpConnection>> liveConnections;

    // Flows carried at once, against the bound.
    mutable std::mutex flowMutex;
    size_t flowLimit = 1;
    size_t flows = 0;
    size_t peakFlows = 0;
    bool atLimit = false;                       // logged once until the flows fall well below
    std::vector<TcpListener*> waitingForRoom;  // listeners with a parked connection
    std::atomic<uint64_t> acceptFailures{0};
    std::atomic<uint64_t> datagramsDroppedAtLimit{0};
    // Accept failures repeat while descriptors are short: logged once per interval.
    LogRateLimiter acceptLog{LogRateLimiter::defaultInterval};

    void openListeners();
    void accept(TcpListener& listener);
    void acceptFailed(TcpListener& listener, const boost::system::error_code& ec);
    // A new connection becomes a flow, or is parked until a flow ends.
    void admit(TcpListener& listener, tcp::socket socket);
    void resume(TcpListener& listener);
    // A flow's place under the bound, taken; false at the bound.
    bool takeFlow();
    void releaseFlow();
    // Under flowMutex: a place if there is one; else notes the bound and
    // whether to log it (once, until the flows fall well below it).
    bool placeFlow(bool& log);
    void logLimit();
    void track(const std::shared_ptr<TcpConnection>& connection);
    bool offer(const std::shared_ptr<Flow>& flow);
    void closeEverything();
    // Closes everything and runs what is left in the queue, so that no
    // handler keeps the implementation alive. No worker thread may run.
    void shutdown();
};

// A taken place under the flow bound, given back when released or destroyed.
class TproxyFlowSource::Impl::FlowSlot {
public:
    explicit FlowSlot(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    FlowSlot(FlowSlot&& other) noexcept = default;
    FlowSlot& operator=(FlowSlot&& other) noexcept {
        if (this != &other) {
            release();
            impl_ = std::move(other.impl_);
        }
        return *this;
    }
    FlowSlot(const FlowSlot&) = delete;
    FlowSlot& operator=(const FlowSlot&) = delete;
    ~FlowSlot() { release(); }

    void release() {
        if (auto impl = std::move(impl_)) impl->releaseFlow();
    }

private:
    std::shared_ptr<Impl> impl_;
};

// One accepted TCP connection: peeked, offered, then relayed or handed over.
class TproxyFlowSource::Impl::TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    TcpConnection(std::shared_ptr<Impl> impl, tcp::socket socket, FlowSlot slot)
        : impl_(std::move(impl)),
          strand_(asio::make_strand(impl_->io)),
          client_(std::move(socket)),
          upstream_(strand_),
          timer_(strand_),
          slot_(std::move(slot)) {}

    void begin() {
        boost::system::error_code ec;
        original_ = client_.local_endpoint(ec);
        if (!ec) peer_ = client_.remote_endpoint(ec);
        if (ec) {
            client_.close(ec);
            return;
        }
        identity_ = impl_->identities.identityForSocket(
            ProcessIdentityLookup::Transport::tcp, identityEndpoint(peer_.address(), peer_.port()),
            identityEndpoint(original_.address(), original_.port()));
        deadline_ = std::chrono::steady_clock::now() + impl_->options.peekTimeout;
        peekBuffer_.resize(impl_->options.peekLimit);
        asio::post(strand_, [self = shared_from_this()] { self->peek(); });
    }

    // Flow operations, all run on the strand.
    void open(Flow::Completion completion) {
        asio::post(strand_, [self = shared_from_this(), completion = std::move(completion)] {
            if (self->client_.is_open() && !self->closing_) {
                completion(std::nullopt);
            } else {
                completion(FlowError{FlowError::Code::notConnected, "The flow is closed"});
            }
        });
    }

    void write(std::vector<uint8_t> bytes, Flow::Completion completion) {
        auto data = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        asio::post(strand_, [self = shared_from_this(), data, completion = std::move(completion)] {
            if (!self->client_.is_open()) {
                completion(FlowError{FlowError::Code::notConnected, "The flow is closed"});
                return;
            }
            asio::async_write(self->client_, asio::buffer(*data),
                              asio::bind_executor(self->strand_, [self, data, completion](auto ec, size_t) {
                                  completion(ec ? std::optional(flowError(ec)) : std::nullopt);
                              }));
        });
    }

    void closeSide(bool readSide, std::optional<FlowError> error) {
        asio::post(strand_, [self = shared_from_this(), readSide, error] {
            if (error) {
                self->abort();
                return;
            }
            boost::system::error_code ignored;
            if (readSide) {
                self->readClosed_ = true;
            } else if (!self->writeClosed_) {
                self->writeClosed_ = true;
                self->client_.shutdown(tcp::socket::shutdown_send, ignored);
            }
            if (self->readClosed_ && self->writeClosed_) self->lingerClose();
        });
    }

    void abort() {
        closing_ = true;
        boost::system::error_code ignored;
        timer_.cancel(ignored);
        abortSocket(client_);
        abortSocket(upstream_);
    }

    // From stop(), once no thread runs the context.
    void closeNow() { abort(); }

    const tcp::endpoint& original() const { return original_; }
    const std::string& identity() const { return identity_; }
    const std::optional<std::string>& host() const { return host_; }

private:
    void peek() {
        if (!client_.is_open()) return;
        ssize_t n = ::recv(client_.native_handle(), peekBuffer_.data(), peekBuffer_.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            auto result = HostNameSniffer::sniff(std::span(peekBuffer_.data(), static_cast<size_t>(n)));
            if (result.state != HostNameSniffer::State::needMore || static_cast<size_t>(n) >= peekBuffer_.size()) {
                decide(result.host);
                return;
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            decide(std::nullopt);
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) {
            decide(std::nullopt);
            return;
        }
        milliseconds step = peekStep_ < std::size(peekSteps) ? peekSteps[peekStep_++] : peekStepMax;
        timer_.expires_after(std::min<std::chrono::steady_clock::duration>(step, deadline_ - now));
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->peek();
        });
    }

    void decide(std::optional<std::string> host);
    void startRelay();
    void pump(tcp::socket& from, tcp::socket& to, std::vector<uint8_t>& buffer, int direction);
    void finishDirection(int direction);

    void lingerClose() {
        // Reads what the client still sends (a request that was only peeked)
        // so that closing sends a FIN after the answer, not a reset.
        closing_ = true;
        drain_.resize(4096);
        timer_.expires_after(lingerCloseTimeout);
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) return;
            boost::system::error_code ignored;
            self->client_.close(ignored);
        });
        drainRead();
    }

    void drainRead() {
        client_.async_read_some(asio::buffer(drain_), asio::bind_executor(strand_, [self = shared_from_this()](
                                                                                          auto ec, size_t) {
            if (!ec) {
                self->drainRead();
                return;
            }
            boost::system::error_code ignored;
            self->timer_.cancel(ignored);
            self->client_.close(ignored);
        }));
    }

    std::shared_ptr<Impl> impl_;
    Strand strand_;
    tcp::socket client_;
    tcp::socket upstream_;
    asio::steady_timer timer_;
    tcp::endpoint original_;
    tcp::endpoint peer_;
    std::string identity_;
    std::optional<std::string> host_;
    std::chrono::steady_clock::time_point deadline_;
    size_t peekStep_ = 0;
    std::vector<uint8_t> peekBuffer_;
    std::vector<uint8_t> drain_;
    std::vector<uint8_t> up_;
    std::vector<uint8_t> down_;
    bool done_[2] = {false, false};
    bool readClosed_ = false;
    bool writeClosed_ = false;
    bool closing_ = false;
    FlowSlot slot_;  // given back when the connection and its sockets are gone
};

namespace {

class TproxyTcpFlow : public Flow {
public:
    using Connection = TproxyFlowSource::Impl::TcpConnection;
    explicit TproxyTcpFlow(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    Protocol protocol() const override { return Protocol::tcp; }
    std::optional<FlowEndpoint> remoteEndpoint() const override {
        return flowEndpoint(connection_->original().address(), connection_->original().port());
    }
    std::optional<std::string> remoteHostname() const override { return connection_->host(); }
    std::string sourceAppSigningIdentifier() const override { return connection_->identity(); }
    void open(Completion completion) override { connection_->open(std::move(completion)); }
    void write(std::vector<uint8_t> bytes, Completion completion) override {
        connection_->write(std::move(bytes), std::move(completion));
    }
    void closeRead(const std::optional<FlowError>& error) override { connection_->closeSide(true, error); }
    void closeWrite(const std::optional<FlowError>& error) override { connection_->closeSide(false, error); }

private:
    std::shared_ptr<Connection> connection_;
};

}  // namespace

void TproxyFlowSource::Impl::TcpConnection::decide(std::optional<std::string> host) {
    host_ = std::move(host);
    bool claimed = impl_->offer(std::make_shared<TproxyTcpFlow>(shared_from_this()));
    if (!claimed) startRelay();
}

void TproxyFlowSource::Impl::TcpConnection::startRelay() {
    try {
        upstream_.open(original_.protocol());
        setMark(upstream_.native_handle(), impl_->options.rules.proxyMark);
    } catch (const std::exception& e) {
        impl_->logger.error("Relay to %s failed: %s", original_.address().to_string().c_str(), e.what());
        abort();
        return;
    }
    timer_.expires_after(impl_->options.connectTimeout);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec) self->abort();
    });
    upstream_.async_connect(original_, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                                boost::system::error_code ignored;
                                self->timer_.cancel(ignored);
                                if (ec) {
                                    self->abort();
                                    return;
                                }
                                self->up_.resize(relayBufferSize);
                                self->down_.resize(relayBufferSize);
                                self->pump(self->client_, self->upstream_, self->up_, 0);
                                self->pump(self->upstream_, self->client_, self->down_, 1);
                            }));
}

void TproxyFlowSource::Impl::TcpConnection::pump(tcp::socket& from, tcp::socket& to, std::vector<uint8_t>& buffer,
                                                 int direction) {
    from.async_read_some(
        asio::buffer(buffer),
        asio::bind_executor(strand_, [self = shared_from_this(), &from, &to, &buffer, direction](auto ec, size_t n) {
            if (ec == asio::error::eof) {
                boost::system::error_code ignored;
                to.shutdown(tcp::socket::shutdown_send, ignored);
                self->finishDirection(direction);
                return;
            }
            if (ec) {
                self->abort();
                return;
            }
            asio::async_write(to, asio::buffer(buffer.data(), n),
                              asio::bind_executor(self->strand_, [self, &from, &to, &buffer, direction](auto ec2,
                                                                                                         size_t) {
                                  if (ec2) {
                                      self->abort();
                                      return;
                                  }
                                  self->pump(from, to, buffer, direction);
                              }));
        }));
}

void TproxyFlowSource::Impl::TcpConnection::finishDirection(int direction) {
    done_[direction] = true;
    if (done_[0] && done_[1]) {
        boost::system::error_code ignored;
        client_.close(ignored);
        upstream_.close(ignored);
    }
}

// UDP: one listener per address family; the sessions of a listener share its strand.
class TproxyFlowSource::Impl::UdpSession : public std::enable_shared_from_this<UdpSession> {
public:
    enum class State { offered, relaying, claimed, closed };

    UdpSession(std::shared_ptr<Impl> impl, const Strand& strand, udp::endpoint client, udp::endpoint original,
               std::string identity, FlowSlot slot)
        : impl_(std::move(impl)),
          strand_(strand),
          client_(client),
          original_(original),
          identity_(std::move(identity)),
          upstream_(strand),
          reply_(strand),
          lastActivity_(std::chrono::steady_clock::now()),
          slot_(std::move(slot)) {}

    const udp::endpoint& client() const { return client_; }
    const udp::endpoint& original() const { return original_; }
    const std::string& identity() const { return identity_; }
    State state() const { return state_; }
    void setState(State s) { state_ = s; }
    std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }

    void startRelay(const std::vector<uint8_t>& first) {
        try {
            upstream_.open(original_.protocol());
            setMark(upstream_.native_handle(), impl_->options.rules.proxyMark);
            upstream_.connect(original_);
            openReply();
        } catch (const std::exception& e) {
            impl_->logger.error("UDP relay to %s failed: %s", original_.address().to_string().c_str(), e.what());
            close();
            return;
        }
        state_ = State::relaying;
        forward(first);
        receive(upstream_, upstreamBuffer_, true);
        receive(reply_, replyBuffer_, false);
    }

    // A datagram of the client for the destination.
    void forward(const std::vector<uint8_t>& datagram) {
        lastActivity_ = std::chrono::steady_clock::now();
        if (state_ != State::relaying) return;
        boost::system::error_code ignored;
        upstream_.send(asio::buffer(datagram), 0, ignored);
    }

    void sendToClient(std::shared_ptr<std::vector<uint8_t>> data, Flow::Completion completion) {
        asio::post(strand_, [self = shared_from_this(), data, completion = std::move(completion)] {
            boost::system::error_code ec;
            if (!self->reply_.is_open()) {
                try {
                    self->openReply();
                } catch (const std::exception& e) {
                    completion(FlowError{FlowError::Code::ioFailed, e.what()});
                    return;
                }
            }
            self->reply_.send(asio::buffer(*data), 0, ec);
            completion(ec ? std::optional(flowError(ec)) : std::nullopt);
        });
    }

    void closeFromFlow() {
        asio::post(strand_, [self = shared_from_this()] { self->close(); });
    }

    void close() {
        state_ = State::closed;
        boost::system::error_code ignored;
        upstream_.close(ignored);
        reply_.close(ignored);
        slot_.release();
    }

private:
    void openReply() {
        const bool v6 = original_.address().is_v6();
        reply_.open(original_.protocol());
        setTransparent(reply_.native_handle(), v6);
        setOption(reply_.native_handle(), SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
        setMark(reply_.native_handle(), impl_->options.rules.proxyMark);
        reply_.bind(original_);
        reply_.connect(client_);
    }

    void receive(udp::socket& socket, std::array<uint8_t, 65536>& buffer, bool fromUpstream) {
        socket.async_receive(asio::buffer(buffer), asio::bind_executor(strand_, [self = shared_from_this(), &socket,
                                                                                 &buffer, fromUpstream](auto ec,
                                                                                                        size_t n) {
            if (ec || self->state_ != State::relaying) return;
            self->lastActivity_ = std::chrono::steady_clock::now();
            boost::system::error_code ignored;
            if (fromUpstream) {
                self->reply_.send(asio::buffer(buffer.data(), n), 0, ignored);
            } else {
                self->upstream_.send(asio::buffer(buffer.data(), n), 0, ignored);
            }
            self->receive(socket, buffer, fromUpstream);
        }));
    }

    std::shared_ptr<Impl> impl_;
    Strand strand_;
    udp::endpoint client_;
    udp::endpoint original_;
    std::string identity_;
    udp::socket upstream_;
    udp::socket reply_;
    std::array<uint8_t, 65536> upstreamBuffer_{};
    std::array<uint8_t, 65536> replyBuffer_{};
    State state_ = State::offered;
    std::chrono::steady_clock::time_point lastActivity_;
    FlowSlot slot_;
};

namespace {

class TproxyUdpFlow : public Flow {
public:
    using Session = TproxyFlowSource::Impl::UdpSession;
    explicit TproxyUdpFlow(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    Protocol protocol() const override { return Protocol::udp; }
    std::optional<FlowEndpoint> remoteEndpoint() const override {
        return flowEndpoint(session_->original().address(), session_->original().port());
    }
    std::optional<std::string> remoteHostname() const override { return std::nullopt; }
    std::string sourceAppSigningIdentifier() const override { return session_->identity(); }
    void open(Completion completion) override { completion(std::nullopt); }
    void write(std::vector<uint8_t> bytes, Completion completion) override {
        session_->sendToClient(std::make_shared<std::vector<uint8_t>>(std::move(bytes)), std::move(completion));
    }
    // Either side closes the flow: its datagrams are dropped until it goes idle.
    void closeRead(const std::optional<FlowError>&) override { session_->closeFromFlow(); }
    void closeWrite(const std::optional<FlowError>&) override { session_->closeFromFlow(); }

private:
    std::shared_ptr<Session> session_;
};

}  // namespace

class TproxyFlowSource::Impl::UdpListener : public std::enable_shared_from_this<UdpListener> {
public:
    UdpListener(std::shared_ptr<Impl> impl, const udp::endpoint& at)
        : impl_(std::move(impl)), strand_(asio::make_strand(impl_->io)), socket_(strand_), sweep_(strand_) {
        const bool v6 = at.address().is_v6();
        socket_.open(at.protocol());
        const int fd = socket_.native_handle();
        setTransparent(fd, v6);
        setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
        if (v6) {
            setOption(fd, SOL_IPV6, IPV6_V6ONLY, 1, "IPV6_V6ONLY");
            setOption(fd, SOL_IPV6, IPV6_RECVORIGDSTADDR, 1, "IPV6_RECVORIGDSTADDR");
        } else {
            setOption(fd, SOL_IP, IP_RECVORIGDSTADDR, 1, "IP_RECVORIGDSTADDR");
        }
        setMark(fd, impl_->options.rules.proxyMark);
        boost::system::error_code ec;
        socket_.bind(at, ec);
        if (ec) throw FlowSourceError("Cannot bind UDP " + at.address().to_string() + ": " + ec.message());
        socket_.non_blocking(true);
    }

    void start() {
        arm();
        scheduleSweep();
    }

    void close() {
        boost::system::error_code ignored;
        socket_.close(ignored);
        sweep_.cancel(ignored);
        for (auto& [key, session] : sessions_) session->close();
        sessions_.clear();
    }

private:
    void arm() {
        // A one-byte peek wakes the listener; drain() then reads every datagram with its destination.
        socket_.async_receive(asio::buffer(wake_), udp::socket::message_peek,
                              asio::bind_executor(strand_, [self = shared_from_this()](auto ec, size_t) {
                                  if (ec == asio::error::operation_aborted || !self->socket_.is_open()) return;
                                  self->drain();
                                  self->arm();
                              }));
    }

    void drain() {
        std::vector<uint8_t> data(65536);
        for (int i = 0; i < 256; ++i) {
            sockaddr_storage from{};
            iovec iov{data.data(), data.size()};
            alignas(cmsghdr) char control[256];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(socket_.native_handle(), &msg, MSG_DONTWAIT);
            if (n < 0) return;
            std::optional<udp::endpoint> original;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_ORIGDSTADDR) {
                    sockaddr_in a{};
                    std::memcpy(&a, CMSG_DATA(c), sizeof a);
                    original = udp::endpoint(asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port));
                } else if (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_ORIGDSTADDR) {
                    sockaddr_in6 a{};
                    std::memcpy(&a, CMSG_DATA(c), sizeof a);
                    asio::ip::address_v6::bytes_type b;
                    std::memcpy(b.data(), &a.sin6_addr, 16);
                    original = udp::endpoint(asio::ip::address_v6(b), ntohs(a.sin6_port));
                }
            }
            if (!original) continue;
            udp::endpoint client;
            if (from.ss_family == AF_INET) {
                sockaddr_in a{};
                std::memcpy(&a, &from, sizeof a);
                client = udp::endpoint(asio::ip::address_v4(ntohl(a.sin_addr.s_addr)), ntohs(a.sin_port));
            } else if (from.ss_family == AF_INET6) {
                sockaddr_in6 a{};
                std::memcpy(&a, &from, sizeof a);
                asio::ip::address_v6::bytes_type b;
                std::memcpy(b.data(), &a.sin6_addr, 16);
                client = udp::endpoint(asio::ip::address_v6(b), ntohs(a.sin6_port));
            } else {
                continue;
            }
            dispatch(client, *original, std::vector<uint8_t>(data.begin(), data.begin() + n));
        }
    }

    void dispatch(const udp::endpoint& client, const udp::endpoint& original, std::vector<uint8_t> datagram) {
        const auto key = std::pair(client, original);
        auto it = sessions_.find(key);
        if (it != sessions_.end()) {
            it->second->forward(datagram);
            return;
        }
        if (!impl_->takeFlow()) {
            ++impl_->datagramsDroppedAtLimit;
            return;
        }
        FlowSlot slot(impl_);
        std::string identity = impl_->identities.identityForSocket(
            ProcessIdentityLookup::Transport::udp, identityEndpoint(client.address(), client.port()),
            identityEndpoint(original.address(), original.port()));
        auto session =
            std::make_shared<UdpSession>(impl_, strand_, client, original, std::move(identity), std::move(slot));
        sessions_.emplace(key, session);
        if (impl_->offer(std::make_shared<TproxyUdpFlow>(session))) {
            if (session->state() == UdpSession::State::offered) session->setState(UdpSession::State::claimed);
        } else {
            session->startRelay(datagram);
        }
    }

    void scheduleSweep() {
        sweep_.expires_after(udpSweepInterval);
        sweep_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) return;
            const auto now = std::chrono::steady_clock::now();
            for (auto it = self->sessions_.begin(); it != self->sessions_.end();) {
                if (now - it->second->lastActivity() > self->impl_->options.udpIdleTimeout) {
                    it->second->close();
                    it = self->sessions_.erase(it);
                } else {
                    ++it;
                }
            }
            self->scheduleSweep();
        });
    }

    std::shared_ptr<Impl> impl_;
    Strand strand_;
    udp::socket socket_;
    asio::steady_timer sweep_;
    std::array<uint8_t, 1> wake_{};
    std::map<std::pair<udp::endpoint, udp::endpoint>, std::shared_ptr<UdpSession>> sessions_;
};

bool TproxyFlowSource::Impl::offer(const std::shared_ptr<Flow>& flow) {
    try {
        return handler ? handler(flow) : false;
    } catch (const std::exception& e) {
        logger.error("Flow handler failed: %s", e.what());
        return false;
    }
}

void TproxyFlowSource::Impl::track(const std::shared_ptr<TcpConnection>& connection) {
    std::lock_guard lock(liveMutex);
    for (auto it = liveConnections.begin(); it != liveConnections.end();) {
        it = it->expired() ? liveConnections.erase(it) : std::next(it);
    }
    liveConnections.push_back(connection);
}

bool TproxyFlowSource::Impl::placeFlow(bool& log) {
    if (flows < flowLimit) {
        peakFlows = std::max(peakFlows, ++flows);
        return true;
    }
    log = !atLimit;
    atLimit = true;
    return false;
}

void TproxyFlowSource::Impl::logLimit() {
    logger.warning("At the limit of %zu flows: new connections wait and new UDP flows are dropped", flowLimit);
}

bool TproxyFlowSource::Impl::takeFlow() {
    bool log = false;
    bool placed = false;
    {
        std::lock_guard lock(flowMutex);
        placed = placeFlow(log);
    }
    if (log) logLimit();
    return placed;
}

void TproxyFlowSource::Impl::releaseFlow() {
    std::vector<TcpListener*> waking;
    {
        std::lock_guard lock(flowMutex);
        if (flows > 0) --flows;
        if (flows <= flowLimit - flowLimit / 4) atLimit = false;
        waking.swap(waitingForRoom);
    }
    if (waking.empty() || !running) return;
    // Weak: a queue that is never run again keeps nothing alive.
    asio::post(io, [weak = weak_from_this(), waking] {
        auto self = weak.lock();
        if (!self || !self->running) return;
        for (TcpListener* listener : waking) self->resume(*listener);
    });
}

void TproxyFlowSource::Impl::accept(TcpListener& listener) {
    listener.acceptor.async_accept([self = shared_from_this(), &listener](const boost::system::error_code& ec,
                                                                           tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
        if (ec) {
            self->acceptFailed(listener, ec);
            return;
        }
        self->admit(listener, std::move(socket));
    });
}

void TproxyFlowSource::Impl::admit(TcpListener& listener, tcp::socket socket) {
    bool log = false;
    bool placed = false;
    {
        std::lock_guard lock(flowMutex);
        placed = placeFlow(log);
        if (!placed) {
            listener.parked.emplace(std::move(socket));
            waitingForRoom.push_back(&listener);
        }
    }
    if (log) logLimit();
    if (!placed) return;
    auto self = shared_from_this();
    auto connection = std::make_shared<TcpConnection>(self, std::move(socket), FlowSlot(self));
    track(connection);
    connection->begin();
    accept(listener);
}

void TproxyFlowSource::Impl::resume(TcpListener& listener) {
    std::optional<tcp::socket> socket;
    {
        std::lock_guard lock(flowMutex);
        if (!listener.parked) return;
        socket.emplace(std::move(*listener.parked));
        listener.parked.reset();
    }
    if (listener.acceptor.is_open()) admit(listener, std::move(*socket));
}

void TproxyFlowSource::Impl::acceptFailed(TcpListener& listener, const boost::system::error_code& ec) {
    ++acceptFailures;
    if (!isOutOfDescriptors(ec)) {
        logger.debug("TCP accept error: %s", ec.message().c_str());
        accept(listener);
        return;
    }
    // Accepting again at once would only fail again: wait for descriptors to come free.
    if (auto line = acceptLog.admit("Accepting flows failed: out of descriptors (" + ec.message() +
                                    "); trying again every " + std::to_string(options.acceptRetryDelay.count()) +
                                    " ms")) {
        logger.write(LogLevel::error, std::move(*line));
    }
    listener.retry.expires_after(options.acceptRetryDelay);
    listener.retry.async_wait([self = shared_from_this(), &listener](const boost::system::error_code& waitError) {
        if (!waitError && self->running && listener.acceptor.is_open()) self->accept(listener);
    });
}

void TproxyFlowSource::Impl::openListeners() {
    const asio::ip::address addresses[] = {asio::ip::make_address("127.0.0.1"), asio::ip::make_address("::1")};
    uint16_t port = options.port;
    for (const auto& address : addresses) {
        if (address.is_v6() && !options.rules.ipv6) continue;
        const bool v6 = address.is_v6();
        auto listener = std::make_unique<TcpListener>(io);
        auto& acceptor = listener->acceptor;
        tcp::endpoint at(address, port);
        boost::system::error_code openError;
        acceptor.open(at.protocol(), openError);
        if (openError && v6) {
            // A host without IPv6: IPv4 only, and no IPv6 rules.
            logger.warning("IPv6 unavailable (%s); intercepting IPv4 only", openError.message().c_str());
            options.rules.ipv6 = false;
            continue;
        }
        if (openError) throw FlowSourceError("Cannot open a TCP listener: " + openError.message());
        const int fd = acceptor.native_handle();
        setTransparent(fd, v6);
        setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
        if (v6) setOption(fd, SOL_IPV6, IPV6_V6ONLY, 1, "IPV6_V6ONLY");
        // Accepted connections inherit the mark: their packets pass the rules untouched.
        setMark(fd, options.rules.proxyMark);
        boost::system::error_code ec;
        acceptor.bind(at, ec);
        if (ec.value() == EADDRNOTAVAIL && v6) {
            logger.warning("IPv6 unavailable (%s); intercepting IPv4 only", ec.message().c_str());
            options.rules.ipv6 = false;
            continue;
        }
        if (ec) throw FlowSourceError("Cannot bind TCP " + address.to_string() + ": " + ec.message());
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) throw FlowSourceError("Cannot listen on " + address.to_string() + ": " + ec.message());
        if (port == 0) port = acceptor.local_endpoint().port();
        listeners.push_back(std::move(listener));
        udpListeners.push_back(std::make_shared<UdpListener>(shared_from_this(), udp::endpoint(address, port)));
    }
    boundPort = port;
}

void TproxyFlowSource::Impl::closeEverything() {
    boost::system::error_code ignored;
    for (auto& listener : listeners) {
        listener->acceptor.close(ignored);
        listener->retry.cancel();
        std::lock_guard lock(flowMutex);
        if (listener->parked) listener->parked->close(ignored);
    }
    for (auto& listener : udpListeners) listener->close();
    std::list<std::weak_ptr<TcpConnection>> live;
    {
        std::lock_guard lock(liveMutex);
        live.swap(liveConnections);
    }
    for (auto& weak : live) {
        if (auto connection = weak.lock()) connection->closeNow();
    }
}

void TproxyFlowSource::Impl::shutdown() {
    closeEverything();
    io.restart();
    io.run_for(std::chrono::seconds(1));
    udpListeners.clear();
    listeners.clear();
}

TproxyFlowSource::TproxyFlowSource(Options options, Logger logger)
    : options_(std::move(options)), logger_(std::move(logger)) {}

TproxyFlowSource::~TproxyFlowSource() { stop(); }

uint16_t TproxyFlowSource::port() const { return impl_ ? impl_->boundPort : 0; }

TproxyFlowSource::Statistics TproxyFlowSource::statistics() const {
    Statistics result;
    if (!impl_) return result;
    {
        std::lock_guard lock(impl_->flowMutex);
        result.flows = impl_->flows;
        result.peakFlows = impl_->peakFlows;
        result.flowLimit = impl_->flowLimit;
    }
    result.acceptFailures = impl_->acceptFailures.load();
    result.datagramsDroppedAtLimit = impl_->datagramsDroppedAtLimit.load();
    return result;
}

size_t TproxyFlowSource::flowLimitFor(size_t maxFlows, uint64_t descriptorLimit) {
    const uint64_t room = descriptorLimit > reservedDescriptors ? (descriptorLimit - reservedDescriptors) / 2 : 0;
    return static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(maxFlows, room)));
}

void TproxyFlowSource::start(Handler handler) {
    if (impl_) throw FlowSourceError("The flow source is already running");
    auto impl = std::make_shared<Impl>(options_, logger_);
    impl->handler = std::move(handler);
    rlimit descriptors{};
    const uint64_t descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                                         ? descriptors.rlim_cur
                                         : UINT64_MAX;
    impl->flowLimit = flowLimitFor(options_.maxFlows, descriptorLimit);
    if (impl->flowLimit < options_.maxFlows) {
        impl->logger.warning("The descriptor limit (%llu) leaves room for %zu flows at once, not %zu",
                             static_cast<unsigned long long>(descriptorLimit), impl->flowLimit, options_.maxFlows);
    }
    try {
        impl->openListeners();
        if (options_.installRules) {
            auto ruleOptions = impl->options.rules;
            ruleOptions.port = impl->boundPort;
            impl->rules = std::make_unique<TproxyRules>(ruleOptions);
            impl->rules->install();
        }
    } catch (const boost::system::system_error& e) {
        impl->shutdown();
        throw FlowSourceError(e.what());
    } catch (...) {
        impl->shutdown();
        throw;
    }
    impl->work.emplace(impl->io.get_executor());
    impl->running = true;
    for (auto& listener : impl->listeners) impl->accept(*listener);
    for (auto& listener : impl->udpListeners) listener->start();
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
        impl->threads.emplace_back([raw = impl.get()] { raw->io.run(); });
    }
    impl_ = std::move(impl);
}

void TproxyFlowSource::stop() {
    if (!impl_) return;
    auto impl = std::move(impl_);
    impl->running = false;
    if (impl->rules) impl->rules->remove();
    impl->work.reset();
    impl->io.stop();
    for (auto& t : impl->threads) t.join();
    impl->threads.clear();
    impl->shutdown();
}

}  // namespace ferrow::platform
