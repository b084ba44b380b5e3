/*
 * Accepts intercepted TCP connections and runs the life of the whole flow source, its UDP
 * listeners included. A connection passes from accept through acceptSome to admit, which takes a
 * place in the total, finds the client's account, takes the account's place and queues the search
 * for the owning program; begin then gets the identity. Without a free place the socket is parked
 * on its listener, and accepting there rests until releaseFlow wakes it. start builds an Impl and
 * publishes it only once everything works; stop takes it down in a fixed order.
 */
#include "platform/TproxyFlowSource.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "platform/OutOfDescriptors.h"
#include "platform/TproxyFlowSourceImpl.h"
#include "platform/TproxyTcpConnection.h"
#include "platform/TproxyUdpListener.h"
#include "platform/TproxyUdpSession.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using tproxy::tcp;
using tproxy::udp;

namespace {

constexpr auto trimInterval = std::chrono::seconds(1);
// Connections accepted in one go: a burst is taken in at once, not one a
// turn of the threads' queue, so that nobody's connection waits behind it in
// the listen queue.
constexpr int acceptsPerWake = 64;
// What accepting a connection and looking its socket up cost its account.
constexpr size_t admissionUnits = 2;

// Session sockets that may have a large receive buffer at once: a quarter of
// what the system keeps for datagrams before it presses on every socket. A
// network namespace other than the first has no udp_mem of its own to show
// (the system's holds for all): then the system's default for it, an eighth
// of the memory's pages.
size_t largeBufferLimit() {
    std::ifstream udpMemory("/proc/sys/net/ipv4/udp_mem");
    uint64_t least = 0, pressure = 0;
    if (!(udpMemory >> least >> pressure)) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        // Where the file cannot be read, a host with 8 GiB and pages of 4 KiB gets 2097152 / 8 =
        // 262144 pages, which is 1 GiB; a quarter of it, 256 MiB, is then divided by the size of
        // one large buffer. If the page count is unknown too, the result is the floor of
        // perAccount.
        pressure = pages > 0 ? static_cast<uint64_t>(pages) / 8 : 0;
    }
    const uint64_t bytes = pressure * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) / 4;
    return std::max<size_t>(TproxyFlowSource::Impl::LargeBuffers::perAccount,
                            static_cast<size_t>(bytes / TproxyUdpSession::largeReceiveBuffer));
}

}  // namespace

// Without a handler, or when it throws a standard exception, the flow counts as not claimed, so a
// failing handler does not end the thread that runs io.
bool TproxyFlowSource::Impl::offer(const std::shared_ptr<Flow>& flow) {
    try {
        return handler ? handler(flow) : false;
    } catch (const std::exception& e) {
        logger.error("Flow handler failed: %s", e.what());
        return false;
    }
}

void TproxyFlowSource::Impl::logDecision(const char* protocol, const std::string& destination,
                                         const std::optional<std::string>& host, const std::string& identity,
                                         bool claimed) {
    if (!logger.isEnabled(LogLevel::debug)) return;
    logger.debug("%s flow to %s (%s) of %s: %s", protocol, destination.c_str(), host ? host->c_str() : "no name",
                 identity.empty() ? "an unknown owner" : identity.c_str(), claimed ? "claimed" : "relayed");
}

void TproxyFlowSource::Impl::track(const std::shared_ptr<TproxyTcpConnection>& connection) {
    std::lock_guard lock(liveMutex);
    liveConnections.push_back(connection);
    // The connection gets the position of its own entry, so the entry can be reached without a
    // search. It is set under the same lock that guards the insertion.
    connection->setLive(std::prev(liveConnections.end()));
}

// Gives back a place. An account is named only if its own place was taken as well; nullopt gives
// back the place in the total alone, as admit does when it turns a connection away early. The
// wakes of those who waited run on io, not inside the caller, which may be in the middle of its
// own work.
void TproxyFlowSource::Impl::releaseFlow(std::optional<Account> account) {
    auto waking = admission.release(account);
    if (waking.empty() || !running) return;
    // Weak: a queue that is never run again keeps nothing alive.
    asio::post(io, [weak = weak_from_this(), waking = std::move(waking)] {
        auto self = weak.lock();
        if (!self || !self->running) return;
        for (const auto& wake : waking) wake();
    });
}

