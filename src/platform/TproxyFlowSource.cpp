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
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>

#include "platform/AllocatorTrimmer.h"
#include "platform/HostNameSniffer.h"
#include "platform/LogRateLimiter.h"
#include "platform/OutOfDescriptors.h"
#include "platform/ProcessIdentityLookup.h"
#include "platform/RoundRobinQueue.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Strand = asio::strand<asio::io_context::executor_type>;
using std::chrono::milliseconds;

namespace {

constexpr size_t relayBufferSize = 64 * 1024;  // per direction, only while bytes pass
constexpr size_t udpBufferSize = 65536;         // one per listener, shared by its sessions
constexpr size_t maxPendingDatagrams = 16;      // of a UDP session whose owner is being looked up
constexpr size_t datagramsPerWake = 64;
constexpr auto lingerCloseTimeout = std::chrono::seconds(2);
constexpr auto udpSweepInterval = std::chrono::seconds(5);
constexpr milliseconds peekSteps[] = {milliseconds(2), milliseconds(5), milliseconds(10), milliseconds(20),
                                      milliseconds(40)};
constexpr milliseconds peekStepMax{50};
// Memory given back after a burst: at least burstFlowEvents flows opened or
// ended, then a second with fewer than quietFlowEvents; again each quiet
// second of the minute after it.
constexpr uint64_t burstFlowEvents = 1024;
constexpr uint64_t quietFlowEvents = 64;
constexpr int trimSecondsAfterBurst = 60;
constexpr auto trimInterval = std::chrono::seconds(1);

// The account of a socket whose creator could not be found.
constexpr uint32_t unknownAccount = UINT32_MAX;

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

bool wouldBlock(const boost::system::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

// The buffer of this thread for peeking at a client's first bytes.
std::vector<uint8_t>& peekScratch(size_t size) {
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < size) buffer.resize(size);
    return buffer;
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
    using Account = uint32_t;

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
    OwnerClaim ownerClaim;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<TcpListener>> listeners;
    std::vector<std::shared_ptr<UdpListener>> udpListeners;
    // The flow source's own sockets are never the ones looked up.
    ProcessIdentityLookup identities{"/proc", ::getpid()};
    // Owners are looked up here, the accounts taking turns.
    RoundRobinQueue lookups{"flow-owners"};
    std::unique_ptr<TproxyRules> rules;
    uint16_t boundPort = 0;
    std::atomic<bool> running{false};

    std::mutex liveMutex;
    std::list<std::weak_ptr<TcpConnection>> liveConnections;

    // Flows carried at once, against the bound and the accounts' share.
    mutable std::mutex flowMutex;
    size_t flowLimit = 1;
    size_t accountShare = 1;
    size_t flows = 0;
    size_t peakFlows = 0;
    std::map<Account, size_t> accountFlows;
    bool atLimit = false;                       // logged once until the flows fall well below
    std::vector<TcpListener*> waitingForRoom;  // listeners with a parked connection
    std::atomic<uint64_t> acceptFailures{0};
    std::atomic<uint64_t> datagramsDroppedAtLimit{0};
    std::atomic<uint64_t> refusedAtAccountShare{0};
    // Accept failures repeat while descriptors are short: logged once per interval.
    LogRateLimiter acceptLog{LogRateLimiter::defaultInterval};
    // So do refusals at an account's share.
    LogRateLimiter shareLog{LogRateLimiter::defaultInterval};

    // Flows opened and ended, for giving memory back after a burst.
    std::atomic<uint64_t> flowEvents{0};
    AllocatorTrimmer trimmer{burstFlowEvents, quietFlowEvents, trimSecondsAfterBurst};
    std::optional<asio::steady_timer> trimTimer;

    void openListeners();
    void accept(TcpListener& listener);
    void acceptFailed(TcpListener& listener, const boost::system::error_code& ec);
    // A new connection becomes a flow, or is parked until a flow ends, or is
    // refused when its account is at its share.
    void admit(TcpListener& listener, tcp::socket socket);
    void resume(TcpListener& listener);
    // A flow's place under the bound, taken; false at the bound.
    bool takeFlow();
    void releaseFlow(std::optional<Account> account);
    // A place under the account's share, taken; false (and noted) at its share.
    bool takeAccountPlace(Account account);
    // Under flowMutex: a place if there is one; else notes the bound and
    // whether to log it (once, until the flows fall well below it).
    bool placeFlow(bool& log);
    void logLimit();
    void track(const std::shared_ptr<TcpConnection>& connection);
    bool offer(const std::shared_ptr<Flow>& flow);
    void scheduleTrim();
    void closeEverything();
    // Closes everything and runs what is left in the queue, so that no
    // handler keeps the implementation alive. No worker thread may run.
    void shutdown();
};

// A taken place under the flow bound (and its account's share), given back
// when released or destroyed.
class TproxyFlowSource::Impl::FlowSlot {
public:
    FlowSlot(std::shared_ptr<Impl> impl, Account account) : impl_(std::move(impl)), account_(account) {}
    FlowSlot(FlowSlot&& other) noexcept = default;
    FlowSlot& operator=(FlowSlot&& other) noexcept {
        if (this != &other) {
            release();
            impl_ = std::move(other.impl_);
            account_ = other.account_;
        }
        return *this;
    }
    FlowSlot(const FlowSlot&) = delete;
    FlowSlot& operator=(const FlowSlot&) = delete;
    ~FlowSlot() { release(); }

