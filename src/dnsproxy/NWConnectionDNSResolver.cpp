/*
 * Sends DNS queries over UDP to a list of servers, one after another, until one answers, the list
 * ends or the caller's deadline passes. resolve() picks the Lane of one pool context, whose
 * sockets, queue and timer are touched only on its executor and so need no lock. There start()
 * queues the query and attempt() sends it on a shared connected socket; readable() and answer()
 * match replies to it, while expire() and socketFailed() move it to the next server. An answer or
 * the final failure goes through finish(), which removes the query before its completion runs.
 */
#include "dnsproxy/NWConnectionDNSResolver.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/RandomQueryID.h"

namespace ferrow::dnsproxy {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using platform::LogLevel;

namespace {

platform::LogLevel minimumLevel(shared::LoggingLevel level) {
    switch (level) {
        case shared::LoggingLevel::minimal: return platform::LogLevel::error;
        case shared::LoggingLevel::normal: return platform::LogLevel::info;
        case shared::LoggingLevel::verbose: return platform::LogLevel::debug;
    }
    // Reached only by a value outside the enumerators, which is treated like minimal.
    return platform::LogLevel::error;
}

}  // namespace

// Built by prepare() and then shared as const, so queries on different lanes can read one list
// without locking.
struct NWConnectionDNSResolver::ServerList {
    struct Server {
        std::optional<udp::endpoint> endpoint;  // none: not an address
        std::string name;
    };
    std::vector<Server> servers;
    std::string names;  // joined with ", "
};

// The sockets, outstanding queries and deadlines of one context. Touched only
// on its executor; handlers keep it alive, so it outlives the resolver.
struct NWConnectionDNSResolver::Lane : std::enable_shared_from_this<Lane> {
    using Strand = asio::strand<asio::io_context::executor_type>;
    // Datagrams taken by one recvmmsg() call; slots holds 8 × 65536 = 524288 bytes for them.
    static constexpr size_t receiveBatch = 8;
    // More than a UDP length field can state, so a datagram is not cut short.
    static constexpr size_t slotSize = 65536;
    // Batches read from one socket in a row before other work gets a turn.
    static constexpr int maxRounds = 8;

    // Declared ahead because Pending points to its Socket while Socket keeps iterators to Pending
    // entries.
    struct Socket;
    // One query, from its start to its completion; at rest it is outstanding
    // on one socket under `id`, until `deadline`.
    struct Pending {
        std::vector<uint8_t> query;  // bytes 0-1: the identifier of the current attempt
        // The caller's own identifier, put back into the answer because the attempts overwrite
        // bytes 0-1 of the query.
        uint16_t clientId = 0;
        std::shared_ptr<const ServerList> servers;
        size_t index = 0;  // the server of the current attempt
        Completion completion;
        // Set only while an attempt is outstanding; reset before the next attempt or the
        // completion.
        std::shared_ptr<Socket> socket;
        uint16_t id = 0;
        Clock::time_point deadline;
        Clock::time_point until = Clock::time_point::max();  // the caller's deadline for the whole query
    };
    // Ordered by deadline: most attempts get the same timeout and go last.
    using Queue = std::list<Pending>;

    struct Socket {
        explicit Socket(const asio::any_io_executor& executor) : socket(executor) {}
        udp::socket socket;
        size_t server = 0;  // in Lane::servers
        // Counts successful sends over the socket's life and does not drop when answers arrive; at
        // maxQueriesPerSocket the socket retires.
        size_t sent = 0;
        Clock::time_point openedAt;
        bool retiring = false;  // takes no new queries; closed once nothing is outstanding
        bool closed = false;
        // True while a wait for readability is running, so that watch() does not start a second
        // one.
        bool waiting = false;
        // By identifier. The stored iterators stay valid because std::list keeps its nodes in
        // place when place() moves an entry or finish() erases another one.
        std::unordered_map<uint16_t, Queue::iterator> outstanding;
    };
    // Entries are added but not removed until shutdown(), so the index kept in Socket::server
    // stays valid.
    struct Server {
        udp::endpoint endpoint;
        std::string name;
        std::vector<std::shared_ptr<Socket>> sockets;
    };

