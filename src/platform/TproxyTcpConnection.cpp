#include "platform/TproxyTcpConnection.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>

#include "platform/UniqueFd.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using tproxy::tcp;
using std::chrono::milliseconds;

namespace {

constexpr size_t relayBufferSize = 64 * 1024;  // a thread's, for every flow it relays
// A relayed flow whose source stays full reads at most this many buffers in
// one go, then lets the other flows' work run.
constexpr int relayReadsInARow = 16;
constexpr auto lingerCloseTimeout = std::chrono::seconds(2);
// Segments received that cost one unit of the account's allowance, beyond the reads and sends.
constexpr uint64_t segmentsPerUnit = 16;
// What connecting a flow's destination costs its account.
constexpr size_t connectUnits = 2;

// The kernel's tcp_info as far as its count of segments received (Linux 4.2
// and later); the C library's ends before it.
struct TcpInfo {
    tcp_info base;
    uint64_t pacingRate;
    uint64_t maxPacingRate;
    uint64_t bytesAcked;
    uint64_t bytesReceived;
    uint32_t segmentsOut;
    uint32_t segmentsIn;
};
static_assert(offsetof(TcpInfo, segmentsIn) == 140);

// Wakes a wait for readability only once this many bytes are queued.
void setLowWater(int fd, size_t bytes) {
    const int value = static_cast<int>(bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value);
}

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
    ProgramIdentity sourceProgram() const override { return connection_->program(); }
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
      gatherTimers_{boost::asio::steady_timer(strand_), boost::asio::steady_timer(strand_)},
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

void TproxyTcpConnection::begin(ProgramIdentity program) {
    asio::post(strand_, [self = shared_from_this(), program = std::move(program)]() mutable {
        self->program_ = std::move(program);
        if (!self->client_.is_open() || self->closing_) return;
        self->began_ = std::chrono::steady_clock::now();
        self->deadline_ = self->began_ + self->impl_->options.peekTimeout;
        self->readDelay_ = self->impl_->options.readDelay;
        self->connectTimer_.expires_after(self->impl_->options.earlyConnectDelay);
        self->connectTimer_.async_wait([self](const boost::system::error_code& ec) {
            if (!ec) self->woken([self] { self->connectEarly(); });
        });
        // Its first look is a wake of its account's like any other.
        self->woken([self] { self->look(false); });
    });
}

void TproxyTcpConnection::connectEarly() {
    // Only a silent client's destination is connected early: one that has
    // begun to send speaks first itself, also when its bytes are not read yet
    // (their wake waiting for its account's turn).
    if (decided_ || closing_ || sawBytes_ || upstreamState_ != Upstream::none) return;
    int queued = 0;
    if (::ioctl(client_.native_handle(), SIOCINQ, &queued) == 0 && queued > 0) {
        sawBytes_ = true;
        return;
    }
    // An application whose flows are claimed whatever their name is not
    // connected for: its flow is offered now.
    const auto& claim = impl_->ownerClaim;
    if (claim && claim(program_)) {
        decide();
    } else {
        connectUpstream();
    }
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
    connectWanted_ = false;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    connectTimer_.cancel(ignored);
    gatherTimers_[0].cancel(ignored);
    gatherTimers_[1].cancel(ignored);
    tproxy::abortSocket(client_);
    tproxy::abortSocket(upstream_);
    releaseBuffer(0);
    releaseBuffer(1);
}

void TproxyTcpConnection::look(bool readable) {
    if (decided_ || closing_ || !client_.is_open()) return;
    ++impl_->firstBytesWakes;
    const auto& options = impl_->options;
    const int fd = client_.native_handle();
    // Whether the client has ended its side (or failed), without a copy.
    pollfd state{fd, POLLRDHUP, 0};
    if (::poll(&state, 1, 0) < 0) state.revents = 0;
    bool ended = (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    if ((state.revents & POLLERR) != 0 && !sawBytes_) {
        // Reset by its client before a byte came: nothing can be relayed
        // either way, and its destination is not connected for it.
        abort();
        return;
    }
    // Woken by the socket short of the mark it waited for: the kernel wants
    // the bytes read (tiny segments fill the socket's memory, or the window
    // it offers is closing).
    int queued = 0;
    const bool belowMark = readable && !ended && ::ioctl(fd, SIOCINQ, &queued) == 0 &&
                           static_cast<size_t>(std::max(queued, 0)) < lowWater_;
    // The first bytes are only peeked at: most flows are decided by them and
    // relayed straight from the socket; they are read and kept once the flow
    // waits for more (with its place among its account's unfinished flows).
    size_t peeked = 0;
    size_t justRead = 0;
    while (true) {
        const size_t limit = std::max(options.peekLimit, peekWanted_);
        const size_t kept = firstBytes_.size();
        if (kept >= limit) {
            decide();
            return;
        }
        // A hello short of its declared length stays in the socket until all
        // of it is there (when its client has ended, it never will be),
        // unless the kernel has woken the flow below its mark.
        const size_t wanted = std::min(sniffer_.wanted(), limit);
        if (wanted > kept && !belowMark) {
            if (ended) break;
            if (::ioctl(fd, SIOCINQ, &queued) != 0) {
                decide();
                return;
            }
            if (kept + static_cast<size_t>(std::max(queued, 0)) < wanted) break;
        }
        // Anything else is read whenever the flow is woken: the wait's mark
        // and delay tell how often that is.
        const bool first = kept == 0;
        const ssize_t n = readFirstBytes(limit - kept, first);
        if (n < 0) {
            ended = true;
            break;
        }
        if (n == 0) break;
        justRead += static_cast<size_t>(n);
        if (first) peeked = static_cast<size_t>(n);
        auto result = sniffer_.read(first ? std::span<const uint8_t>(tproxy::peekScratch(0).data(), peeked)
                                          : std::span<const uint8_t>(firstBytes_));
        // The names read so far: a decision that cannot wait for the rest uses them.
        host_ = std::move(result.host);
        otherHosts_ = std::move(result.otherHosts);
        if (result.state != HostNameSniffer::State::needMore) {
            decide();
            return;
        }
        if (result.begun && !requestBegun_) {
            requestBegun_ = true;
            deadline_ = std::max(deadline_, began_ + options.requestTimeout);
        }
        if (result.needed > limit && limit < options.helloLimit) {
            // A longer hello: read on, up to what its records declare, when
            // all of it is there; else it waits.
            peekWanted_ = std::min(result.needed, options.helloLimit);
            if (peeked > 0) {
                if (::ioctl(fd, SIOCINQ, &queued) != 0) {
                    decide();
                    return;
                }
                if (static_cast<size_t>(std::max(queued, 0)) < peekWanted_) break;
                if (!keepPeeked(peeked)) return;
                peeked = 0;
            }
            continue;
        }
        if (kept + static_cast<size_t>(n) >= limit) {
            decide();
            return;
        }
        break;
    }
    if (ended || std::chrono::steady_clock::now() >= deadline_) {
        decide();
        return;
    }
    // One account's unfinished first bytes are bounded: further ones are refused.
    if (requestBegun_ && !slot_.takeUnfinished()) {
        abort();
        return;
    }
    if (peeked > 0 && !keepPeeked(peeked)) return;
    awaitBytes(justRead);
}

ssize_t TproxyTcpConnection::readFirstBytes(size_t room, bool peek) {
    auto& scratch = tproxy::peekScratch(room);
    const ssize_t n = ::recv(client_.native_handle(), scratch.data(), room, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    ++calls_;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (n <= 0) return -1;
    sawBytes_ = true;
    ++reads_;
    impl_->bytesPeeked += static_cast<uint64_t>(n);
    if (peek) return n;
    const size_t size = firstBytes_.size() + static_cast<size_t>(n);
    const size_t limit = std::max(impl_->options.peekLimit, peekWanted_);
    if (firstBytes_.capacity() < size) firstBytes_.reserve(std::min(limit, std::max(size, 2 * firstBytes_.capacity())));
    firstBytes_.insert(firstBytes_.end(), scratch.begin(), scratch.begin() + n);
    return n;
}

bool TproxyTcpConnection::keepPeeked(size_t size) {
    // The bytes peeked at are the first in the socket: read now, they are the
    // same, however many reads it takes.
    firstBytes_.resize(size);
    size_t kept = 0;
    while (kept < size) {
        const ssize_t n = ::recv(client_.native_handle(), firstBytes_.data() + kept, size - kept, MSG_DONTWAIT);
        ++calls_;
        if (n > 0) {
            kept += static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    impl_->bytesPeeked += kept;
    if (kept == size) return true;
    // What was read is kept (it goes first once relayed); the flow is decided
    // with the names read so far.
    firstBytes_.resize(kept);
    decide();
    return false;
}

void TproxyTcpConnection::awaitBytes(size_t justRead) {
    const auto& options = impl_->options;
    const size_t limit = std::max(options.peekLimit, peekWanted_);
    const size_t kept = firstBytes_.size();
    const size_t wanted = std::min(sniffer_.wanted(), limit);
    size_t target = 1;
    auto wakeAt = deadline_;
    if (wanted > kept) {
        // A hello: the rest of its declared length.
        target = wanted - kept;
    } else if (justRead > 0) {
        // More of a request: once readStep more have come, or after the delay,
        // which doubles while little comes (a request sent a byte a segment
        // costs a few wakes, not one a segment).
        target = std::min(options.readStep, limit - kept);
        if (reads_ > 1 && justRead < options.readStep) readDelay_ = std::min(2 * readDelay_, options.readDelayMax);
        wakeAt = std::min(deadline_, std::chrono::steady_clock::now() + readDelay_);
    }
    // Else nothing has come since the last look: the next byte wakes it.
    if (target != lowWater_) {
        setLowWater(client_.native_handle(), target);
        lowWater_ = target;
    }
    if (!waiting_) {
        waiting_ = true;
        client_.async_wait(tcp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                               self->waiting_ = false;
                               if (!ec) self->woken([self] { self->look(true); });
                           }));
    }
    if (wakeAt != timerDeadline_) {
        timerDeadline_ = wakeAt;
        timer_.expires_at(wakeAt);
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->woken([self] { self->look(false); });
        });
    }
}

void TproxyTcpConnection::woken(std::function<void()> work) {
    const auto account = slot_.account();
    if (impl_->wakes.take(account)) {
        charged(work);
        return;
    }
    // Its turn comes behind the wakes queued meanwhile; it is kept until this one has run.
    impl_->wakes.defer(account, [self = shared_from_this(), work = std::move(work)](TproxyWakeBudget::Turn turn) mutable {
        asio::post(self->strand_, [self, work = std::move(work), turn = std::move(turn)] { self->charged(work); });
    });
}

void TproxyTcpConnection::charged(const std::function<void()>& work) {
    // The wake itself is counted; its reads and sends beyond one are charged.
    const size_t before = calls_;
    work();
    if (calls_ > before + 1) impl_->wakes.charge(slot_.account(), calls_ - before - 1);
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
        const auto drain = [self, ec] {
            boost::system::error_code readError = ec;
            auto& scratch = tproxy::peekScratch(self->impl_->options.peekLimit);
            while (!readError) {
                self->client_.read_some(asio::buffer(scratch), readError);
                ++self->calls_;
            }
            if (tproxy::wouldBlock(readError)) {
                self->drainRead();
                return;
            }
            boost::system::error_code ignored;
            self->timer_.cancel(ignored);
            self->client_.close(ignored);
        };
        if (ec) {
            drain();
        } else {
            self->woken(drain);
        }
    }));
}

