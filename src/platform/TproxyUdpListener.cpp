#include "platform/TproxyUdpListener.h"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "platform/TproxyUdpSession.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using tproxy::udp;

namespace {

// One per listener, shared by its sessions: room for a datagram read on its
// own (the listener's, a closed flow's).
constexpr size_t udpBufferSize = 2 * 65536;
constexpr int listenerReceiveBuffer = 4 << 20;
// A datagram refused a place marks its client and destination for a moment:
// an account at its share does not cost an owner's look-up per datagram.
constexpr auto refusedFor = std::chrono::seconds(1);
constexpr size_t maxRefused = 65536;

}  // namespace

TproxyUdpListener::TproxyUdpListener(std::shared_ptr<Impl> impl, const udp::endpoint& at)
    : impl_(std::move(impl)),
      strand_(asio::make_strand(impl_->io)),
      socket_(strand_),
      sweep_(strand_),
      buffer_(std::make_shared<std::vector<uint8_t>>(udpBufferSize)),
      batch_(std::make_shared<TproxyDatagramBatch>()),
      turns_(std::make_shared<TproxyRelayTurns>([strand = strand_](std::function<void()> run) {
          asio::post(strand, std::move(run));
      })) {
    const bool v6 = at.address().is_v6();
    socket_.open(at.protocol());
    const int fd = socket_.native_handle();
    tproxy::setTransparent(fd, v6);
    tproxy::setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
    if (v6) tproxy::setOption(fd, SOL_IPV6, IPV6_V6ONLY, 1, "IPV6_V6ONLY");
    tproxy::receiveOriginalDestination(fd, v6);
    tproxy::setMark(fd, impl_->options.rules.proxyMark);
    // Room for a burst while it is drained: every account's new sessions come here.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &listenerReceiveBuffer, sizeof listenerReceiveBuffer) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &listenerReceiveBuffer, sizeof listenerReceiveBuffer);
    }
    boost::system::error_code ec;
    socket_.bind(at, ec);
    if (ec) throw FlowSourceError("Cannot bind UDP " + at.address().to_string() + ": " + ec.message());
    socket_.non_blocking(true);
}

void TproxyUdpListener::start() {
    arm();
    scheduleSweep();
}

void TproxyUdpListener::close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    sweep_.cancel(ignored);
    for (auto& [key, session] : sessions_) session->close();
    sessions_.clear();
    turns_->stop();
    refused_.clear();
}

void TproxyUdpListener::arm() {
    socket_.async_wait(udp::socket::wait_read, asio::bind_executor(strand_, [self = shared_from_this()](auto ec) {
                           if (ec == asio::error::operation_aborted || !self->socket_.is_open()) return;
                           self->drain();
                           self->arm();
                       }));
}

void TproxyUdpListener::drain() {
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
        const std::optional<udp::endpoint> original = tproxy::originalDestination(msg);
        const std::optional<udp::endpoint> client = tproxy::endpointOf(from);
        if (!original || !client) {
            impl_->udpDrops.note(TproxyUdpDrops::Reason::noDestination, FlowAdmission::unknownAccount);
            continue;
        }
        dispatch(*client, *original, std::span<const uint8_t>(data.data(), static_cast<size_t>(n)));
    }
}