    Lane(asio::io_context& context, bool ownThread, platform::Logger logger, std::chrono::milliseconds timeout,
         IdSource ids)
        : context(context),
          strand(ownThread ? std::nullopt : std::optional<Strand>(asio::make_strand(context))),
          executor(strand ? asio::any_io_executor(*strand) : asio::any_io_executor(context.get_executor())),
          timer(executor),
          logger(std::move(logger)),
          timeout(timeout),
          ids(std::move(ids)),
          spread(uint32_t(RandomQueryID::next()) << 16 | RandomQueryID::next() | 1u),
          slots(new uint8_t[receiveBatch * slotSize]) {}

    // Whether start() may be called directly. With a strand, running on some thread of the context
    // is not enough: the call must come from inside the strand.
    bool onOwnThread() const {
        return strand ? strand->running_in_this_thread() : context.get_executor().running_in_this_thread();
    }

    // fromResolve: called inside resolve(), whose caller must see no completion before it returns.
    void start(Pending pending, bool fromResolve) {
        if (shut) return;
        // Queued before the first attempt, since attempt(), place() and finish() all work on a
        // list position.
        queue.push_back(std::move(pending));
        if (fromResolve) ++insideResolve;
        attempt(std::prev(queue.end()), fromResolve);
        if (fromResolve) --insideResolve;
    }

    // Sends the query to its current server, or the next that takes it; completes with nothing after the last.
    void attempt(Queue::iterator it, bool fromResolve) {
        auto& pending = *it;
        const auto& list = pending.servers->servers;
        // index only grows, so a list entry gets at most one attempt per query, whichever of a bad
        // address, a send error, a socket error or a timeout ended it.
        while (pending.index < list.size()) {
            if (Clock::now() >= pending.until) {
                logger.debug("[NWCONN] Deadline reached before server %zu/%zu", pending.index + 1, list.size());
                finish(it, std::nullopt, fromResolve);
                return;
            }
            const auto& server = list[pending.index];
            if (logger.isEnabled(LogLevel::debug)) {
                logger.debug("[NWCONN] Trying server %zu/%zu: %s", pending.index + 1, list.size(), server.name.c_str());
            }
            std::string error = "not an address";
            // On failure socketFor() replaces the text in error; for an entry without an endpoint
            // the initial text is logged.
            auto socket = server.endpoint ? socketFor(*server.endpoint, server.name, error) : nullptr;
            if (!socket) {
                logger.error("[NWCONN] Connection failed to %s: %s", server.name.c_str(), error.c_str());
                ++pending.index;
                continue;
            }
            // An identifier no other outstanding query of this socket has.
            uint16_t id;
            // socketFor() returns a socket with fewer than maxOutstandingPerSocket entries, so a
            // free identifier exists as long as that limit stays below 65536.
            do {
                id = ids();
            } while (socket->outstanding.contains(id));
            // High byte first, as on the wire: 0x1234 is stored as 0x12, 0x34.
            pending.query[0] = static_cast<uint8_t>(id >> 8);
            pending.query[1] = static_cast<uint8_t>(id);
            ssize_t sent;
            do {
                // Does not block the lane: a full send buffer counts as a failed attempt, and the
                // query goes to its next server.
                sent = ::send(socket->socket.native_handle(), pending.query.data(), pending.query.size(), MSG_DONTWAIT);
            } while (sent < 0 && errno == EINTR);
            if (sent < 0) {
                const std::string reason = std::strerror(errno);
                logger.error("[NWCONN] Send failed to %s: %s", server.name.c_str(), reason.c_str());
                ++pending.index;
                // An error the socket kept from earlier (a refusal) concerns its other queries too.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) socketFailed(socket, reason);
                continue;
            }
            // Recording the query after the send loses no answer, because replies are read on this
            // same executor and so not before attempt() returns.
            pending.id = id;
            pending.socket = socket;
            // With a timeout of 2 s and the caller's deadline 1.5 s away, the attempt gets 1.5 s.
            pending.deadline = std::min(Clock::now() + timeout, pending.until);
            socket->outstanding.emplace(id, it);
            if (++socket->sent >= maxQueriesPerSocket) socket->retiring = true;
            place(it);
            watch(socket);
            armTimer();
            return;
        }
        logger.error("[NWCONN] All %zu servers failed", list.size());
        finish(it, std::nullopt, fromResolve);
    }