    void release() {
        if (auto impl = std::move(impl_)) impl->releaseFlow(account_);
    }

private:
    std::shared_ptr<Impl> impl_;
    Account account_;
};

// One accepted TCP connection: peeked (and its destination connected early
// when the client stays silent), offered, then relayed or handed over.
class TproxyFlowSource::Impl::TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    TcpConnection(std::shared_ptr<Impl> impl, tcp::socket socket, FlowSlot slot, tcp::endpoint original,
                  uint64_t inode)
        : impl_(std::move(impl)),
          strand_(asio::make_strand(impl_->io)),
          client_(std::move(socket)),
          upstream_(strand_),
          timer_(strand_),
          connectTimer_(strand_),
          original_(std::move(original)),
          inode_(inode),
          slot_(std::move(slot)) {}

    ~TcpConnection() {
        if (inode_ != 0) impl_->identities.forgetSocket(inode_);
        std::lock_guard lock(impl_->liveMutex);
        if (tracked_) impl_->liveConnections.erase(live_);
    }

    void setLive(std::list<std::weak_ptr<TcpConnection>>::iterator live) {
        live_ = live;
        tracked_ = true;
    }

    // Once its owner is known: peeks at the client's first bytes, and
    // connects early when the client stays silent.
    void begin(std::string identity) {
        asio::post(strand_, [self = shared_from_this(), identity = std::move(identity)]() mutable {
            self->identity_ = std::move(identity);
            if (!self->client_.is_open() || self->closing_) return;
            self->deadline_ = std::chrono::steady_clock::now() + self->impl_->options.peekTimeout;
            self->connectTimer_.expires_after(self->impl_->options.earlyConnectDelay);
            self->connectTimer_.async_wait([self](const boost::system::error_code& ec) {
                if (ec || self->decided_ || self->closing_) return;
                // An application whose flows are claimed whatever their name
                // is not connected for: its flow is offered now.
                const auto& claim = self->impl_->ownerClaim;
                if (claim && claim(self->identity_)) {
                    self->decide(std::nullopt);
                } else {
                    self->connectUpstream();
                }
            });
            self->peek();
        });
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
        connectTimer_.cancel(ignored);
        abortSocket(client_);
        abortSocket(upstream_);
        releaseBuffer(0);
        releaseBuffer(1);
    }

    // From stop(), once no thread runs the context.
    void closeNow() { abort(); }

