#include "platform/TproxyTcpConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/HostNameSniffer.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using tproxy::tcp;
using std::chrono::milliseconds;

namespace {

constexpr size_t relayBufferSize = 64 * 1024;  // per direction, only while bytes pass
constexpr auto lingerCloseTimeout = std::chrono::seconds(2);
constexpr milliseconds peekSteps[] = {milliseconds(2), milliseconds(5), milliseconds(10), milliseconds(20),
                                      milliseconds(40)};
constexpr milliseconds peekStepMax{50};

class TproxyTcpFlow : public Flow {
public:
    explicit TproxyTcpFlow(std::shared_ptr<TproxyTcpConnection> connection) : connection_(std::move(connection)) {}

    Protocol protocol() const override { return Protocol::tcp; }
    std::optional<FlowEndpoint> remoteEndpoint() const override {
        return tproxy::flowEndpoint(connection_->original().address(), connection_->original().port());
    }
    std::optional<std::string> remoteHostname() const override { return connection_->host(); }
    std::vector<std::string> otherHostnames() const override { return connection_->otherHosts(); }
    std::string sourceAppSigningIdentifier() const override { return connection_->identity(); }
    void open(Completion completion) override { connection_->open(std::move(completion)); }
    void write(std::vector<uint8_t> bytes, Completion completion) override {
        connection_->write(std::move(bytes), std::move(completion));
    }
    void closeRead(const std::optional<FlowError>& error) override { connection_->closeSide(true, error); }
    void closeWrite(const std::optional<FlowError>& error) override { connection_->closeSide(false, error); }

private:
    std::shared_ptr<TproxyTcpConnection> connection_;
};

}  // namespace

TproxyTcpConnection::TproxyTcpConnection(std::shared_ptr<Impl> impl, tcp::socket socket, Impl::FlowSlot slot,
                                         tcp::endpoint original, tcp::endpoint peer, uint64_t inode)
    : impl_(std::move(impl)),
      strand_(asio::make_strand(impl_->io)),
      client_(std::move(socket)),
      upstream_(strand_),
      timer_(strand_),
      connectTimer_(strand_),
      original_(std::move(original)),
      peer_(std::move(peer)),
      inode_(inode),
      slot_(std::move(slot)) {}

TproxyTcpConnection::~TproxyTcpConnection() {
    if (inode_ != 0) impl_->identities.forgetSocket(inode_);
    std::lock_guard lock(impl_->liveMutex);
    if (tracked_) impl_->liveConnections.erase(live_);
}

std::shared_ptr<Flow> TproxyTcpConnection::flow() { return std::make_shared<TproxyTcpFlow>(shared_from_this()); }

void TproxyTcpConnection::begin(std::string identity) {
    asio::post(strand_, [self = shared_from_this(), identity = std::move(identity)]() mutable {
        self->identity_ = std::move(identity);
        if (!self->client_.is_open() || self->closing_) return;
        self->began_ = std::chrono::steady_clock::now();
        self->deadline_ = self->began_ + self->impl_->options.peekTimeout;
        self->connectTimer_.expires_after(self->impl_->options.earlyConnectDelay);
        self->connectTimer_.async_wait([self](const boost::system::error_code& ec) {
            // Only a silent client's destination is connected early: one that
            // has begun to send speaks first itself.
            if (ec || self->decided_ || self->closing_ || self->sawBytes_) return;
            // An application whose flows are claimed whatever their name
            // is not connected for: its flow is offered now.
            const auto& claim = self->impl_->ownerClaim;
            if (claim && claim(self->identity_)) {
                self->decide();
            } else {
                self->connectUpstream();
            }
        });
        self->peek();
    });
}

void TproxyTcpConnection::resetClosed() {
    asio::post(strand_, [self = shared_from_this()] {
        self->abort();
        self->impl_->noteResetClosed();
    });
}

void TproxyTcpConnection::open(Flow::Completion completion) {
    asio::post(strand_, [self = shared_from_this(), completion = std::move(completion)] {
        if (self->client_.is_open() && !self->closing_) {
            completion(std::nullopt);
        } else {
            completion(FlowError{FlowError::Code::notConnected, "The flow is closed"});
        }
    });
}

void TproxyTcpConnection::write(std::vector<uint8_t> bytes, Flow::Completion completion) {
    auto data = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    asio::post(strand_, [self = shared_from_this(), data, completion = std::move(completion)] {
        if (!self->client_.is_open()) {
            completion(FlowError{FlowError::Code::notConnected, "The flow is closed"});
            return;
        }
        asio::async_write(self->client_, asio::buffer(*data),
                          asio::bind_executor(self->strand_, [self, data, completion](auto ec, size_t) {
                              completion(ec ? std::optional(tproxy::flowError(ec)) : std::nullopt);
                          }));
    });
}