void TproxyUdpListener::dispatch(const udp::endpoint& client, const udp::endpoint& original,
                                 std::span<const uint8_t> datagram) {
    const auto key = std::pair(client, original);
    auto it = sessions_.find(key);
    if (it != sessions_.end()) {
        // Its read and its send are its account's. A datagram that came here
        // before its session's own socket was there (a burst of new flows) is
        // held or passed on; a session whose datagrams all come through here
        // loses them beyond its account's allowance, at once.
        const auto& session = it->second;
        if (session->ownsDatagrams()) {
            impl_->wakes.charge(session->account(), 2);
        } else if (!impl_->wakes.takeUnits(session->account(), 2)) {
            ++impl_->datagramsDroppedOverBudget;
            impl_->udpDrops.note(TproxyUdpDrops::Reason::overAllowance, session->account());
            return;
        }
        session->forward(datagram);
        return;
    }
    if (const auto refused = refused_.find(key); refused != refused_.end()) {
        if (std::chrono::steady_clock::now() < refused->second.until) {
            // Refused a moment ago: dropped without looking its owner up again.
            impl_->wakes.charge(refused->second.account, 1);
            ++impl_->datagramsDroppedAtLimit;
            impl_->udpDrops.note(TproxyUdpDrops::Reason::atBound, refused->second.account);
            return;
        }
        refused_.erase(refused);
    }
    if (!impl_->admission.take()) {
        ++impl_->datagramsDroppedAtLimit;
        impl_->udpDrops.note(TproxyUdpDrops::Reason::atBound, FlowAdmission::unknownAccount);
        return;
    }
    const auto local = tproxy::identityEndpoint(client.address(), client.port());
    const auto remote = tproxy::identityEndpoint(original.address(), original.port());
    bool answered = false;
    const auto socket = ProcessIdentityLookup::socketInfo(ProcessIdentityLookup::Transport::udp, local, remote, &answered);
    if (!socket && answered) {
        // Its socket is closed already: nothing can read an answer, and no
        // rule can be applied without an owner.
        impl_->releaseFlow(std::nullopt);
        impl_->noteDroppedClosed();
        impl_->udpDrops.note(TproxyUdpDrops::Reason::clientClosed, FlowAdmission::unknownAccount);
        return;
    }
    const Impl::Account account = impl_->accountOf(socket);
    // Its read, its owner's look-up and its send are charged to its account;
    // the session is opened all the same (its places bound those), so that
    // its further datagrams go to its own socket, not through this one.
    impl_->wakes.charge(account, 3);
    if (!impl_->admission.takeAccountPlace(account)) {
        impl_->releaseFlow(std::nullopt);
        if (refused_.size() < maxRefused) {
            refused_[key] = Refused{account, std::chrono::steady_clock::now() + refusedFor};
        }
        ++impl_->datagramsDroppedAtLimit;
        impl_->udpDrops.note(TproxyUdpDrops::Reason::atBound, account);
        return;
    }
    auto session = std::make_shared<TproxyUdpSession>(impl_, strand_, client, original, Impl::FlowSlot(impl_, account),
                                                      buffer_, batch_, turns_);
    session->setClientInode(socket ? socket->inode : 0);
    session->setOnClientChanged([weak = weak_from_this()](const std::shared_ptr<TproxyUdpSession>& changed,
                                                          std::vector<std::vector<uint8_t>> datagrams, bool gone) {
        auto self = weak.lock();
        if (!self) return;
        asio::post(self->strand_, [self, changed, datagrams = std::move(datagrams), gone] {
            self->clientChanged(changed, datagrams, gone);
        });
    });
    session->setOnStrays([weak = weak_from_this()](const std::shared_ptr<TproxyUdpSession>& at,
                                                   std::vector<TproxyDatagramBatch::Datagram> strays) {
        auto self = weak.lock();
        if (!self) return;
        asio::post(self->strand_, [self, at, strays = std::move(strays)] { self->strayed(at, strays); });
    });
    sessions_.emplace(key, session);
    session->forward(datagram);  // held until the flow is decided
    session->takeOwnDatagrams();
    // The owner is looked up in the accounts' turns (a costly search a part a
    // turn), then the flow offered on the strand.
    impl_->lookups.postInParts(account, [impl = impl_, self = shared_from_this(), session, owned = socket, local,
                                         remote, search = std::optional<ProcessIdentityLookup::Search>()]() mutable {
        constexpr auto udpTransport = ProcessIdentityLookup::Transport::udp;
        if (!search) {
            // A socket that could not be asked about on arrival is asked about again here.
            if (!owned) owned = ProcessIdentityLookup::socketInfo(udpTransport, local, remote);
            if (owned && !owned->closed()) search.emplace(udpTransport, local, remote, *owned);
        }
        if (search && !impl->identities.advance(*search)) return false;
        ProgramIdentity identity =
            search ? search->program() : ProgramIdentity();
        // Its owner not found as its socket was closed meanwhile: as above
        // (`gone`: no socket holds its address now, else another one does).
        bool closed = false;
        bool gone = false;
        if (identity.name.empty() && owned) {
            bool answered = false;
            const auto now = ProcessIdentityLookup::socketInfo(udpTransport, local, remote, &answered);
            closed = now ? now->inode != owned->inode : answered;
            gone = !now && answered;
        }
        const uint64_t inode = owned ? owned->inode : 0;
        asio::post(self->strand_, [self, session, closed, gone, inode, identity = std::move(identity)]() mutable {
            if (closed) {
                self->dropClosed(session, gone);
            } else {
                if (session->clientInode() == 0) session->setClientInode(inode);
                self->offer(session, std::move(identity));
            }
        });
        return true;
    });
}