    const tcp::endpoint& original() const { return original_; }
    const std::string& identity() const { return identity_; }
    const std::optional<std::string>& host() const { return host_; }

private:
    enum class Upstream { none, connecting, connected, failed };

    void peek() {
        if (decided_ || !client_.is_open()) return;
        auto& buffer = peekScratch(impl_->options.peekLimit);
        const size_t limit = impl_->options.peekLimit;
        ssize_t n = ::recv(client_.native_handle(), buffer.data(), limit, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            auto result = HostNameSniffer::sniff(std::span(buffer.data(), static_cast<size_t>(n)));
            if (result.state != HostNameSniffer::State::needMore || static_cast<size_t>(n) >= limit) {
                decide(result.host);
                return;
            }
            sawBytes_ = true;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            decide(std::nullopt);
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) {
            decide(std::nullopt);
            return;
        }
        if (!sawBytes_) {
            // Nothing yet: wait for the first bytes, or the deadline.
            if (waitingForBytes_) return;
            waitingForBytes_ = true;
            client_.async_wait(tcp::socket::wait_read,
                               asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                                   self->waitingForBytes_ = false;
                                   if (!ec) self->peek();
                               }));
            timer_.expires_at(deadline_);
            timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
                if (!ec) self->peek();
            });
            return;
        }
        // Part of a request: look again in growing steps until it is whole.
        milliseconds step = peekStep_ < std::size(peekSteps) ? peekSteps[peekStep_++] : peekStepMax;
        timer_.expires_after(std::min<std::chrono::steady_clock::duration>(step, deadline_ - now));
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->peek();
        });
    }

    void decide(std::optional<std::string> host);
    void connectUpstream();
    void upstreamFailed();
    void awaitServerFirst();
    void startPumps();
    void pump(int direction);
    void transfer(int direction);
    void releaseBuffer(int direction) { buffers_[direction].reset(); }
    void finishDirection(int direction);
    tcp::socket& source(int direction) { return direction == 0 ? client_ : upstream_; }
    tcp::socket& sink(int direction) { return direction == 0 ? upstream_ : client_; }

    void lingerClose() {
        // Reads what the client still sends (a request that was only peeked)
        // so that closing sends a FIN after the answer, not a reset.
        closing_ = true;
        boost::system::error_code ignored;
        client_.non_blocking(true, ignored);
        timer_.expires_after(lingerCloseTimeout);
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) return;
            boost::system::error_code ignored;
            self->client_.close(ignored);
        });
        drainRead();
    }

    void drainRead() {
        client_.async_wait(tcp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
            boost::system::error_code readError = ec;
            auto& scratch = peekScratch(self->impl_->options.peekLimit);
            while (!readError) {
                self->client_.read_some(asio::buffer(scratch), readError);
            }
            if (wouldBlock(readError)) {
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
    asio::steady_timer timer_;         // the peek's steps and deadline; the linger
    asio::steady_timer connectTimer_;  // the early connection's delay; the connection's time-out
    tcp::endpoint original_;
    uint64_t inode_;  // of the client's socket, 0 when unknown
    std::string identity_;
    std::optional<std::string> host_;
    std::chrono::steady_clock::time_point deadline_;
    size_t peekStep_ = 0;
    bool sawBytes_ = false;
    bool waitingForBytes_ = false;
    bool decided_ = false;
    bool relaying_ = false;
    Upstream upstreamState_ = Upstream::none;
    std::unique_ptr<uint8_t[]> buffers_[2];  // client -> destination, destination -> client
    bool done_[2] = {false, false};
    bool readClosed_ = false;
    bool writeClosed_ = false;
    bool closing_ = false;
    std::list<std::weak_ptr<TcpConnection>>::iterator live_;
    bool tracked_ = false;  // guarded by liveMutex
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
    if (decided_ || closing_) return;
    decided_ = true;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    host_ = std::move(host);
    if (impl_->offer(std::make_shared<TproxyTcpFlow>(shared_from_this()))) {
        // Claimed: the destination never gets a byte; an early connection is reset.
        connectTimer_.cancel(ignored);
        abortSocket(upstream_);
        upstreamState_ = Upstream::failed;
        return;
    }
    relaying_ = true;
    switch (upstreamState_) {
        case Upstream::none:
            connectTimer_.cancel(ignored);
            connectUpstream();
            break;
        case Upstream::connecting:
            break;  // the relay starts once connected
        case Upstream::connected:
            startPumps();
            break;
        case Upstream::failed:
            abort();
            break;
    }
}

void TproxyFlowSource::Impl::TcpConnection::connectUpstream() {
    if (upstreamState_ != Upstream::none) return;
    try {
        upstream_.open(original_.protocol());
        setMark(upstream_.native_handle(), impl_->options.rules.proxyMark);
    } catch (const std::exception& e) {
        impl_->logger.error("Relay to %s failed: %s", original_.address().to_string().c_str(), e.what());
        upstreamFailed();
        return;
    }
    upstreamState_ = Upstream::connecting;
    connectTimer_.expires_after(impl_->options.connectTimeout);
    connectTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec && self->upstreamState_ == Upstream::connecting) self->upstreamFailed();
    });
    upstream_.async_connect(original_, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                                if (self->upstreamState_ != Upstream::connecting) return;
                                boost::system::error_code ignored;
                                self->connectTimer_.cancel(ignored);
                                if (ec || self->closing_) {
                                    self->upstreamFailed();
                                    return;
                                }
                                self->upstreamState_ = Upstream::connected;
                                if (self->relaying_) {
                                    self->startPumps();
                                } else if (!self->decided_) {
                                    self->awaitServerFirst();
                                }
                            }));
}