    // Moves the query to its place by deadline, looking from the back.
    void place(Queue::iterator it) {
        // Deadlines 10, 12, 15 and a query with 13: the search passes 15, stops behind 12 and
        // places the query between them. Equal deadlines keep their order of arrival.
        auto position = queue.end();
        while (position != queue.begin()) {
            auto before = std::prev(position);
            if (before != it && before->deadline <= it->deadline) break;
            position = before;
        }
        // Relinks the node without copying it, so the iterator held in outstanding stays good; it
        // changes nothing when the query is already in place.
        queue.splice(position, queue, it);
    }

    // The caller must already have removed the query from its socket's outstanding map, which
    // would otherwise keep an iterator to an erased entry.
    void finish(Queue::iterator it, std::optional<std::vector<uint8_t>> answer, bool later) {
        // Taken out before the erase that destroys the entry. By the time it runs the query is
        // gone, so the completion may call resolve() again.
        auto completion = std::move(it->completion);
        queue.erase(it);
        // Inside resolve() the completions of other queries wait too (a refusal fails them all at once).
        if (!later && insideResolve == 0) return completion(std::move(answer));
        asio::post(executor, [completion = std::move(completion), answer = std::move(answer)]() mutable {
            completion(std::move(answer));
        });
    }

    // A socket for the server that can take one more query: one of its open
    // ones at random, a new one while fewer than socketsPerServer are open.
    std::shared_ptr<Socket> socketFor(const udp::endpoint& endpoint, const std::string& name, std::string& error) {
        // Servers are told apart by endpoint, so lists that name the same address and port share
        // its sockets.
        size_t index = 0;
        while (index < servers.size() && servers[index].endpoint != endpoint) ++index;
        if (index == servers.size()) servers.push_back(Server{endpoint, name, {}});
        auto& server = servers[index];
        const auto now = Clock::now();
        std::array<Socket*, socketsPerServer + maxOutstandingPerSocket> usable{};
        size_t usableCount = 0;
        // One pass retires sockets that are too old, closes and drops retired ones with nothing
        // outstanding, and collects those that can take a query.
        std::erase_if(server.sockets, [&](const std::shared_ptr<Socket>& socket) {
            if (!socket->retiring && now - socket->openedAt >= maxSocketAge) socket->retiring = true;
            if (socket->retiring && socket->outstanding.empty()) close(*socket);
            if (socket->closed) return true;
            if (!socket->retiring && socket->outstanding.size() < maxOutstandingPerSocket &&
                usableCount < usable.size()) {
                // Plain pointers are enough: erase_if() may shift the shared pointers in the
                // vector, but the sockets themselves do not move.
                usable[usableCount++] = socket.get();
            }
            return false;
        });
        // Retiring and full sockets do not count here, so a server can for a while have more than
        // socketsPerServer open.
        if (usableCount < socketsPerServer) {
            auto fresh = std::make_shared<Socket>(executor);
            boost::system::error_code ec;
            fresh->socket.open(endpoint.protocol(), ec);
            // The kernel picks a random source port for the connected socket.
            if (!ec) fresh->socket.connect(endpoint, ec);
            if (!ec) fresh->socket.non_blocking(true, ec);
            if (!ec) {
                fresh->server = index;
                fresh->openedAt = now;
                server.sockets.push_back(fresh);
                return fresh;
            }
            error = ec.message();
            // A failed open matters only when no other socket can take the query; otherwise one of
            // the usable ones is chosen below.
            if (usableCount == 0) return nullptr;
        }
        // A xorshift step: from 1 it gives 8193, 8193 and then 270369, which among 4 usable
        // sockets picks number 1. Zero would stay zero for good, which is why the seed has its
        // lowest bit set.
        spread ^= spread << 13;
        spread ^= spread >> 17;
        spread ^= spread << 5;
        Socket* chosen = usable[spread % usableCount];
        // Finds the shared pointer that belongs to the chosen plain one.
        for (auto& socket : server.sockets) {
            if (socket.get() == chosen) return socket;
        }
        return nullptr;  // not reached
    }