// Waits only until the listener is readable; acceptSome does the accepting. At most one wait or
// accept loop should be under way for a listener, so each path that ends one starts the next
// exactly once: here, in acceptFailed, in resume or by the post in acceptSome. The reference to
// the listener holds because shutdown runs the cancelled handlers before it clears the listeners.
void TproxyFlowSource::Impl::accept(TcpListener& listener) {
    listener.acceptor.async_wait(tcp::acceptor::wait_read,
                                 [self = shared_from_this(), &listener](const boost::system::error_code& ec) {
                                     if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
                                     if (ec) {
                                         self->acceptFailed(listener, ec);
                                         return;
                                     }
                                     self->acceptSome(listener);
                                 });
}

void TproxyFlowSource::Impl::acceptSome(TcpListener& listener) {
    for (int i = 0; i < acceptsPerWake; ++i) {
        boost::system::error_code ec;
        tcp::socket socket(io);
        listener.acceptor.accept(socket, ec);
        // The listen queue is empty: go back to waiting for readability.
        if (tproxy::wouldBlock(ec)) {
            accept(listener);
            return;
        }
        if (ec) {
            acceptFailed(listener, ec);
            return;
        }
        // Parked for a place: accepting goes on once it has one.
        if (!admit(listener, std::move(socket))) return;
    }
    // More may be waiting: the work they made runs first.
    asio::post(io, [self = shared_from_this(), &listener] {
        if (self->running && listener.acceptor.is_open()) self->acceptSome(listener);
    });
}

// Returns false only when the socket was parked, which tells the caller to stop accepting on this
// listener. A connection that is closed or refused here still returns true, as it no longer stands
// in the way of the next one.
bool TproxyFlowSource::Impl::admit(TcpListener& listener, tcp::socket socket) {
    const bool placed = admission.take(
        [&] {
            std::lock_guard lock(listener.mutex);
            listener.parked.emplace(std::move(socket));
        },
        [weak = weak_from_this(), &listener] {
            if (auto self = weak.lock()) self->resume(listener);
        });
    // The first callback has moved the socket into parked, so it must not be touched here any
    // more. resume may already be at work with it on another thread.
    if (!placed) return false;
    boost::system::error_code ec;
    // The listener is transparent, so the accepted socket's local end is the destination the
    // client asked for, not the listener's own address.
    const tcp::endpoint original = socket.local_endpoint(ec);
    tcp::endpoint peer;
    if (!ec) peer = socket.remote_endpoint(ec);
    if (ec) {
        socket.close(ec);
        releaseFlow(std::nullopt);
        return true;
    }
    // Who created the client's socket tells its account, before its owner is looked up.
    const auto local = tproxy::identityEndpoint(peer.address(), peer.port());
    // Seen from the client's socket the ends are swapped: its local end is the peer here, and its
    // remote end is the original destination.
    const auto remote = tproxy::identityEndpoint(original.address(), original.port());
    bool answered = false;
    const auto client = ProcessIdentityLookup::socketInfo(ProcessIdentityLookup::Transport::tcp, local, remote, &answered);
    // Closed by its client already, or gone (reset at once, as SO_LINGER 0
    // does): nothing can read an answer, and no rule can be applied without
    // an owner. Only a socket that could not be asked about has an unknown one.
    const bool closed = client ? client->closed() : answered;
    const Account account = accountOf(client);
    // Its accepting and its socket's look-up, whatever comes of it.
    wakes.charge(account, admissionUnits);
    // The total's place is held already, so a refusal must give it back, and with nullopt, since
    // the account's place was not taken.
    if (closed || !admission.takeAccountPlace(account)) {
        releaseFlow(std::nullopt);
        tproxy::abortSocket(socket);
        if (closed) noteResetClosed();
        return true;
    }
    // From here the FlowSlot stands for both places, so the paths below do not call releaseFlow.
    auto self = shared_from_this();
    auto connection = std::make_shared<TproxyTcpConnection>(self, std::move(socket), FlowSlot(self, account), original,
                                                            peer, client ? client->inode : 0);
    track(connection);
    // In the accounts' turns, a costly search a part a turn.
    lookups.postInParts(account, [self, connection, socket = client, local, remote, answered = false,
                                  search = std::optional<ProcessIdentityLookup::Search>()]() mutable {
        constexpr auto tcpTransport = ProcessIdentityLookup::Transport::tcp;
        // The job runs again after it returns false, and its captured socket, answered and search
        // keep their values between the parts. The search is therefore set up once and then only
        // advanced.
        if (!search) {
            // A socket that could not be asked about when it was admitted is asked about again.
            if (!socket) socket = ProcessIdentityLookup::socketInfo(tcpTransport, local, remote, &answered);
            if (socket && !socket->closed()) search.emplace(tcpTransport, local, remote, *socket);
        }
        // Not finished yet: false gives the other accounts their turn before the next part.
        if (search && !self->identities.advance(*search)) return false;
        ProgramIdentity identity =
            search ? search->program() : ProgramIdentity();
        // Its owner not found as its client closed (or reset) it meanwhile: as above.
        if (identity.name.empty() && (socket || answered)) {
            // The socket is looked up once more to tell an owner that cannot be found from a
            // client that has left. Another inode means that the same pair of addresses now
            // belongs to a new socket. If no look-up was ever answered, this step is skipped and
            // the connection begins with an empty identity.
            const auto now = socket ? ProcessIdentityLookup::socketInfo(tcpTransport, local, remote) : std::nullopt;
            if (!now || now->closed() || now->inode != socket->inode) {
                connection->resetClosed();
                return true;
            }
        }
        connection->begin(std::move(identity));
        return true;
    });
    return true;
}

