#include "platform/TproxyUdpSession.h"

#include <sys/socket.h>

#include <utility>

namespace ferrow::platform {

namespace asio = boost::asio;
using tproxy::udp;

namespace {

// Unread datagrams of a closed flow's socket looked at in one go, at most.
constexpr size_t datagramsPerWake = 64;
// What a relayed batch costs beyond its calls: a unit for this many datagrams, and for this many bytes.
constexpr size_t datagramsPerUnit = 16;
constexpr size_t bytesPerUnit = 65536;
// Datagrams read from a session's own socket as it ends, at most (more than a large buffer holds).
constexpr size_t maxQueuedTaken = 16384;
// Datagrams that one wake found waiting, from which its socket is given a large buffer.
constexpr size_t backlogged = TproxyDatagramBatch::capacity / 4;

class TproxyUdpFlow : public Flow {
public:
    explicit TproxyUdpFlow(std::shared_ptr<TproxyUdpSession> session) : session_(std::move(session)) {}

    Protocol protocol() const override { return Protocol::udp; }
    std::optional<FlowEndpoint> remoteEndpoint() const override {
        return tproxy::flowEndpoint(session_->original().address(), session_->original().port());
    }
    std::optional<std::string> remoteHostname() const override { return std::nullopt; }
    std::string sourceAppSigningIdentifier() const override { return session_->identity(); }
    ProgramIdentity sourceProgram() const override { return session_->program(); }
    void open(Completion completion) override { completion(std::nullopt); }
    void write(std::vector<uint8_t> bytes, Completion completion) override {
        session_->sendToClient(std::make_shared<std::vector<uint8_t>>(std::move(bytes)), std::move(completion));
    }
    // Either side closes the flow: its datagrams are dropped until it goes idle.
    void closeRead(const std::optional<FlowError>&) override { session_->closeFromFlow(); }
    void closeWrite(const std::optional<FlowError>&) override { session_->closeFromFlow(); }

private:
    std::shared_ptr<TproxyUdpSession> session_;
};

}  // namespace

TproxyUdpSession::TproxyUdpSession(std::shared_ptr<Impl> impl, const tproxy::Strand& strand, udp::endpoint client,
                                   udp::endpoint original, Impl::FlowSlot slot,
                                   std::shared_ptr<std::vector<uint8_t>> buffer,
                                   std::shared_ptr<TproxyDatagramBatch> batch,
                                   std::shared_ptr<TproxyRelayTurns> turns)
    : impl_(std::move(impl)),
      strand_(strand),
      client_(client),
      original_(original),
      upstream_(strand),
      reply_(strand),
      buffer_(std::move(buffer)),
      batch_(std::move(batch)),
      turns_(std::move(turns)),
      lastActivity_(std::chrono::steady_clock::now()),
      lastFromClient_(lastActivity_),
      slot_(std::move(slot)) {}

TproxyUdpSession::~TproxyUdpSession() { releaseLargeBuffers(); }

std::shared_ptr<Flow> TproxyUdpSession::flow() { return std::make_shared<TproxyUdpFlow>(shared_from_this()); }

void TproxyUdpSession::startRelay() {
    try {
        upstream_.open(original_.protocol());
        tproxy::setMark(upstream_.native_handle(), impl_->options.rules.proxyMark);
        upstream_.connect(original_);
        upstream_.non_blocking(true);
        if (!reply_.is_open()) openReply();
    } catch (const std::exception& e) {
        impl_->logger.error("UDP relay to %s failed: %s", original_.address().to_string().c_str(), e.what());
        impl_->udpDrops.note(TproxyUdpDrops::Reason::relayFailed, account(), pending_.size());
        close();
        return;
    }
    state_ = State::relaying;
    auto held = std::move(pending_);
    for (const auto& datagram : held) forward(datagram);
    receive(upstream_, true);
    receive(reply_, false);
}

void TproxyUdpSession::forward(std::span<const uint8_t> datagram) {
    lastActivity_ = std::chrono::steady_clock::now();
    lastFromClient_ = lastActivity_;
    if (state_ == State::lookingUp || state_ == State::offered) {
        if (pending_.size() < maxPendingDatagrams) {
            pending_.emplace_back(datagram.begin(), datagram.end());
        } else {
            impl_->udpDrops.note(TproxyUdpDrops::Reason::heldBeyond, account());
        }
        return;
    }
    // A flow that its handler ended (a blocked one) drops what comes: its decision.
    if (state_ != State::relaying) return;
    boost::system::error_code error;
    upstream_.send(asio::buffer(datagram.data(), datagram.size()), 0, error);
    if (error) impl_->udpDrops.note(TproxyUdpDrops::Reason::sendRejected, account());
}

void TproxyUdpSession::sendToClient(std::shared_ptr<std::vector<uint8_t>> data, Flow::Completion completion) {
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
        completion(ec ? std::optional(tproxy::flowError(ec)) : std::nullopt);
    });
}