    void close(Socket& socket) {
        if (socket.closed) return;
        socket.closed = true;
        boost::system::error_code ignored;
        // Also ends a running wait, whose handler then sees an error or the closed flag and stops.
        socket.socket.close(ignored);
    }

    // A socket that carried its share closes once its last query is done.
    void release(const std::shared_ptr<Socket>& socket) {
        if (socket->retiring && socket->outstanding.empty()) close(*socket);
    }

    void watch(const std::shared_ptr<Socket>& socket) {
        if (socket->waiting || socket->closed) return;
        socket->waiting = true;
        // Waits for readability only; readable() does the reading. The handler holds the lane and
        // the socket, so both last until it has run.
        socket->socket.async_wait(udp::socket::wait_read,
                                  [self = shared_from_this(), socket](boost::system::error_code ec) {
                                      // Cleared before readable(), which may call watch() again
                                      // and would otherwise be turned away.
                                      socket->waiting = false;
                                      if (ec || socket->closed || self->shut) return;
                                      self->readable(socket);
                                  });
    }

    void readable(const std::shared_ptr<Socket>& socket) {
        // At most 8 rounds of 8, so 64 datagrams, before the executor can run other handlers.
        for (int round = 0; round < maxRounds; ++round) {
            for (size_t i = 0; i < receiveBatch; ++i) {
                vectors[i] = iovec{slots.get() + i * slotSize, slotSize};
                // Rebuilt for each call because recvmmsg() writes its results into these headers.
                messages[i].msg_hdr = msghdr{};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            int received;
            do {
                received = ::recvmmsg(socket->socket.native_handle(), messages.data(), receiveBatch, MSG_DONTWAIT,
                                      nullptr);
            } while (received < 0 && errno == EINTR);
            if (received < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                // On a connected UDP socket an ICMP refusal of an earlier send shows up here as an
                // error.
                return socketFailed(socket, std::strerror(errno));
            }
            // answer() can close the socket, either by finishing the last query of a retiring one
            // or through a new query started by a completion; the remaining datagrams are then
            // skipped.
            for (int i = 0; i < received && !socket->closed; ++i) {
                answer(socket, slots.get() + size_t(i) * slotSize, messages[size_t(i)].msg_len);
            }
            // A batch that is not full means that the socket was drained.
            if (socket->closed || size_t(received) < receiveBatch) break;
        }
        // With nothing outstanding the socket is left unwatched; the next successful attempt() on
        // it watches it again.
        if (!socket->outstanding.empty()) watch(socket);
    }

    // A datagram that does not fit is ignored and does not fail the query, so the right answer can
    // still arrive until the deadline.
    void answer(const std::shared_ptr<Socket>& socket, const uint8_t* data, size_t size) {
        const std::string& name = servers[socket->server].name;
        // The socket is connected: only the server's address and port get here.
        if (size < minResponseSize) {
            logger.info("[NWCONN] Invalid response from %s: %zu bytes - ignored", name.c_str(), size);
            return;
        }
        const uint16_t id = static_cast<uint16_t>((data[0] << 8) | data[1]);
        auto found = socket->outstanding.find(id);
        if (found == socket->outstanding.end()) {
            logger.info("[NWCONN] Transaction ID mismatch from %s - ignored", name.c_str());
            return;
        }
        auto it = found->second;
        // A matching identifier is not enough. The comparison uses the query as sent, so it must
        // come before the caller's identifier goes back into the answer.
        if (!DNSMessage::answersQuery(it->query, std::span<const uint8_t>(data, size))) {
            logger.info("[NWCONN] Answer from %s does not match the query - ignored", name.c_str());
            return;
        }
        logger.info("[NWCONN] Received %zu bytes from %s", size, name.c_str());
        // Copied out of the slot, which the next batch overwrites.
        std::vector<uint8_t> bytes(data, data + size);
        bytes[0] = static_cast<uint8_t>(it->clientId >> 8);  // the caller's identifier again
        bytes[1] = static_cast<uint8_t>(it->clientId);
        // The order matters: release() closes a retiring socket only once its map is empty, and
        // finish() destroys the entry that the map points to.
        socket->outstanding.erase(found);
        it->socket.reset();
        release(socket);
        finish(it, std::move(bytes), false);
    }

    // A refusal or another error on the socket: every query on it goes on to its next server.
    void socketFailed(const std::shared_ptr<Socket>& socket, const std::string& reason) {
        // Retired and closed before the retries, so that socketFor() cannot hand this socket out
        // again.
        socket->retiring = true;
        close(*socket);
        // Moved out because the attempts below can run completions and start queries; the loop
        // walks a map that they cannot change.
        auto outstanding = std::move(socket->outstanding);
        socket->outstanding.clear();
        const std::string name = servers[socket->server].name;  // a copy: the attempts may add servers
        for (auto& [id, it] : outstanding) {
            logger.error("[NWCONN] Receive failed from %s: %s", name.c_str(), reason.c_str());
            it->socket.reset();
            ++it->index;
            attempt(it, false);
        }
    }

    void armTimer() {
        // One wait at a time. An answer does not cancel it: if nothing is due when it fires,
        // expire() just arms it for the entry then in front.
        if (timerArmed || queue.empty()) return;
        timerArmed = true;
        timer.expires_at(queue.front().deadline);
        timer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            self->timerArmed = false;
            if (ec || self->shut) return;
            self->expire();
        });
    }