// Subordinate uids count as the account that owns them: if uid 1000 owns 100000 to 165535, a
// socket of uid 100033 is charged to 1000. Sockets without information share the one
// unknownAccount.
TproxyFlowSource::Impl::Account TproxyFlowSource::Impl::accountOf(
    const std::optional<ProcessIdentityLookup::SocketInfo>& socket) {
    return socket ? subordinateIds.ownerOf(socket->uid) : FlowAdmission::unknownAccount;
}

void TproxyFlowSource::Impl::noteResetClosed() {
    // The counter takes in each case, while the log line appears only when the limiter admits it.
    ++resetClosed;
    if (auto line = closedLog.admit("Connections closed by their clients before they were admitted are reset")) {
        logger.write(LogLevel::warning, std::move(*line));
    }
}

void TproxyFlowSource::Impl::noteDroppedClosed() {
    ++droppedClosed;
    if (auto line = closedLog.admit("Datagrams from sockets closed before they were admitted are dropped")) {
        logger.write(LogLevel::warning, std::move(*line));
    }
}

// Tries again to admit the parked connection. The socket is taken out under the lock but admitted
// after it is released, because admit locks the same mutex when it has to park the socket again.
// In that case accepting stays at rest and a later wake comes back here.
void TproxyFlowSource::Impl::resume(TcpListener& listener) {
    std::optional<tcp::socket> socket;
    {
        std::lock_guard lock(listener.mutex);
        if (!listener.parked) return;
        socket.emplace(std::move(*listener.parked));
        listener.parked.reset();
    }
    if (listener.acceptor.is_open() && admit(listener, std::move(*socket))) accept(listener);
}

void TproxyFlowSource::Impl::acceptFailed(TcpListener& listener, const boost::system::error_code& ec) {
    ++acceptFailures;
    // Other errors concern a single connection attempt, so waiting for the next one goes on at
    // once.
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
    // The timer holds only a weak pointer, so it does not keep the Impl alive. Each tick arms the
    // next, and the chain ends once running is false.
    trimTimer->async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || !self->running) return;
        self->trimmer.tick(self->admission.events());
        self->scheduleTrim();
    });
}

// Opens the TCP and UDP listeners on the loopback addresses, all on one port, because the rules
// are given a single port. It runs before the io threads exist. Failures of IPv4 throw; a missing
// IPv6 only switches off options.rules.ipv6, which start reads afterwards for the rules.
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
        tproxy::setTransparent(fd, v6);
        tproxy::setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR");
        // This option can be set only before the bind.
        if (v6) tproxy::setOption(fd, SOL_IPV6, IPV6_V6ONLY, 1, "IPV6_V6ONLY");
        // Accepted connections inherit the mark: their packets pass the rules untouched.
        tproxy::setMark(fd, options.rules.proxyMark);
        boost::system::error_code ec;
        acceptor.bind(at, ec);
        // The host can open IPv6 sockets but has no ::1 address, which shows only at the bind.
        if (ec.value() == EADDRNOTAVAIL && v6) {
            logger.warning("IPv6 unavailable (%s); intercepting IPv4 only", ec.message().c_str());
            options.rules.ipv6 = false;
            continue;
        }
        if (ec) throw FlowSourceError("Cannot bind TCP " + address.to_string() + ": " + ec.message());
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) throw FlowSourceError("Cannot listen on " + address.to_string() + ": " + ec.message());
        // Accepted in batches once it is readable.
        acceptor.non_blocking(true, ec);
        if (ec) throw FlowSourceError("Cannot listen on " + address.to_string() + ": " + ec.message());
        // With port 0 the system chooses for the first listener, and the following ones take over
        // that number: if IPv4 gets 41000, IPv6 is bound to 41000 too.
        if (port == 0) port = acceptor.local_endpoint().port();
        listeners.push_back(std::move(listener));
        udpListeners.push_back(std::make_shared<TproxyUdpListener>(shared_from_this(), udp::endpoint(address, port)));
    }
    boundPort = port;
}