void TproxyUdpSession::takeOwnDatagrams() {
    try {
        openReply();
    } catch (const std::exception&) {
        boost::system::error_code ignored;
        reply_.close(ignored);  // they keep coming through the listener
    }
}

void TproxyUdpSession::keepOwnDatagramsUnread() {
    pending_.clear();
    if (!reply_.is_open()) return;  // they come through the listener, dropped there
    // The least the system allows: what does not fit is dropped as it comes.
    const int least = 1;
    ::setsockopt(reply_.native_handle(), SOL_SOCKET, SO_RCVBUF, &least, sizeof least);
    dropUnread();
}

bool TproxyUdpSession::dropUnread() {
    if (!reply_.is_open()) return false;
    std::vector<std::vector<uint8_t>> unread;
    std::vector<TproxyDatagramBatch::Datagram> strays;
    auto& buffer = *buffer_;
    // Its buffer holds a few at most; a bound all the same.
    for (size_t i = 0; i < datagramsPerWake; ++i) {
        sockaddr_storage sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(reply_.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) break;
        if (TproxyDatagramBatch::sameSender(sender, client_.data())) {
            unread.emplace_back(buffer.begin(), buffer.begin() + n);
        } else {
            strays.push_back({sender, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
        }
    }
    if (!strays.empty() && strays_) strays_(shared_from_this(), std::move(strays));
    if (unread.empty()) return false;
    if (!clientUnchanged([&] { return std::move(unread); })) return true;
    lastActivity_ = std::chrono::steady_clock::now();
    lastFromClient_ = lastActivity_;
    return true;
}

std::vector<TproxyDatagramBatch::Datagram> TproxyUdpSession::takeQueued() {
    std::vector<TproxyDatagramBatch::Datagram> queued;
    if (!reply_.is_open()) return queued;
    // Connected to its own address, it matches no client's datagram; the
    // queue stays. (Should that fail, one may still come in the moment
    // before it closes.)
    boost::system::error_code ignored;
    reply_.connect(original_, ignored);
    auto& buffer = *buffer_;
    // All it holds (its buffer bounds it), each decided anew or counted as dropped.
    for (size_t i = 0; i < maxQueuedTaken; ++i) {
        sockaddr_storage sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = ::recvfrom(reply_.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) break;
        queued.push_back({sender, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
    }
    return queued;
}

bool TproxyUdpSession::clientUnchanged(const std::function<std::vector<std::vector<uint8_t>>()>& datagrams) {
    bool answered = false;
    const auto now = tproxy::udpClientSocket(client_, original_, &answered);
    if (now && clientInode_ == 0) clientInode_ = now->inode;
    if (now && now->inode == clientInode_) return true;
    // Another socket, none, or no answer: the datagrams are decided anew
    // (a socket that could not be asked about is looked up as a new one).
    if (clientChanged_) clientChanged_(shared_from_this(), datagrams(), answered && !now);
    return false;
}

void TproxyUdpSession::closeFromFlow() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->state_ == State::closed) return;
        self->state_ = State::closed;
        boost::system::error_code ignored;
        self->upstream_.close(ignored);
        self->releaseLargeBuffers();
        self->keepOwnDatagramsUnread();
        if (!self->reply_.is_open()) self->slot_.release();
    });
}

void TproxyUdpSession::close() {
    state_ = State::closed;
    pending_.clear();
    boost::system::error_code ignored;
    upstream_.close(ignored);
    reply_.close(ignored);
    releaseLargeBuffers();
    slot_.release();
}