    void expire() {
        const auto now = Clock::now();
        // Each turn either erases the front entry or gives it a new deadline and a new place, so
        // the loop works through the expired ones.
        while (!queue.empty() && queue.front().deadline <= now) {
            auto it = queue.begin();
            if (auto socket = std::move(it->socket)) {
                logger.info("[NWCONN] Timeout after %llds for server %s",
                            static_cast<long long>(timeout.count() / 1000), servers[socket->server].name.c_str());
                // Frees the identifier, so a late reply to this attempt finds no entry and is
                // ignored.
                socket->outstanding.erase(it->id);
                release(socket);
            }
            ++it->index;
            attempt(it, false);
        }
        armTimer();
    }

    void shutdown() {
        // Handlers that are already queued still run after this; they see the flag and leave the
        // cleared state alone.
        shut = true;
        timer.cancel();
        for (auto& server : servers) {
            for (auto& socket : server.sockets) close(*socket);
        }
        servers.clear();
        // Destroys the waiting completions without calling them.
        queue.clear();
    }

    asio::io_context& context;
    std::optional<Strand> strand;  // none when the context has one thread to itself
    // Initialised from strand and itself used to build timer, so these members must keep their
    // order.
    asio::any_io_executor executor;
    asio::steady_timer timer;
    bool timerArmed = false;
    bool shut = false;
    int insideResolve = 0;
    platform::Logger logger;
    std::chrono::milliseconds timeout;
    IdSource ids;
    uint32_t spread;  // picks among a server's sockets
    Queue queue;
    std::vector<Server> servers;
    std::unique_ptr<uint8_t[]> slots;  // left uninitialised: only what datagrams fill is touched
    std::array<mmsghdr, receiveBatch> messages{};
    std::array<iovec, receiveBatch> vectors{};
};