void TproxyTcpConnection::decide() {
    if (decided_ || closing_) return;
    decided_ = true;
    boost::system::error_code ignored;
    timer_.cancel(ignored);
    // The wait for the first bytes ends; the relay wakes on every byte.
    client_.cancel(ignored);
    if (lowWater_ != 1) {
        setLowWater(client_.native_handle(), 1);
        lowWater_ = 1;
    }
    slot_.finished();
    const bool claimed = impl_->offer(flow());
    impl_->logDecision("TCP", original_.address().to_string() + ":" + std::to_string(original_.port()), host_,
                       program_.name, claimed);
    if (claimed) {
        // Claimed: the destination never gets a byte; an early connection is reset.
        firstBytes_ = {};
        connectTimer_.cancel(ignored);
        connectWanted_ = false;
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
    upstreamState_ = Upstream::connecting;
    connectTimer_.expires_after(impl_->options.connectTimeout);
    connectTimer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec && self->upstreamState_ == Upstream::connecting) self->upstreamFailed();
    });
    // The connect() itself runs on the connector's thread, in the account's
    // turn; it and its completion are charged to the account.
    impl_->wakes.charge(slot_.account(), connectUnits);
    auto self = shared_from_this();
    impl_->connector.connect(
        slot_.account(), original_, [self] { return self->connectWanted_.load(); },
        [self](int fd, int error) {
            auto socket = std::make_shared<UniqueFd>(fd);
            asio::post(self->strand_, [self, socket, error] { self->connectStarted(*socket, error); });
        });
}