void TproxyTcpConnection::closeSide(bool readSide, std::optional<FlowError> error) {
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

void TproxyTcpConnection::abort() {
    closing_ = true;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    connectTimer_.cancel(ignored);
    tproxy::abortSocket(client_);
    tproxy::abortSocket(upstream_);
    releaseBuffer(0);
    releaseBuffer(1);
}

void TproxyTcpConnection::peek() {
    if (decided_ || !client_.is_open()) return;
    const auto& options = impl_->options;
    const size_t limit = std::max(options.peekLimit, peekWanted_);
    auto& buffer = tproxy::peekScratch(limit);
    ssize_t n = ::recv(client_.native_handle(), buffer.data(), limit, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        auto result = HostNameSniffer::sniff(std::span(buffer.data(), static_cast<size_t>(n)));
        // The names read so far: a decision that cannot wait for the rest uses them.
        host_ = std::move(result.host);
        otherHosts_ = std::move(result.otherHosts);
        if (result.state != HostNameSniffer::State::needMore) {
            decide();
            return;
        }
        if (result.needed > limit && limit < options.helloLimit) {
            // A longer hello: read on, up to what its records declare.
            peekWanted_ = std::min(result.needed, options.helloLimit);
        } else if (static_cast<size_t>(n) >= limit) {
            decide();
            return;
        }
        if (result.begun && !requestBegun_) {
            requestBegun_ = true;
            deadline_ = std::max(deadline_, began_ + options.requestTimeout);
        }
        sawBytes_ = true;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        decide();
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) {
        decide();
        return;
    }
    if (!sawBytes_) {
        // Nothing yet: wait for the first bytes, or the deadline.
        if (waitingForBytes_) return;
        waitingForBytes_ = true;
        client_.async_wait(tcp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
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

void TproxyTcpConnection::lingerClose() {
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

void TproxyTcpConnection::drainRead() {
    client_.async_wait(tcp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
        boost::system::error_code readError = ec;
        auto& scratch = tproxy::peekScratch(self->impl_->options.peekLimit);
        while (!readError) {
            self->client_.read_some(asio::buffer(scratch), readError);
        }
        if (tproxy::wouldBlock(readError)) {
            self->drainRead();
            return;
        }
        boost::system::error_code ignored;
        self->timer_.cancel(ignored);
        self->client_.close(ignored);
    }));
}

void TproxyTcpConnection::decide() {
    if (decided_ || closing_) return;
    decided_ = true;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    if (impl_->offer(flow())) {
        // Claimed: the destination never gets a byte; an early connection is reset.
        connectTimer_.cancel(ignored);
        tproxy::abortSocket(upstream_);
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

void TproxyTcpConnection::connectUpstream() {
    if (upstreamState_ != Upstream::none) return;
    try {
        upstream_.open(original_.protocol());
        tproxy::setMark(upstream_.native_handle(), impl_->options.rules.proxyMark);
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

void TproxyTcpConnection::upstreamFailed() {
    upstreamState_ = Upstream::failed;
    tproxy::abortSocket(upstream_);
    // A relayed flow whose destination cannot be reached is reset; an
    // undecided one is, once declined.
    if (relaying_) abort();
}

void TproxyTcpConnection::awaitServerFirst() {
    upstream_.async_wait(tcp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                             if (ec || self->decided_ || self->closing_) return;
                             uint8_t byte = 0;
                             const ssize_t n =
                                 ::recv(self->upstream_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                             if (n > 0) {
                                 // The server spoke first: no name will come now.
                                 self->decide();
                             } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                                 self->awaitServerFirst();
                             } else if (n < 0) {
                                 // Reset without a byte: not spoken either; a relayed flow is reset.
                                 self->upstreamFailed();
                             }
                             // Closed without a byte, it has not spoken: the client's name is
                             // still awaited, and the close is relayed if the flow is.
                         }));
}

void TproxyTcpConnection::startPumps() {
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
void TproxyTcpConnection::pump(int direction) {
    source(direction).async_wait(tcp::socket::wait_read,
                                 asio::bind_executor(strand_, [self = shared_from_this(), direction](auto ec) {
                                     if (ec) {
                                         self->abort();
                                         return;
                                     }
                                     self->transfer(direction);
                                 }));
}

void TproxyTcpConnection::transfer(int direction) {
    if (closing_) return;
    auto& buffer = buffers_[direction];
    // Taken at each wake: not filled, the read overwrites it.
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(relayBufferSize);
    boost::system::error_code ec;
    const size_t n = source(direction).read_some(asio::buffer(buffer.get(), relayBufferSize), ec);
    if (tproxy::wouldBlock(ec)) {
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

void TproxyTcpConnection::finishDirection(int direction) {
    done_[direction] = true;
    if (done_[0] && done_[1]) {
        boost::system::error_code ignored;
        connectTimer_.cancel(ignored);
        client_.close(ignored);
        upstream_.close(ignored);
    } else if (direction == 0) {
        checkClientClosed(impl_->options.closedClientCheck);
    }
}

void TproxyTcpConnection::checkClientClosed(std::chrono::milliseconds after) {
    // The connection's time-out is over once relaying: its timer serves here.
    connectTimer_.expires_after(after);
    connectTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (ec || self->closing_ || self->done_[1]) return;
        const auto client = ProcessIdentityLookup::socketInfo(
            ProcessIdentityLookup::Transport::tcp, tproxy::identityEndpoint(self->peer_.address(), self->peer_.port()),
            tproxy::identityEndpoint(self->original_.address(), self->original_.port()));
        if (!client || client->closed()) {
            ++self->impl_->endedClosed;
            self->abort();
            return;
        }
        self->checkClientClosed(self->impl_->options.closedClientRecheck);
    });
}

}  // namespace ferrow::platform