void TproxyFlowSource::Impl::TcpConnection::upstreamFailed() {
    upstreamState_ = Upstream::failed;
    abortSocket(upstream_);
    // A relayed flow whose destination cannot be reached is reset; an
    // undecided one is, once declined.
    if (relaying_) abort();
}

void TproxyFlowSource::Impl::TcpConnection::awaitServerFirst() {
    upstream_.async_wait(tcp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                             // The server spoke (or closed) first: no name will come now.
                             if (!ec) self->decide(std::nullopt);
                         }));
}

void TproxyFlowSource::Impl::TcpConnection::startPumps() {
    boost::system::error_code ec;
    client_.non_blocking(true, ec);
    if (!ec) upstream_.non_blocking(true, ec);
    if (ec) {
        abort();
        return;
    }
    pump(0);
    pump(1);
}

// Waits until the source has bytes (or its end) before taking a buffer.
void TproxyFlowSource::Impl::TcpConnection::pump(int direction) {
    source(direction).async_wait(tcp::socket::wait_read,
                                 asio::bind_executor(strand_, [self = shared_from_this(), direction](auto ec) {
                                     if (ec) {
                                         self->abort();
                                         return;
                                     }
                                     self->transfer(direction);
                                 }));
}

void TproxyFlowSource::Impl::TcpConnection::transfer(int direction) {
    if (closing_) return;
    auto& buffer = buffers_[direction];
    // Taken at each wake: not filled, the read overwrites it.
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(relayBufferSize);
    boost::system::error_code ec;
    const size_t n = source(direction).read_some(asio::buffer(buffer.get(), relayBufferSize), ec);
    if (wouldBlock(ec)) {
        // Everything passed: the buffer goes until more comes.
        releaseBuffer(direction);
        pump(direction);
        return;
    }
    if (ec == asio::error::eof) {
        releaseBuffer(direction);
        boost::system::error_code ignored;
        sink(direction).shutdown(tcp::socket::shutdown_send, ignored);
        finishDirection(direction);
        return;
    }
    if (ec) {
        abort();
        return;
    }
    asio::async_write(sink(direction), asio::buffer(buffer.get(), n),
                      asio::bind_executor(strand_, [self = shared_from_this(), direction](auto writeError, size_t) {
                          if (writeError) {
                              self->abort();
                              return;
                          }
                          self->transfer(direction);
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

// UDP: one listener per address family; the sessions of a listener share its
// strand and its buffer.
class TproxyFlowSource::Impl::UdpSession : public std::enable_shared_from_this<UdpSession> {
public:
    // lookingUp: its owner is being looked up; offered: being decided.
    enum class State { lookingUp, offered, relaying, claimed, closed };

    UdpSession(std::shared_ptr<Impl> impl, const Strand& strand, udp::endpoint client, udp::endpoint original,
               FlowSlot slot, std::shared_ptr<std::vector<uint8_t>> buffer)
        : impl_(std::move(impl)),
          strand_(strand),
          client_(client),
          original_(original),
          upstream_(strand),
          reply_(strand),
          buffer_(std::move(buffer)),
          lastActivity_(std::chrono::steady_clock::now()),
          slot_(std::move(slot)) {}

    const udp::endpoint& client() const { return client_; }
    const udp::endpoint& original() const { return original_; }
    const std::string& identity() const { return identity_; }
    void setIdentity(std::string identity) { identity_ = std::move(identity); }
    State state() const { return state_; }
    void setState(State s) { state_ = s; }
    std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }

    // Relays the datagrams held while the flow was being decided.
    void startRelay() {
        try {
            upstream_.open(original_.protocol());
            setMark(upstream_.native_handle(), impl_->options.rules.proxyMark);
            upstream_.connect(original_);
            upstream_.non_blocking(true);
            openReply();
        } catch (const std::exception& e) {
            impl_->logger.error("UDP relay to %s failed: %s", original_.address().to_string().c_str(), e.what());
            close();
            return;
        }
        state_ = State::relaying;
        auto held = std::move(pending_);
        for (const auto& datagram : held) forward(datagram);
        receive(upstream_, true);
        receive(reply_, false);
    }

    // A datagram of the client for the destination.
    void forward(std::span<const uint8_t> datagram) {
        lastActivity_ = std::chrono::steady_clock::now();
        if (state_ == State::lookingUp || state_ == State::offered) {
            if (pending_.size() < maxPendingDatagrams) pending_.emplace_back(datagram.begin(), datagram.end());
            return;
        }
        if (state_ != State::relaying) return;
        boost::system::error_code ignored;
        upstream_.send(asio::buffer(datagram.data(), datagram.size()), 0, ignored);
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
        pending_.clear();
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
        reply_.non_blocking(true);
    }

    // Waits for datagrams, then passes on what has come in the listener's buffer.
    void receive(udp::socket& socket, bool fromUpstream) {
        socket.async_wait(udp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this(), &socket,
                                                                                  fromUpstream](auto ec) {
            if (ec || self->state_ != State::relaying) return;
            auto& buffer = *self->buffer_;
            for (size_t i = 0; i < datagramsPerWake; ++i) {
                boost::system::error_code readError;
                const size_t n = socket.receive(asio::buffer(buffer), 0, readError);
                if (readError) break;
                self->lastActivity_ = std::chrono::steady_clock::now();
                boost::system::error_code ignored;
                (fromUpstream ? self->reply_ : self->upstream_).send(asio::buffer(buffer.data(), n), 0, ignored);
            }
            self->receive(socket, fromUpstream);
        }));
    }

    std::shared_ptr<Impl> impl_;
    Strand strand_;
    udp::endpoint client_;
    udp::endpoint original_;
    std::string identity_;
    udp::socket upstream_;
    udp::socket reply_;
    std::shared_ptr<std::vector<uint8_t>> buffer_;
    std::vector<std::vector<uint8_t>> pending_;
    State state_ = State::lookingUp;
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
        : impl_(std::move(impl)),
          strand_(asio::make_strand(impl_->io)),
          socket_(strand_),
          sweep_(strand_),
          buffer_(std::make_shared<std::vector<uint8_t>>(udpBufferSize)) {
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
        socket_.async_wait(udp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                               if (ec == asio::error::operation_aborted || !self->socket_.is_open()) return;
                               self->drain();
                               self->arm();
                           }));
    }

    void drain() {
        auto& data = *buffer_;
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
            dispatch(client, *original, std::span<const uint8_t>(data.data(), static_cast<size_t>(n)));
        }
    }

    // The datagram is in the listener's buffer: copied only when it is held.
    void dispatch(const udp::endpoint& client, const udp::endpoint& original, std::span<const uint8_t> datagram) {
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
        const auto local = identityEndpoint(client.address(), client.port());
        const auto remote = identityEndpoint(original.address(), original.port());
        const auto socket = ProcessIdentityLookup::socketInfo(ProcessIdentityLookup::Transport::udp, local, remote);
        const Account account = socket ? socket->uid : unknownAccount;
        if (!impl_->takeAccountPlace(account)) {
            impl_->releaseFlow(std::nullopt);
            return;
        }
        auto session = std::make_shared<UdpSession>(impl_, strand_, client, original, FlowSlot(impl_, account), buffer_);
        sessions_.emplace(key, session);
        session->forward(datagram);  // held until the flow is decided
        // The owner is looked up in the accounts' turn, then the flow offered on the strand.
        impl_->lookups.post(account, [impl = impl_, self = shared_from_this(), session, socket, local, remote] {
            std::string identity =
                socket ? impl->identities.identityForSocket(ProcessIdentityLookup::Transport::udp, local, remote, *socket)
                       : std::string();
            asio::post(self->strand_, [self, session, identity = std::move(identity)]() mutable {
                self->offer(session, std::move(identity));
            });
        });
    }

    void offer(const std::shared_ptr<UdpSession>& session, std::string identity) {
        if (session->state() != UdpSession::State::lookingUp) return;  // closed meanwhile
        session->setIdentity(std::move(identity));
        session->setState(UdpSession::State::offered);
        if (impl_->offer(std::make_shared<TproxyUdpFlow>(session))) {
            if (session->state() == UdpSession::State::offered) session->setState(UdpSession::State::claimed);
        } else if (session->state() == UdpSession::State::offered) {
            session->startRelay();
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
    std::shared_ptr<std::vector<uint8_t>> buffer_;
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
    liveConnections.push_back(connection);
    connection->setLive(std::prev(liveConnections.end()));
}

bool TproxyFlowSource::Impl::placeFlow(bool& log) {
    if (flows < flowLimit) {
        peakFlows = std::max(peakFlows, ++flows);
        ++flowEvents;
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

bool TproxyFlowSource::Impl::takeAccountPlace(Account account) {
    {
        std::lock_guard lock(flowMutex);
        size_t& carried = accountFlows[account];
        if (carried < accountShare) {
            ++carried;
            return true;
        }
    }
    ++refusedAtAccountShare;
    const std::string who = account == unknownAccount ? std::string("an unknown account") : "uid " + std::to_string(account);
    if (auto line = shareLog.admit(who + " is at its share of " + std::to_string(accountShare) +
                                   " flows: its new connections are refused and its new UDP flows dropped")) {
        logger.write(LogLevel::warning, std::move(*line));
    }
    return false;
}

void TproxyFlowSource::Impl::releaseFlow(std::optional<Account> account) {
    std::vector<TcpListener*> waking;
    {
        std::lock_guard lock(flowMutex);
        if (flows > 0) --flows;
        ++flowEvents;
        if (account) {
            auto it = accountFlows.find(*account);
            if (it != accountFlows.end() && --it->second == 0) accountFlows.erase(it);
        }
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
    boost::system::error_code ec;
    const tcp::endpoint original = socket.local_endpoint(ec);
    tcp::endpoint peer;
    if (!ec) peer = socket.remote_endpoint(ec);
    if (ec) {
        socket.close(ec);
        releaseFlow(std::nullopt);
        accept(listener);
        return;
    }
    // Who created the client's socket tells its account, before its owner is looked up.
    const auto local = identityEndpoint(peer.address(), peer.port());
    const auto remote = identityEndpoint(original.address(), original.port());
    const auto client = ProcessIdentityLookup::socketInfo(ProcessIdentityLookup::Transport::tcp, local, remote);
    const Account account = client ? client->uid : unknownAccount;
    if (!takeAccountPlace(account)) {
        releaseFlow(std::nullopt);
        abortSocket(socket);
        accept(listener);
        return;
    }
    auto self = shared_from_this();
    auto connection = std::make_shared<TcpConnection>(self, std::move(socket), FlowSlot(self, account), original,
                                                      client ? client->inode : 0);
    track(connection);
    lookups.post(account, [self, connection, client, local, remote] {
        std::string identity =
            client ? self->identities.identityForSocket(ProcessIdentityLookup::Transport::tcp, local, remote, *client)
                   : std::string();
        connection->begin(std::move(identity));
    });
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

void TproxyFlowSource::Impl::scheduleTrim() {
    trimTimer->expires_after(trimInterval);
    trimTimer->async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || !self->running) return;
        self->trimmer.tick(self->flowEvents.load());
        self->scheduleTrim();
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
    if (trimTimer) trimTimer->cancel();
    std::vector<std::weak_ptr<TcpConnection>> live;
    {
        std::lock_guard lock(liveMutex);
        live.assign(liveConnections.begin(), liveConnections.end());
    }
    for (auto& weak : live) {
        if (auto connection = weak.lock()) connection->closeNow();
    }
}

void TproxyFlowSource::Impl::shutdown() {
    lookups.stop();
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
        result.accountShare = impl_->accountShare;
    }
    result.acceptFailures = impl_->acceptFailures.load();
    result.datagramsDroppedAtLimit = impl_->datagramsDroppedAtLimit.load();
    result.refusedAtAccountShare = impl_->refusedAtAccountShare.load();
    return result;
}

size_t TproxyFlowSource::flowLimitFor(size_t maxFlows, uint64_t descriptorLimit) {
    const uint64_t room = descriptorLimit > reservedDescriptors ? (descriptorLimit - reservedDescriptors) / 2 : 0;
    return static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(maxFlows, room)));
}

size_t TproxyFlowSource::accountShareFor(size_t flowLimit, size_t maxFlowsPerAccount) {
    const size_t share = maxFlowsPerAccount > 0 ? maxFlowsPerAccount : flowLimit / accountShareDivisor;
    return std::clamp<size_t>(share, 1, std::max<size_t>(1, flowLimit));
}

void TproxyFlowSource::setOwnerClaim(OwnerClaim ownerClaim) { ownerClaim_ = std::move(ownerClaim); }

void TproxyFlowSource::start(Handler handler) {
    if (impl_) throw FlowSourceError("The flow source is already running");
    auto impl = std::make_shared<Impl>(options_, logger_);
    impl->handler = std::move(handler);
    impl->ownerClaim = ownerClaim_;
    rlimit descriptors{};
    const uint64_t descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                                         ? descriptors.rlim_cur
                                         : UINT64_MAX;
    impl->flowLimit = flowLimitFor(options_.maxFlows, descriptorLimit);
    impl->accountShare = accountShareFor(impl->flowLimit, options_.maxFlowsPerAccount);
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
    impl->trimTimer.emplace(impl->io);
    impl->scheduleTrim();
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
    impl->lookups.stop();
    impl->work.reset();
    impl->io.stop();
    for (auto& t : impl->threads) t.join();
    impl->threads.clear();
    impl->shutdown();
}

}  // namespace ferrow::platform