void TproxyTcpConnection::connectStarted(UniqueFd& socket, int error) {
    if (upstreamState_ != Upstream::connecting || closing_) {
        // No longer wanted: reset, never a byte.
        if (socket.get() >= 0) {
            linger abortive{1, 0};
            ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        return;
    }
    boost::system::error_code ec;
    if (error == 0) upstream_.assign(original_.protocol(), socket.get(), ec);
    if (error != 0 || ec) {
        if (error != 0 && error != ENETUNREACH && error != EHOSTUNREACH) {
            impl_->logger.error("Relay to %s failed: %s", original_.address().to_string().c_str(),
                                std::strerror(error));
        }
        upstreamFailed();
        return;
    }
    socket.release();
    upstream_.async_wait(tcp::socket::wait_write, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                             if (self->upstreamState_ != Upstream::connecting) return;
                             int error = 0;
                             socklen_t length = sizeof error;
                             if (!ec && ::getsockopt(self->upstream_.native_handle(), SOL_SOCKET, SO_ERROR, &error,
                                                     &length) != 0) {
                                 error = errno;
                             }
                             boost::system::error_code ignored;
                             self->connectTimer_.cancel(ignored);
                             if (ec || error != 0 || self->closing_) {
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
    // A connect still waiting for the connector's turn is not made.
    connectWanted_ = false;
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
    pump(1);
    if (firstBytes_.empty()) {
        pump(0);
        return;
    }
    // The client's bytes read before the decision go first.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(firstBytes_));
    firstBytes_ = {};
    asio::async_write(upstream_, asio::buffer(*bytes),
                      asio::bind_executor(strand_, [self = shared_from_this(), bytes](auto writeError, size_t) {
                          if (writeError) {
                              self->abort();
                              return;
                          }
                          self->pump(0);
                      }));
}

void TproxyTcpConnection::awaitRelayed(int direction, size_t moved) {
    const auto& options = impl_->options;
    auto& delay = gatherDelay_[direction];
    if (moved >= options.readStep || closing_) {
        // Bytes come in bulk: each wake is worth it.
        segmentsIn_[direction] = 0;
        delay = milliseconds(0);
        setRelayLowWater(direction, 1);
        pump(direction);
        return;
    }
    // Little came: the next bytes gather for a while (until readStep of them
    // are there, or the delay is over), the delay doubling while little
    // keeps coming; a flow that has gone quiet is woken by its next byte again.
    // Tiny segments cost the kernel and the reading thread each, whatever
    // their bytes: those that came since the last small wake are charged too.
    TcpInfo info{};
    socklen_t length = sizeof info;
    if (::getsockopt(source(direction).native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        length >= sizeof info) {
        const uint64_t segments = info.segmentsIn;
        if (segmentsIn_[direction] != 0 && segments > segmentsIn_[direction]) {
            calls_ += (segments - segmentsIn_[direction]) / segmentsPerUnit;
        }
        segmentsIn_[direction] = segments;
    }
    delay = delay.count() == 0 ? options.readDelay : delay;
    setRelayLowWater(direction, options.readStep);
    gathering_[direction] = true;
    pump(direction);
    gatherTimers_[direction].expires_after(delay);
    gatherTimers_[direction].async_wait([self = shared_from_this(), direction](const boost::system::error_code& ec) {
        if (ec || !self->gathering_[direction] || self->closing_) return;
        self->gathering_[direction] = false;
        int queued = 0;
        auto& delay = self->gatherDelay_[direction];
        if (::ioctl(self->source(direction).native_handle(), SIOCINQ, &queued) == 0 && queued > 0) {
            // Still coming a little at a time: gather longer next.
            delay = std::min(2 * delay, self->impl_->options.readDelayMax);
        } else {
            delay = milliseconds(0);
        }
        // The wait under way wakes now for what is there, else for the next byte.
        self->setRelayLowWater(direction, 1);
    });
}

void TproxyTcpConnection::setRelayLowWater(int direction, size_t bytes) {
    auto& current = direction == 0 ? lowWater_ : upstreamLowWater_;
    if (current == bytes) return;
    setLowWater(source(direction).native_handle(), bytes);
    current = bytes;
}

// Waits until the source has bytes (or its end), then reads in its account's turn.
void TproxyTcpConnection::pump(int direction) {
    if (readWaiting_[direction]) return;
    readWaiting_[direction] = true;
    source(direction).async_wait(tcp::socket::wait_read,
                                 asio::bind_executor(strand_, [self = shared_from_this(), direction](auto ec) {
                                     self->readWaiting_[direction] = false;
                                     if (std::exchange(self->gathering_[direction], false)) {
                                         boost::system::error_code ignored;
                                         self->gatherTimers_[direction].cancel(ignored);
                                     }
                                     if (ec) {
                                         self->abort();
                                         return;
                                     }
                                     self->woken([self, direction] { self->transfer(direction); });
                                 }));
}

void TproxyTcpConnection::transfer(int direction) {
    if (closing_) return;
    auto& from = source(direction);
    auto& to = sink(direction);
    // Read into this thread's buffer and sent at once: a small segment costs
    // a read and a send, no buffer of the flow's own.
    auto& scratch = tproxy::peekScratch(relayBufferSize);
    size_t moved = 0;
    for (int read = 0; read < relayReadsInARow; ++read) {
        boost::system::error_code ec;
        const size_t n = from.read_some(asio::buffer(scratch.data(), relayBufferSize), ec);
        ++calls_;
        if (tproxy::wouldBlock(ec)) {
            awaitRelayed(direction, moved);
            return;
        }
        moved += n;
        if (ec == asio::error::eof) {
            boost::system::error_code ignored;
            to.shutdown(tcp::socket::shutdown_send, ignored);
            finishDirection(direction);
            return;
        }
        if (ec) {
            abort();
            return;
        }
        const size_t sent = to.write_some(asio::buffer(scratch.data(), n), ec);
        ++calls_;
        if (ec && !tproxy::wouldBlock(ec)) {
            abort();
            return;
        }
        if (sent < n) {
            sendRest(direction, scratch.data() + sent, n - sent);
            return;
        }
    }
    // A source that stays full lets the other flows' work run first, in its account's turn.
    asio::post(strand_, [self = shared_from_this(), direction] {
        self->woken([self, direction] { self->transfer(direction); });
    });
}

void TproxyTcpConnection::sendRest(int direction, const uint8_t* bytes, size_t size) {
    auto& buffer = buffers_[direction];
    buffer = std::make_unique_for_overwrite<uint8_t[]>(size);
    std::memcpy(buffer.get(), bytes, size);
    asio::async_write(sink(direction), asio::buffer(buffer.get(), size),
                      asio::bind_executor(strand_, [self = shared_from_this(), direction](auto writeError, size_t) {
                          self->releaseBuffer(direction);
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