void TproxyUdpListener::offer(const std::shared_ptr<TproxyUdpSession>& session, ProgramIdentity identity) {
    using State = TproxyUdpSession::State;
    if (session->state() != State::lookingUp) return;  // closed meanwhile
    session->setProgram(std::move(identity));
    session->setState(State::offered);
    const bool claimed = impl_->offer(session->flow());
    const auto& to = session->original();
    impl_->logDecision("UDP", to.address().to_string() + ":" + std::to_string(to.port()), std::nullopt,
                       session->identity(), claimed);
    if (claimed) {
        if (session->state() == State::offered) {
            session->setState(State::claimed);
            // Nothing reads its own socket: its datagrams are dropped there.
            session->keepOwnDatagramsUnread();
        }
    } else if (session->state() == State::offered) {
        session->startRelay();
        // Its destination could not be reached (said and counted): the next datagram tries again.
        if (session->state() == State::closed) endSession(session, false);
    }
}

void TproxyUdpListener::dropClosed(const std::shared_ptr<TproxyUdpSession>& session, bool gone) {
    if (session->state() != TproxyUdpSession::State::lookingUp) return;  // closed meanwhile
    impl_->noteDroppedClosed();
    // What it held came from the closed socket (dropped, counted as it
    // ends); what waits in its own socket since may be a new socket's on the
    // same address (its first datagrams), or another client's: decided anew,
    // not dropped with it.
    endSession(session, gone);
}

void TproxyUdpListener::clientChanged(const std::shared_ptr<TproxyUdpSession>& session,
                                      const std::vector<std::vector<uint8_t>>& datagrams, bool gone) {
    const auto it = sessions_.find(std::pair(session->client(), session->original()));
    if (it == sessions_.end() || it->second != session) return;  // ended meanwhile
    if (gone) {
        ++impl_->endedClosed;
        impl_->udpDrops.note(TproxyUdpDrops::Reason::clientClosed, session->account(), datagrams.size());
        endSession(session, true);
    } else {
        // Another client: its datagrams open a session of their own.
        endSession(session, false, datagrams);
    }
}