NWConnectionDNSResolver::NWConnectionDNSResolver(platform::IoThreadPool& pool, platform::Logger logger,
                                                 shared::LoggingLevel level, std::chrono::milliseconds perServerTimeout,
                                                 IdSource ids)
    : pool_(pool), logger_(logger.withOwnLevel()) {
    updateLoggingLevel(level);
    if (!ids) ids = &RandomQueryID::next;
    // One lane per context, at the same index, which is how resolve() finds the lane of the thread
    // it runs on.
    for (size_t i = 0; i < pool_.contextCount(); ++i) {
        lanes_.push_back(std::make_shared<Lane>(pool_.context(i), pool_.contextCount() > 1, logger_, perServerTimeout,
                                                ids));
    }
}

NWConnectionDNSResolver::~NWConnectionDNSResolver() {
    // Posted because a lane may be touched only on its executor; the captured pointer keeps it
    // alive after lanes_ is gone.
    for (auto& lane : lanes_) asio::post(lane->executor, [lane] { lane->shutdown(); });
}

void NWConnectionDNSResolver::updateLoggingLevel(shared::LoggingLevel level) {
    logger_.setMinimumLevel(minimumLevel(level));
}

std::shared_ptr<const NWConnectionDNSResolver::ServerList> NWConnectionDNSResolver::prepare(
    std::vector<platform::SocketAddress> servers) {
    auto list = std::make_shared<ServerList>();
    for (const auto& server : servers) {
        boost::system::error_code ec;
        auto address = asio::ip::make_address(server.address(), ec);
        std::optional<udp::endpoint> endpoint;
        // A server whose address does not parse keeps its place without an endpoint; attempt()
        // logs it and goes on to the next.
        if (!ec) endpoint.emplace(address, server.port());
        list->servers.push_back({endpoint, server.toString()});
        if (!list->names.empty()) list->names += ", ";
        list->names += list->servers.back().name;
    }
    return list;
}

void NWConnectionDNSResolver::resolve(std::vector<uint8_t> query, std::vector<platform::SocketAddress> servers,
                                      Completion completion, Deadline until) {
    resolve(std::move(query), prepare(std::move(servers)), std::move(completion), until);
}

void NWConnectionDNSResolver::resolve(std::vector<uint8_t> query, std::shared_ptr<const ServerList> servers,
                                      Completion completion, Deadline until) {
    if (!servers || servers->servers.empty()) {
        logger_.error("[NWCONN] No DNS servers provided");
        // Posted, so the completion does not run before resolve() returns.
        asio::post(pool_.context(), [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    if (logger_.isEnabled(LogLevel::debug)) {
        logger_.debug("[NWCONN] Resolving via NWConnection UDP - servers: %s", servers->names.c_str());
    }
    // This also guarantees that bytes 0 and 1 exist, which the identifier code here and in
    // attempt() relies on.
    if (query.size() < DNSMessage::headerSize) {
        // Nothing can answer it.
        logger_.error("[NWCONN] All %zu servers failed", servers->servers.size());
        asio::post(pool_.context(), [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    Lane::Pending pending;
    // Read before the query is moved away: bytes 0x12 0x34 give 0x1234.
    pending.clientId = static_cast<uint16_t>((query[0] << 8) | query[1]);
    pending.query = std::move(query);
    pending.servers = std::move(servers);
    pending.completion = std::move(completion);
    pending.until = until;
    // On a pool thread its own context's sockets, with no hand-off.
    const size_t index = pool_.currentIndex();
    // true makes completions wait until this call has returned.
    if (index < lanes_.size() && lanes_[index]->onOwnThread()) {
        lanes_[index]->start(std::move(pending), true);
        return;
    }
    // A pool thread outside the lane's executor still uses its own context's lane; other callers
    // take turns, so with 4 lanes counts 4 and 5 go to lanes 0 and 1.
    auto lane = lanes_[index < lanes_.size() ? index : nextLane_.fetch_add(1) % lanes_.size()];
    asio::post(lane->executor,
               [lane, pending = std::move(pending)]() mutable { lane->start(std::move(pending), false); });
}

}  // namespace ferrow::dnsproxy