void TproxyUdpSession::openReply() {
    const bool v6 = original_.address().is_v6();
    reply_.open(original_.protocol());
    tproxy::setTransparent(reply_.native_handle(), v6);
    tproxy::setOption(reply_.native_handle(), SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
    tproxy::setMark(reply_.native_handle(), impl_->options.rules.proxyMark);
    reply_.bind(original_);
    reply_.connect(client_);
    reply_.non_blocking(true);
}

void TproxyUdpSession::receive(udp::socket& socket, bool fromUpstream) {
    socket.async_wait(udp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this(), &socket,
                                                                              fromUpstream](auto ec) {
        if (ec || self->state_ != State::relaying) return;
        self->woken(socket, fromUpstream);
    }));
}

void TproxyUdpSession::woken(udp::socket& socket, bool fromUpstream) {
    // In its account's turn: while it waits, the datagrams gather in this
    // session's own socket (and what does not fit there is lost).
    const auto account = slot_.account();
    if (impl_->wakes.take(account)) {
        queueWake(socket, fromUpstream, nullptr);
        return;
    }
    impl_->wakes.defer(account, [self = shared_from_this(), &socket, fromUpstream](TproxyWakeBudget::Turn turn) {
        asio::post(self->strand_, [self, &socket, fromUpstream,
                                   turn = std::make_shared<TproxyWakeBudget::Turn>(std::move(turn))] {
            self->queueWake(socket, fromUpstream, turn);
        });
    });
}

void TproxyUdpSession::queueWake(udp::socket& socket, bool fromUpstream,
                                 std::shared_ptr<TproxyWakeBudget::Turn> turn) {
    turns_->ready(slot_.account(), [self = shared_from_this(), &socket, fromUpstream, turn = std::move(turn)] {
        return self->state_ == State::relaying ? self->pass(socket, fromUpstream) : size_t{0};
    });
}

size_t TproxyUdpSession::pass(udp::socket& socket, bool fromUpstream) {
    auto& batch = *batch_;
    const size_t datagrams = batch.receive(socket.native_handle());
    const size_t bytes = batch.bytes();
    size_t calls = 1;
    // The wake is counted; each call beyond one, and the datagrams and bytes
    // moved, are charged. What it cost in all.
    const auto chargeCalls = [&] {
        const size_t units = calls - 1 + datagrams / datagramsPerUnit + bytes / bytesPerUnit;
        if (units > 0) impl_->wakes.charge(slot_.account(), units);
        return 1 + units;
    };
    if (datagrams > 0 && !fromUpstream) {
        // Another client's datagrams are its own flow's, never this one's.
        if (auto strays = batch.takeOthers(client_.data()); !strays.empty() && strays_) {
            strays_(shared_from_this(), std::move(strays));
        }
    }
    if (batch.size() > 0 && !fromUpstream) {
        // The client's datagrams are sent once its socket is known to be the
        // session's still: a socket that took the address of a closed one is
        // another client, never relayed as this flow. Copied only when handed back.
        ++calls;
        if (!clientUnchanged([&] { return batch.copies(); })) return chargeCalls();
    }
    if (batch.size() > 0) {
        lastActivity_ = std::chrono::steady_clock::now();
        if (!fromUpstream) lastFromClient_ = lastActivity_;
        const size_t dropped = batch.send((fromUpstream ? reply_ : upstream_).native_handle(), calls);
        if (dropped > 0) impl_->udpDrops.note(TproxyUdpDrops::Reason::sendRejected, account(), dropped);
        // They came faster than the wakes: room for what comes while the next waits.
        if (datagrams >= backlogged) enlargeBuffer(socket, fromUpstream ? 0 : 1);
    }
    // A full batch leaves more behind it, and a backlog says more comes
    // while the wake waits its turn: the next wake is queued at once, so a
    // stream keeps its account's place in the turns instead of waiting for
    // the threads to see its socket again (which a busy machine can put off
    // long enough for the socket to overflow, and the stream then comes back
    // level with the others, as if it had wanted nothing meanwhile).
    if (datagrams >= backlogged) {
        woken(socket, fromUpstream);
    } else {
        receive(socket, fromUpstream);
    }
    return chargeCalls();
}

void TproxyUdpSession::enlargeBuffer(udp::socket& socket, int which) {
    if (enlarged_[which] || !impl_->largeBuffers.take(slot_.account())) return;
    enlarged_[which] = true;
    const int size = static_cast<int>(largeReceiveBuffer / 2);  // the system doubles it for its own bookkeeping
    if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

void TproxyUdpSession::releaseLargeBuffers() {
    for (bool& enlarged : enlarged_) {
        if (std::exchange(enlarged, false)) impl_->largeBuffers.give(slot_.account());
    }
}

}  // namespace ferrow::platform