void TproxyUdpListener::endSession(const std::shared_ptr<TproxyUdpSession>& session, bool gone,
                                   const std::vector<std::vector<uint8_t>>& first) {
    const auto it = sessions_.find(std::pair(session->client(), session->original()));
    if (it != sessions_.end() && it->second == session) sessions_.erase(it);
    const auto queued = session->takeQueued();
    // What it held while its flow was decided came through the listener from
    // its address: the first from the socket asked about then, which is
    // closed (it ends while it is looked up only so); the others perhaps
    // from one that took the address after it, as what waits in its socket.
    auto held = session->takeHeld();
    uint64_t dropped = held.empty() ? 0 : 1;
    session->close();
    const auto fromClient = [&](const TproxyDatagramBatch::Datagram& datagram) {
        return tproxy::endpointOf(datagram.sender) == session->client();
    };
    if (gone && (held.size() > 1 || std::any_of(queued.begin(), queued.end(), fromClient))) {
        // Gone when it was asked: a socket that took the address since (its
        // first datagrams wait here) is asked about now, after they were read.
        bool answered = false;
        gone = !tproxy::udpClientSocket(session->client(), session->original(), &answered) && answered;
    }
    for (size_t i = 1; i < held.size(); ++i) {
        if (gone) {
            ++dropped;
        } else {
            dispatch(session->client(), session->original(), held[i]);
        }
    }
    for (const auto& datagram : first) dispatch(session->client(), session->original(), datagram);
    for (const auto& datagram : queued) {
        const auto client = tproxy::endpointOf(datagram.sender);
        if (!client || (gone && *client == session->client())) {
            ++dropped;
        } else {
            dispatch(*client, session->original(), datagram.bytes);
        }
    }
    impl_->udpDrops.note(TproxyUdpDrops::Reason::clientClosed, session->account(), dropped);
}

void TproxyUdpListener::strayed(const std::shared_ptr<TproxyUdpSession>& session,
                                const std::vector<TproxyDatagramBatch::Datagram>& strays) {
    // The system queued them at a socket bound to their destination.
    for (const auto& stray : strays) {
        if (const auto client = tproxy::endpointOf(stray.sender)) dispatch(*client, session->original(), stray.bytes);
    }
}

void TproxyUdpListener::scheduleSweep() {
    sweep_.expires_after(impl_->options.udpSweepInterval);
    sweep_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (ec) return;
        const auto now = std::chrono::steady_clock::now();
        const auto& options = self->impl_->options;
        std::erase_if(self->refused_, [now](const auto& entry) { return entry.second.until <= now; });
        // What the system dropped at the shared socket (full while a burst waited) is counted and said too.
        uint32_t memory[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof memory;
        if (::getsockopt(self->socket_.native_handle(), SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
            length > SK_MEMINFO_DROPS * sizeof(uint32_t)) {
            const uint32_t drops = memory[SK_MEMINFO_DROPS];
            self->impl_->udpDrops.note(TproxyUdpDrops::Reason::sharedFull, FlowAdmission::unknownAccount,
                                       drops - self->listenerDrops_);
            self->listenerDrops_ = drops;
        }
        // Ended after the look: what waits in their own sockets is decided anew (`gone`: their client's is not).
        std::vector<std::pair<std::shared_ptr<TproxyUdpSession>, bool>> ending;
        for (auto it = self->sessions_.begin(); it != self->sessions_.end(); ++it) {
            const auto& session = it->second;
            // What nobody reads is looked at here: a closed flow's session
            // ends once its client has sent nothing for a sweep.
            const bool quiet = session->isQuiet();
            const bool unread = (quiet || session->state() == TproxyUdpSession::State::claimed) && session->dropUnread();
            bool end = quiet ? !unread && now - session->lastActivity() >= options.udpSweepInterval
                             : now - session->lastActivity() > options.udpIdleTimeout;
            bool gone = false;
            if (!end && now - session->lastFromClient() >= options.udpClosedCheck) {
                // A client silent that long: is its socket still there to read
                // an answer (that one, not another that took its address)?
                const auto& [client, original] = it->first;
                bool answered = false;
                const auto now = tproxy::udpClientSocket(client, original, &answered);
                end = !now || (session->clientInode() != 0 && now->inode != session->clientInode());
                gone = !now && answered;
                if (end) ++self->impl_->endedClosed;
            }
            if (end) ending.emplace_back(session, gone);
        }
        for (const auto& [session, gone] : ending) self->endSession(session, gone);
        self->scheduleSweep();
    });
}

}  // namespace ferrow::platform