void TproxyFlowSource::Impl::closeEverything() {
    boost::system::error_code ignored;
    for (auto& listener : listeners) {
        listener->acceptor.close(ignored);
        listener->retry.cancel();
        // The mutex guards parked against a resume that takes the socket out at the same time.
        std::lock_guard lock(listener->mutex);
        if (listener->parked) listener->parked->close(ignored);
    }
    for (auto& listener : udpListeners) listener->close();
    if (trimTimer) trimTimer->cancel();
    std::vector<std::weak_ptr<TproxyTcpConnection>> live;
    {
        std::lock_guard lock(liveMutex);
        // Copied under the lock and closed after it, so that closeNow does not run while liveMutex
        // is held.
        live.assign(liveConnections.begin(), liveConnections.end());
    }
    for (auto& weak : live) {
        if (auto connection = weak.lock()) connection->closeNow();
    }
}

// Used by stop after the threads are joined, and by start when it fails before they exist, so
// nothing else runs io. The queues stop first, so that they hand in no new work while the sockets
// close.
void TproxyFlowSource::Impl::shutdown() {
    subordinateIds.setOnChange({});
    lookups.stop();
    connector.stop();
    wakes.stop();
    closeEverything();
    // A stopped io_context runs nothing until it is restarted. The calling thread then runs the
    // handlers of the cancelled operations, for a second at most; they hold the Impl and refer to
    // listeners, so the listeners are cleared only after them.
    io.restart();
    io.run_for(std::chrono::seconds(1));
    udpListeners.clear();
    listeners.clear();
}

TproxyFlowSource::TproxyFlowSource(Options options, Logger logger)
    : options_(std::move(options)), logger_(std::move(logger)) {}

TproxyFlowSource::~TproxyFlowSource() { stop(); }

uint16_t TproxyFlowSource::port() const { return impl_ ? impl_->boundPort : 0; }

// Without a running source everything is zero, and a new start counts from zero again, as the
// counters belong to the Impl. They are read one after another, so the numbers need not fit one
// exact moment.
TproxyFlowSource::Statistics TproxyFlowSource::statistics() const {
    Statistics result;
    if (!impl_) return result;
    const auto admitted = impl_->admission.statistics();
    result.flows = admitted.flows;
    result.peakFlows = admitted.peakFlows;
    result.flowLimit = admitted.flowLimit;
    result.accountShare = admitted.accountShare;
    result.acceptFailures = impl_->acceptFailures.load();
    result.datagramsDroppedAtLimit = impl_->datagramsDroppedAtLimit.load();
    result.refusedAtAccountShare = admitted.refusedAtAccountShare;
    result.refusedUnfinished = admitted.refusedUnfinished;
    result.resetClosed = impl_->resetClosed.load();
    result.droppedClosed = impl_->droppedClosed.load();
    result.endedClosed = impl_->endedClosed.load();
    result.bytesPeeked = impl_->bytesPeeked.load();
    result.firstBytesWakes = impl_->firstBytesWakes.load();
    result.wakesDeferred = impl_->wakes.deferred();
    result.datagramsDroppedOverBudget = impl_->datagramsDroppedOverBudget.load();
    result.datagramsDropped = impl_->udpDrops.total();
    return result;
}

size_t TproxyFlowSource::flowLimitFor(size_t maxFlows, uint64_t descriptorLimit) {
    // Two descriptors are reckoned for each flow. With 1000 left beyond the reserve and maxFlows
    // 4096, room is 500 and so is the limit; with none left the limit is still 1.
    const uint64_t room = descriptorLimit > reservedDescriptors ? (descriptorLimit - reservedDescriptors) / 2 : 0;
    return static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(maxFlows, room)));
}

size_t TproxyFlowSource::accountShareFor(size_t flowLimit, size_t maxFlowsPerAccount) {
    return FlowAdmission::accountShareFor(flowLimit, maxFlowsPerAccount);
}

// Takes effect at the next start, which copies it into the new Impl; a running source keeps the
// one it has.
void TproxyFlowSource::setOwnerClaim(OwnerClaim ownerClaim) { ownerClaim_ = std::move(ownerClaim); }

void TproxyFlowSource::setRuledPrograms(std::shared_ptr<RuledPrograms> rules) { ruledPrograms_ = std::move(rules); }

void TproxyFlowSource::start(Handler handler) {
    if (impl_) throw FlowSourceError("The flow source is already running");
    rlimit descriptors{};
    // A limit that is infinite or cannot be read becomes the largest number, so that maxFlows
    // alone decides.
    const uint64_t descriptorLimit = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                                         ? descriptors.rlim_cur
                                         : UINT64_MAX;
    const size_t flowLimit = flowLimitFor(options_.maxFlows, descriptorLimit);
    // Kept in a local until the end: if a step throws, impl_ stays empty and start can be called
    // again.
    auto impl = std::make_shared<Impl>(options_, logger_, flowLimit, accountShareFor(flowLimit, options_.maxFlowsPerAccount));
    impl->handler = std::move(handler);
    impl->ownerClaim = ownerClaim_;
    if (ruledPrograms_) impl->identities.setRules(ruledPrograms_);
    // A search reads its socket's account's tables first, its subordinate uids' with them.
    impl->identities.setAccounts([raw = impl.get()](uint32_t uid) { return raw->subordinateIds.ownerOf(uid); });
    impl->largeBuffers.limit = largeBufferLimit();
    if (flowLimit < options_.maxFlows) {
        impl->logger.warning("The descriptor limit (%llu) leaves room for %zu flows at once, not %zu",
                             static_cast<unsigned long long>(descriptorLimit), flowLimit, options_.maxFlows);
    }
    try {
        impl->openListeners();
        if (options_.installRules) {
            // Copied only after openListeners, which may have switched IPv6 off and has fixed the
            // port.
            auto ruleOptions = impl->options.rules;
            ruleOptions.port = impl->boundPort;
            impl->rules = std::make_unique<TproxyRules>(ruleOptions);
            // An account and its subordinate uids share one bound on
            // unanswered datagrams, kept as /etc/subuid changes (a failed
            // update tried again at the next recheck).
            impl->subordinateIds.setOnChange([raw = impl.get()] {
                try {
                    raw->rules->setSubordinateAccounts(raw->subordinateIds.accounts());
                    return true;
                } catch (const std::exception& e) {
                    raw->logger.error("Subordinate uids' rules were not updated: %s", e.what());
                    return false;
                }
            });
            // Set before the rules are installed, so that they know the subordinate uids from the
            // first packet on.
            impl->rules->setSubordinateAccounts(impl->subordinateIds.accounts());
            impl->rules->install();
        }
    } catch (const boost::system::system_error& e) {
        impl->shutdown();
        throw FlowSourceError(e.what());
    } catch (...) {
        // The UDP listeners were given shared pointers to the Impl, which holds them in turn;
        // shutdown clears them, as dropping the local pointer alone would not free either.
        impl->shutdown();
        throw;
    }
    // Keeps run() from returning while nothing is pending; stop takes it away again.
    impl->work.emplace(impl->io.get_executor());
    // Set before the first wait and the threads, because the handlers do nothing while it is
    // false.
    impl->running = true;
    for (auto& listener : impl->listeners) impl->accept(*listener);
    for (auto& listener : impl->udpListeners) listener->start();
    impl->trimTimer.emplace(impl->io);
    impl->scheduleTrim();
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
        // The raw pointer holds because stop joins the threads before it lets go of the Impl.
        impl->threads.emplace_back([raw = impl.get()] { raw->io.run(); });
        ::pthread_setname_np(impl->threads.back().native_handle(), "flow-io");
    }
    impl_ = std::move(impl);
}

// Moving impl_ out makes a second call return at once. This must not be called on one of the
// flow-io threads, as a thread cannot join itself.
void TproxyFlowSource::stop() {
    if (!impl_) return;
    auto impl = std::move(impl_);
    impl->running = false;
    // Unset before the rules are removed, since the callback would otherwise write accounts into
    // rules that are being taken down.
    impl->subordinateIds.setOnChange({});
    // The rules go while the listeners are still open, so that new traffic is no longer steered to
    // sockets about to close.
    if (impl->rules) impl->rules->remove();
    impl->lookups.stop();
    impl->connector.stop();
    impl->wakes.stop();
    impl->work.reset();
    // Handlers still queued are left unrun here; shutdown restarts io and runs them on this
    // thread, where they find running false.
    impl->io.stop();
    for (auto& t : impl->threads) t.join();
    impl->threads.clear();
    impl->shutdown();
}

}  // namespace ferrow::platform
