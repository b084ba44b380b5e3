/*
 * Receives DNS messages over UDP and TCP on a list of addresses, passes them to one handler and
 * sends back its answers, given at once or later through a reply. start() binds a group of UDP
 * sockets and one TCP acceptor to the same port for each address, and begins receiving only when
 * all are bound. UDP is read and answered in batches, while TCP runs a length-prefixed read loop
 * per connection, with limits on waiting answers and open connections. Pending callbacks and
 * replies hold shared pointers to their endpoint or connection, so these outlive stop(), which
 * closes each on its own executor.
 */
#include "platform/DnsListener.h"

#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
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

#include "platform/OutOfDescriptors.h"

namespace ferrow::platform {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using Strand = asio::strand<asio::io_context::executor_type>;

namespace {

SocketAddress toSocketAddress(const asio::ip::address& address, uint16_t port) {
    return SocketAddress(address.to_string(), port);
}

// The address has to be a numeric IP: make_address throws on text it cannot parse, and in bindPair
// that exception leaves through start().
template <typename Protocol>
typename Protocol::endpoint toEndpoint(const SocketAddress& address) {
    return typename Protocol::endpoint(asio::ip::make_address(address.address()), address.port());
}

// Runs fn on the executor and waits for it.
template <typename Executor, typename Fn>
void runOn(const Executor& executor, Fn fn) {
    // The promise, the future and fn live on the caller's stack and are captured by reference,
    // which holds only because the caller waits. The executor's context must therefore be running,
    // and the caller must not be occupying the thread or strand that has to run fn, or the wait
    // never ends.
    std::promise<void> done;
    auto future = done.get_future();
    asio::post(executor, [&] {
        fn();
        done.set_value();
    });
    future.wait();
}

}  // namespace

using InlineHandler = DnsListener::InlineHandler;

// One UDP socket and its receive loop. A completed receive takes whatever
// else is queued with recvmmsg, answers the batch on this thread and sends
// the answers with one sendmmsg, together with the answers given later
// through replies that are waiting by then. On a pool of one context per
// thread the socket needs no strand: a reply called on its own thread joins
// the next sendmmsg at once, others come over through the context.
struct UdpEndpoint : std::enable_shared_from_this<UdpEndpoint> {
    static constexpr size_t batchSize = 32;
    // 64 KiB is more than a 16-bit UDP length can describe, so a datagram is not cut short. With
    // 32 slots the buffer spans 2 MiB per socket.
    static constexpr size_t slotSize = 65536;
    // Batches taken in a row before going back to Asio.
    static constexpr int maxRounds = 8;
    // Answers sent with one sendmmsg call at most.
    static constexpr size_t sendBatch = 64;

    // ownThread says that a single thread runs the context, so handlers on it cannot overlap and
    // the strand is left out. The members are initialised in the order of their declaration:
    // executor reads strand and socket reads executor, so those three must stay in that order.
    UdpEndpoint(asio::io_context& context, bool ownThread, std::shared_ptr<const InlineHandler> handler, Logger logger)
        : context(context),
          strand(ownThread ? std::nullopt : std::optional<Strand>(asio::make_strand(context))),
          executor(strand ? asio::any_io_executor(*strand) : asio::any_io_executor(context.get_executor())),
          socket(executor),
          handler(std::move(handler)),
          logger(std::move(logger)),
          // Left uninitialised: only the pages datagrams land in are ever touched.
          slots(new uint8_t[batchSize * slotSize]) {}

    // An answer waiting for the next sendmmsg; slots keep their buffers.
    struct Outgoing {
        std::vector<uint8_t> bytes;
        sockaddr_storage to{};
        socklen_t toLength = 0;
    };

    // View of one datagram for the length of the handler call. The bytes and the sender address
    // point into the endpoint's receive buffers, which the next batch overwrites, so neither may
    // be kept after the handler returns.
    struct Exchange final : DnsListener::Exchange {
        Exchange(UdpEndpoint& owner, std::span<const uint8_t> bytes, const sockaddr* from, socklen_t fromLength)
            : owner(owner), bytes(bytes), from(from), fromLength(fromLength) {}

        std::span<const uint8_t> message() const override { return bytes; }
        DnsListener::Transport transport() const override { return DnsListener::Transport::udp; }
        // The textual address is made on the first call and cached, so a handler that never asks
        // for the peer does not pay for the formatting. The reference lives as long as this
        // exchange.
        const DnsListener::Peer& peer() override {
            if (!formatted) {
                auto endpoint = sender();
                formatted = DnsListener::Peer{DnsListener::Transport::udp,
                                              toSocketAddress(endpoint.address(), endpoint.port())};
            }
            return *formatted;
        }
        // Copies the sender's address into the closure, since the array it points to is reused by
        // later batches. The shared pointer keeps the endpoint alive until the reply is destroyed,
        // even after the listener has stopped.
        DnsListener::Reply takeReply() override {
            sockaddr_storage to{};
            const socklen_t length = std::min<socklen_t>(fromLength, sizeof to);
            std::memcpy(&to, from, length);
            return [self = owner.shared_from_this(), to, length](std::vector<uint8_t> answer) {
                self->sendLater(std::move(answer), to, length);
            };
        }
        udp::endpoint sender() const {
            udp::endpoint endpoint;
            // Rebuilds an Asio endpoint from the raw address. sockaddr_in6 is the larger of the
            // two address forms in use, so it bounds the copy for IPv4 as well; resize then
            // records the length that was really filled in.
            std::memcpy(endpoint.data(), from, std::min<size_t>(fromLength, sizeof(sockaddr_in6)));
            endpoint.resize(std::min<size_t>(fromLength, sizeof(sockaddr_in6)));
            return endpoint;
        }

        UdpEndpoint& owner;
        std::span<const uint8_t> bytes;
        const sockaddr* from;
        socklen_t fromLength;
        std::optional<DnsListener::Peer> formatted;
    };

    // Tells whether endpoint state may be touched directly: inside the strand if there is one,
    // otherwise on a thread running the context, which is then the only one.
    bool onOwnThread() const {
        return strand ? strand->running_in_this_thread() : context.get_executor().running_in_this_thread();
    }

    // At most one such read is outstanding, because it is started again only at the end of
    // received(). It fills slot 0 and firstSender, which must stay untouched until it completes.
    void receive() {
        // Asio tries the read at once and otherwise waits for the socket.
        socket.async_receive_from(asio::buffer(slots.get(), slotSize), firstSender,
                                  [self = shared_from_this()](boost::system::error_code ec, size_t size) {
                                      self->received(ec, size);
                                  });
    }

    void received(boost::system::error_code ec, size_t size) {
        // Ends the loop: no new read is started, so this callback's reference to the endpoint goes
        // away. The is_open check covers a read that had already succeeded when the socket was
        // closed.
        if (ec == asio::error::operation_aborted || !socket.is_open()) return;
        if (ec) {
            logger.debug("UDP receive error: %s", ec.message().c_str());
            receive();
            return;
        }
        // The first datagram came through Asio; what is queued behind it is
        // taken straight from the socket, a batch at a time. While the socket
        // still had datagrams, what came during the answers is taken the same
        // way, which saves Asio's wait and read under a steady flow.
        size_t taken = takeQueued(1);
        // Slot 0 holds Asio's datagram and slots 1 to taken hold the queued ones, hence 1 + taken.
        // Later rounds fill from slot 0 again. One wake-up handles at most 8 batches of 32, or 256
        // datagrams, before other work on the context gets its turn.
        answerBatch(1 + taken, size);
        for (int round = 1; taken > 0 && round < maxRounds; ++round) {
            taken = takeQueued(0);
            if (taken == 0) break;
            answerBatch(taken, std::nullopt);
        }
        receive();
    }

    // Returns the first free entry without claiming it; the caller claims it by raising
    // outgoingCount. Growing the outbox may move its entries, so a reference from an earlier call
    // is no longer valid after this one.
    Outgoing& nextOutgoing() {
        if (outgoingCount == outbox.size()) outbox.emplace_back();
        return outbox[outgoingCount];
    }

    // firstSize: the first datagram's size when Asio received it.
    void answerBatch(size_t count, std::optional<size_t> firstSize) {
        for (size_t i = 0; i < count; ++i) {
            // Only entry 0 can come from Asio, and then its sender and size are in firstSender and
            // firstSize, as senders[0] and incoming[0] were not filled by this batch.
            const bool viaAsio = i == 0 && firstSize;
            const sockaddr* from = viaAsio ? firstSender.data() : reinterpret_cast<const sockaddr*>(&senders[i]);
            socklen_t fromLength =
                viaAsio ? static_cast<socklen_t>(firstSender.size()) : incoming[i].msg_hdr.msg_namelen;
            size_t length = viaAsio ? *firstSize : incoming[i].msg_len;
            Exchange exchange(*this, std::span<const uint8_t>(slots.get() + i * slotSize, length), from, fromLength);
            auto& out = nextOutgoing();
            out.bytes.clear();
            // While this is set, a reply called inside the handler is posted instead of queued.
            // Queuing it here would take the very entry the handler is writing to, or reallocate
            // the outbox under it.
            answering = true;
            const bool answered = (*handler)(exchange, out.bytes);
            answering = false;
            // The entry stays unclaimed when the handler will answer later or has nothing to send,
            // so the next datagram reuses it together with its buffer.
            if (!answered || out.bytes.empty()) continue;
            out.toLength = std::min<socklen_t>(fromLength, sizeof out.to);
            std::memcpy(&out.to, from, out.toLength);
            ++outgoingCount;
        }
        sendOutbox();
    }

    // Datagrams already queued, into the slots from `first` on.
    size_t takeQueued(size_t first) {
        for (size_t i = first; i < batchSize; ++i) {
            incomingVectors[i] = iovec{slots.get() + i * slotSize, slotSize};
            auto& header = incoming[i].msg_hdr;
            // The headers are rebuilt for each call because recvmmsg writes its results into them:
            // msg_namelen comes back as the length of the sender's address and has to be the full
            // capacity again beforehand.
            header = msghdr{};
            header.msg_name = &senders[i];
            header.msg_namelen = sizeof(sockaddr_storage);
            header.msg_iov = &incomingVectors[i];
            header.msg_iovlen = 1;
        }
        int received;
        do {
            received = ::recvmmsg(socket.native_handle(), &incoming[first], static_cast<unsigned>(batchSize - first),
                                  MSG_DONTWAIT, nullptr);
        } while (received < 0 && errno == EINTR);
        // An empty queue and a real error both give 0. The caller then goes back to Asio's read,
        // which waits or reports the error.
        return received > 0 ? static_cast<size_t>(received) : 0;
    }

    // Sends every answer in the outbox, sendBatch at a time.
    void sendOutbox() {
        // Works through the outbox in chunks that fit the outgoing array: 150 answers go out as
        // 64, 64 and 22. If the socket is closed the loop ends and the remaining answers are
        // dropped by the reset of outgoingCount below.
        for (size_t first = 0; first < outgoingCount && socket.is_open();) {
            const size_t count = std::min(sendBatch, outgoingCount - first);
            for (size_t i = 0; i < count; ++i) {
                auto& out = outbox[first + i];
                outgoingVectors[i] = iovec{out.bytes.data(), out.bytes.size()};
                auto& header = outgoing[i].msg_hdr;
                header = msghdr{};
                header.msg_name = &out.to;
                header.msg_namelen = out.toLength;
                header.msg_iov = &outgoingVectors[i];
                header.msg_iovlen = 1;
            }
            size_t sent = 0;
            while (sent < count) {
                // sendmmsg may send only part of the chunk and fails only when its first message
                // fails, so errno concerns outgoing[sent]. After 40 of 64 were sent, the next call
                // starts at entry 40.
                int result = ::sendmmsg(socket.native_handle(), &outgoing[sent], static_cast<unsigned>(count - sent),
                                        MSG_DONTWAIT);
                if (result > 0) {
                    sent += static_cast<size_t>(result);
                } else if (errno == EINTR) {
                    continue;
                } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // The send buffer is full: wait for room for the rest.
                    for (; sent < count; ++sent) {
                        // Each remaining answer moves into a buffer of its own, because the outbox
                        // is reused as soon as this method returns while the asynchronous send
                        // still needs the bytes. The loop raises sent to count, which also ends
                        // the outer loop.
                        auto& out = outbox[first + sent];
                        udp::endpoint to;
                        const size_t length = std::min<size_t>(out.toLength, sizeof(sockaddr_in6));
                        std::memcpy(to.data(), &out.to, length);
                        to.resize(length);
                        sendWhenWritable(std::make_shared<std::vector<uint8_t>>(std::move(out.bytes)), to);
                    }
                } else {
                    logger.debug("UDP send error: %s", std::strerror(errno));
                    ++sent;  // drop this one, keep the others
                }
            }
            first += count;
        }
        // Only the count is reset. The entries stay in the outbox so that their buffers can serve
        // later answers without a new allocation.
        outgoingCount = 0;
    }

    // Any thread: an answer given later joins the next sendmmsg. Inside the
    // handler (a reply called before it returns) it waits for the handler to
    // finish, which is writing into the outbox.
    void sendLater(std::vector<uint8_t> answer, const sockaddr_storage& to, socklen_t toLength) {
        // An empty answer means that nothing is to be sent for this datagram.
        if (answer.empty()) return;
        if (onOwnThread() && !answering) return queueLater(std::move(answer), to, toLength);
        asio::post(executor, [self = shared_from_this(), answer = std::move(answer), to, toLength]() mutable {
            self->queueLater(std::move(answer), to, toLength);
        });
    }

    // Runs on the endpoint's executor and outside the handler, the two conditions sendLater() sets
    // up. Several answers queued before the posted send runs share it: the first one schedules it
    // and the others only add to the outbox. If a batch flushes the outbox earlier, the posted
    // send finds it empty and does nothing.
    void queueLater(std::vector<uint8_t> answer, const sockaddr_storage& to, socklen_t toLength) {
        if (!socket.is_open()) return;
        auto& out = nextOutgoing();
        // Swapping hands the answer's buffer to the entry without copying it; the entry's old
        // buffer is freed with the parameter.
        out.bytes.swap(answer);
        out.to = to;
        out.toLength = toLength;
        ++outgoingCount;
        if (sendScheduled) return;
        // After the handlers already queued, so that their answers go out together.
        sendScheduled = true;
        asio::post(executor, [self = shared_from_this()] {
            self->sendScheduled = false;
            self->sendOutbox();
        });
    }

    void sendWhenWritable(const std::shared_ptr<std::vector<uint8_t>>& data, const udp::endpoint& to) {
        if (!socket.is_open()) return;
        // The callback holds data so that the buffer lives until the send completes; Asio keeps
        // only a view of it.
        socket.async_send_to(asio::buffer(*data), to,
                             [self = shared_from_this(), data](boost::system::error_code ec, size_t) {
                                 if (ec && ec != asio::error::operation_aborted) {
                                     self->logger.debug("UDP send error: %s", ec.message().c_str());
                                 }
                             });
    }

    asio::io_context& context;
    std::optional<Strand> strand;  // none when the context has this socket's thread to itself
    // The strand if there is one, otherwise the context itself. Everything that touches the socket
    // or the outbox of a running endpoint goes through it.
    asio::any_io_executor executor;
    udp::socket socket;
    std::shared_ptr<const InlineHandler> handler;
    Logger logger;
    std::unique_ptr<uint8_t[]> slots;
    udp::endpoint firstSender;
    std::array<mmsghdr, batchSize> incoming{};
    std::array<iovec, batchSize> incomingVectors{};
    std::array<sockaddr_storage, batchSize> senders{};
    // Entries below outgoingCount wait to be sent; those from there on are spare ones kept for
    // their buffers.
    std::vector<Outgoing> outbox;
    size_t outgoingCount = 0;
    // True from the moment a send is posted until it runs, so that at most one is pending.
    bool sendScheduled = false;
    bool answering = false;  // the handler runs
    std::array<mmsghdr, sendBatch> outgoing{};
    std::array<iovec, sendBatch> outgoingVectors{};
};

struct TcpConnection;

// Raises peak to value unless it is already as high. A failed exchange loads the current peak into
// seen: with value 7 and a seen of 5, a thread that stores 8 in between makes the exchange fail,
// seen becomes 8 and the loop ends without lowering it.
static void raisePeak(std::atomic<size_t>& peak, size_t value) {
    size_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

// Counters of every TCP connection of one listener.
struct TcpCounters {
    std::atomic<size_t> connections{0};
    // The highest number on any single listening address, since each registry reports its own
    // size, whereas connections adds up all addresses.
    std::atomic<size_t> peakConnections{0};
    std::atomic<size_t> queuedAnswers{0};
    std::atomic<size_t> queuedBytes{0};
    // The two queue peaks are the highest values reached by a single connection, unlike
    // queuedAnswers and queuedBytes, which are sums over all connections.
    std::atomic<size_t> peakQueuedAnswers{0};
    std::atomic<size_t> peakQueuedBytes{0};
    std::atomic<uint64_t> readPauses{0};
    std::atomic<uint64_t> closedForRoom{0};
    std::atomic<uint64_t> refusedAtCapacity{0};
    std::atomic<uint64_t> stalledClosed{0};
    std::atomic<uint64_t> acceptFailures{0};
};

// The open connections of one listening address.
struct TcpRegistry {
    explicit TcpRegistry(std::shared_ptr<TcpCounters> counters) : counters(std::move(counters)) {}

    // Must come before the connection's start(), so that a close during start() finds the entry to
    // remove.
    void add(std::shared_ptr<TcpConnection> connection);
    // Drops a connection that closed; nothing when it was already taken.
    void forget(const TcpConnection* connection);
    // Takes out the connection with nothing in flight or queued that was
    // active the longest time ago, if any; the caller closes it.
    std::shared_ptr<TcpConnection> takeLongestIdle();
    // Returns a copy so that the caller can close the connections without holding the mutex, which
    // forget() takes in turn.
    std::vector<std::shared_ptr<TcpConnection>> live();
    size_t size();

    std::shared_ptr<TcpCounters> counters;
    std::mutex mutex;
    std::vector<std::shared_ptr<TcpConnection>> connections;
};

// Limits for one connection. The byte limit counts whole frames, including the two length bytes,
// and is checked before a new read, so answers to queries already in flight may still exceed it.
struct TcpSettings {
    std::chrono::milliseconds idleTimeout;
    size_t maxPendingQueries;
    size_t maxQueuedBytes;
};

// One client connection: reads a query, passes it to the handler and goes on to the next without
// waiting for the answer, so answers go out in the order they are delivered, not the order of the
// queries. Apart from the two atomics, its state belongs to the strand once start() has been
// posted. Each message read must lead to exactly one deliver(), or inFlight no longer tells when
// the connection is idle.
struct TcpConnection : std::enable_shared_from_this<TcpConnection> {
    using Clock = std::chrono::steady_clock;

    TcpConnection(asio::io_context& context, tcp::socket socket, std::shared_ptr<const InlineHandler> handler,
                  TcpSettings settings, std::shared_ptr<TcpRegistry> registry, Logger logger)
        : strand(asio::make_strand(context)),
          socket(std::move(socket)),
          idleTimer(strand),
          handler(handler),
          settings(settings),
          registry(std::move(registry)),
          counters(this->registry->counters),
          logger(logger),
          lastActivity(Clock::now().time_since_epoch().count()) {}

    // remote_endpoint fails when the client is already gone or the socket was closed before this
    // ran. The connection then closes without starting a read or the timer.
    void start() {
        boost::system::error_code ec;
        auto remote = socket.remote_endpoint(ec);
        if (ec) {
            close();
            return;
        }
        peer = DnsListener::Peer{DnsListener::Transport::tcp, toSocketAddress(remote.address(), remote.port())};
        // lastActivity stays the accept time, so that the order of idle connections is the order they came in.
        armIdle(settings.idleTimeout);
        readLength();
    }

    void readLength() {
        // Marks the whole span from waiting for the length to having the body, so that
        // continueReading() cannot start a second read on the same stream.
        reading = true;
        asio::async_read(socket, asio::buffer(lengthBytes),
                         asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                 size_t) {
                             if (ec) return self->readingEnded();
                             // The length comes high byte first: the bytes 0x01 0x2C give 1 * 256
                             // + 44 = 300. Two bytes cannot ask for more than 65535, which bounds
                             // the body's size.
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
                             self->reading = false;
                             self->touch();
                             // Counted before the handler runs, because an answer given at once
                             // goes straight into deliver(), which takes the count down again. A
                             // reply called inside the handler is posted to the strand and so
                             // arrives after this callback.
                             ++self->inFlight;
                             self->updateBusy();
                             Exchange exchange(*self);
                             std::vector<uint8_t> answer;
                             if ((*self->handler)(exchange, answer)) self->deliver(std::move(answer));
                             // The exchange's message is a view of body, so it ends here and a
                             // handler that answers later must have copied what it needs.
                             self->body = {};
                             self->continueReading();
                         }));
    }

    // Reads the next query unless the client has too many waiting for it.
    void continueReading() {
        // A read is wanted only while the connection is open, the client may still send and no
        // read is running.
        if (closed || readingDone || reading) return;
        // Queries being worked on and answers not yet written count together. With a limit of 4,
        // three in flight and one queued answer stop the reading; TCP flow control then holds the
        // client back. deliver() and the write callback call here again as room appears.
        if (inFlight + writes.size() >= settings.maxPendingQueries || queuedBytes >= settings.maxQueuedBytes) {
            // Counts a pause once, however many times the limits are checked before reading
            // resumes.
            if (!paused) {
                paused = true;
                ++counters->readPauses;
            }
            return;
        }
        paused = false;
        readLength();
    }

    // The client may have closed only its sending side, so answers still in flight or queued are
    // written before the connection closes. After close() the aborted read also ends up here,
    // where closeWhenDone() has no further effect.
    void readingEnded() {
        reading = false;
        readingDone = true;
        closeWhenDone();
    }

    struct Exchange final : DnsListener::Exchange {
        explicit Exchange(TcpConnection& owner) : owner(owner) {}
        std::span<const uint8_t> message() const override { return owner.body; }
        DnsListener::Transport transport() const override { return DnsListener::Transport::tcp; }
        const DnsListener::Peer& peer() override { return owner.peer; }
        // The reply can be called from any thread, since the answer is always posted to the
        // strand, even from inside the handler. It keeps the connection alive until it is
        // destroyed.
        DnsListener::Reply takeReply() override {
            return [self = owner.shared_from_this()](std::vector<uint8_t> answer) {
                asio::post(self->strand,
                           [self, answer = std::move(answer)]() mutable { self->deliver(std::move(answer)); });
            };
        }
        TcpConnection& owner;
    };

    // On the strand: queues the answer of one message in flight.
    void deliver(std::vector<uint8_t> answer) {
        // Taken down for every answer, sent or not: an empty one, one longer than the 16-bit
        // length can express, or one that comes after the close still ends its query.
        --inFlight;
        touch();
        if (!answer.empty() && answer.size() <= 0xFFFF && !closed) {
            // Length and message share one buffer so that a single write sends both. An answer of
            // 300 bytes becomes a frame of 302 that starts with 0x01 0x2C.
            std::vector<uint8_t> frame;
            frame.reserve(answer.size() + 2);
            frame.push_back(static_cast<uint8_t>(answer.size() >> 8));
            frame.push_back(static_cast<uint8_t>(answer.size() & 0xFF));
            frame.insert(frame.end(), answer.begin(), answer.end());
            queuedBytes += frame.size();
            counters->queuedBytes += frame.size();
            ++counters->queuedAnswers;
            writes.push_back(std::move(frame));
            raisePeak(counters->peakQueuedAnswers, writes.size());
            raisePeak(counters->peakQueuedBytes, queuedBytes);
            // A queue of one means that no write is running, so one is started here. Otherwise the
            // callback of the running write takes the next frame. The stall clock starts now
            // because time spent with an empty queue is not the client's delay.
            if (writes.size() == 1) {
                lastWriteProgress = Clock::now();
                writeNext();
            }
        }
        updateBusy();
        if (paused) continueReading();
        closeWhenDone();
    }

    // Writes the front frame, one write at a time. The frame stays in the queue until the
    // callback, as Asio reads from it; adding or removing frames at the back of a deque does not
    // move it.
    void writeNext() {
        writing = true;
        asio::async_write(socket, asio::buffer(writes.front()),
                          asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec,
                                                                                  size_t) {
                              self->writing = false;
                              // Closed meanwhile: the frame in flight was kept for this write.
                              if (ec || self->closed) {
                                  // After a write error close() does the work, and with writing
                                  // already false it drops every frame. If the connection was
                                  // closed before, close() returns at once and dropQueued()
                                  // removes the frame that had been kept.
                                  self->close();
                                  self->dropQueued();
                                  self->updateBusy();
                                  return;
                              }
                              // Moves only when a whole frame has been written, so one frame that
                              // takes longer than the idle timeout counts as stalled.
                              self->lastWriteProgress = Clock::now();
                              self->touch();
                              self->dropFront();
                              if (!self->writes.empty()) self->writeNext();
                              self->updateBusy();
                              if (self->paused) self->continueReading();
                              self->closeWhenDone();
                          }));
    }

    void dropFront() { dropAt(writes.begin()); }

    // Removes one frame and keeps the connection's and the listener's totals in step. Callers pass
    // only the first or the last frame, which leaves references to the others valid.
    void dropAt(std::deque<std::vector<uint8_t>>::iterator at) {
        const size_t size = at->size();
        queuedBytes -= size;
        counters->queuedBytes -= size;
        --counters->queuedAnswers;
        writes.erase(at);
    }

    // Drops the queued answers, all but the one a write in flight still reads.
    void dropQueued() {
        while (writes.size() > (writing ? 1u : 0u)) dropAt(std::prev(writes.end()));
    }

    // The timer was built on the strand, so its callback runs there without bind_executor. The
    // pending wait holds the connection alive until it fires or close() cancels it.
    void armIdle(Clock::duration delay) {
        idleTimer.expires_after(delay);
        idleTimer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (ec || self->closed) return;
            self->idleTimerFired();
        });
    }

    void idleTimerFired() {
        const auto now = Clock::now();
        const Clock::duration timeout = settings.idleTimeout;
        // Checked before idleness because new queries keep lastActivity fresh even when the client
        // never reads its answers.
        if (!writes.empty() && now - lastWriteProgress >= timeout) {
            // The client does not read what it asked for.
            logger.debug("TCP client %s closed: its answers were not read", peer.address.toString().c_str());
            close();
            ++counters->stalledClosed;
            return;
        }
        // lastActivity holds clock ticks, as an atomic needs a plain number, and is turned back
        // into a time point here.
        const auto idle = now - Clock::time_point(Clock::duration(lastActivity.load()));
        if (idle >= timeout && inFlight == 0 && writes.empty()) {
            close();
            return;
        }
        // Activity does not touch the timer; it fires, sees what has changed and sleeps for the
        // rest. With a timeout of 10 s, activity 3 s ago and write progress 8 s ago, the next
        // check comes after min(7, 2) = 2 s. If the connection was quiet too long but a query is
        // in flight, it waits a full timeout again.
        Clock::duration next = idle >= timeout ? timeout : timeout - idle;
        if (!writes.empty()) next = std::min(next, timeout - (now - lastWriteProgress));
        armIdle(next);
    }

    void closeWhenDone() {
        if (readingDone && inFlight == 0 && writes.empty()) close();
    }

    // Runs on the strand and may be called repeatedly; only the first call acts. The caller must
    // hold a shared pointer, because forget() may release the registry's.
    void close() {
        if (closed) return;
        // Set before anything else so that callbacks ended by the close see it and start no new
        // read, write or wait.
        closed = true;
        dropQueued();
        updateBusy();
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        // Cancelling completes the pending wait early, which releases the reference its callback
        // holds instead of keeping the connection until the timeout.
        idleTimer.cancel();
        registry->forget(this);
    }

    void touch() { lastActivity = Clock::now().time_since_epoch().count(); }
    // Publishes the idle state for the acceptor, which may not read inFlight or writes from its
    // own strand. It has to be called after changes to either of them.
    void updateBusy() { busy = inFlight > 0 || !writes.empty(); }
    bool isIdle() const { return !busy.load(); }
    Clock::rep lastActive() const { return lastActivity.load(); }

    Strand strand;
    tcp::socket socket;
    asio::steady_timer idleTimer;
    std::shared_ptr<const InlineHandler> handler;
    TcpSettings settings;
    // Shared, as the connection can outlive the acceptor that created it and still needs the
    // registry in close().
    std::shared_ptr<TcpRegistry> registry;
    std::shared_ptr<TcpCounters> counters;
    Logger logger;
    DnsListener::Peer peer;
    std::array<uint8_t, 2> lengthBytes{};
    std::vector<uint8_t> body;
    std::deque<std::vector<uint8_t>> writes;
    size_t queuedBytes = 0;
    size_t inFlight = 0;
    bool reading = false;
    bool writing = false;
    bool paused = false;
    bool readingDone = false;
    bool closed = false;
    // When the queue last went from empty to one frame, or a frame was last written completely;
    // used only while writes is not empty.
    Clock::time_point lastWriteProgress;
    // Read by the acceptor when it looks for a connection to close.
    std::atomic<Clock::rep> lastActivity;
    std::atomic<bool> busy{false};
};

void TcpRegistry::add(std::shared_ptr<TcpConnection> connection) {
    std::lock_guard lock(mutex);
    connections.push_back(std::move(connection));
    ++counters->connections;
    // The size is read under the lock, so the value reported is one the list really had.
    raisePeak(counters->peakConnections, connections.size());
}

void TcpRegistry::forget(const TcpConnection* connection) {
    std::lock_guard lock(mutex);
    auto found = std::find_if(connections.begin(), connections.end(),
                              [&](const std::shared_ptr<TcpConnection>& c) { return c.get() == connection; });
    // Already taken out by takeLongestIdle(), which has lowered the count; lowering it again here
    // would count the connection twice.
    if (found == connections.end()) return;
    connections.erase(found);
    --counters->connections;
}

// Finding and removing happen under one lock, so a connection is handed out once at most. Busy
// ones are skipped however old their activity is. The strict comparison keeps the first of equals,
// which is the one accepted earlier.
std::shared_ptr<TcpConnection> TcpRegistry::takeLongestIdle() {
    std::lock_guard lock(mutex);
    auto chosen = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if ((*it)->isIdle() && (chosen == connections.end() || (*it)->lastActive() < (*chosen)->lastActive())) {
            chosen = it;
        }
    }
    if (chosen == connections.end()) return nullptr;
    auto connection = std::move(*chosen);
    connections.erase(chosen);
    --counters->connections;
    return connection;
}

std::vector<std::shared_ptr<TcpConnection>> TcpRegistry::live() {
    std::lock_guard lock(mutex);
    return connections;
}

size_t TcpRegistry::size() {
    std::lock_guard lock(mutex);
    return connections.size();
}

// Accepts clients for one listening address and keeps their number within the limit. The accept
// loop and the retry timer share one strand, so at most one of them is pending. The limit applies
// per address, as each acceptor has its own registry.
struct TcpAcceptor : std::enable_shared_from_this<TcpAcceptor> {
    // Limits of 0 are raised to 1. With a pending or byte limit of 0, continueReading() would find
    // the limit reached even with nothing waiting and never read a second query; with no
    // connections allowed, admit() would refuse every client.
    TcpAcceptor(IoThreadPool& pool, std::shared_ptr<const InlineHandler> handler, const DnsListener::Options& options,
                std::shared_ptr<TcpCounters> counters, Logger logger)
        : pool(pool),
          strand(asio::make_strand(pool.nextContext())),
          acceptor(strand),
          retryTimer(strand),
          handler(handler),
          settings{options.tcpIdleTimeout, std::max<size_t>(1, options.tcpMaxPendingQueries),
                   std::max<size_t>(1, options.tcpMaxQueuedBytes)},
          maxConnections(std::max<size_t>(1, options.tcpMaxConnections)),
          retryDelay(options.acceptRetryDelay),
          registry(std::make_shared<TcpRegistry>(std::move(counters))),
          logger(logger) {}

    void accept() {
        // Connections are dealt out to the pool's contexts in turn.
        auto& target = pool.nextContext();
        // The new socket is tied to the target context, whose threads will serve it, while the
        // callback runs on the acceptor's strand, where the loop's state lives.
        acceptor.async_accept(asio::make_strand(target),
                              asio::bind_executor(strand, [self = shared_from_this(), &target](
                                                              boost::system::error_code ec, tcp::socket socket) {
                                  // Closing the acceptor ends the loop. The is_open check also
                                  // drops a client whose accept had succeeded just before
                                  // closeAll() closed the acceptor, so none is admitted after
                                  // that.
                                  if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
                                  if (!ec) {
                                      self->admit(target, std::move(socket));
                                  } else {
                                      ++self->registry->counters->acceptFailures;
                                      // Returns without calling accept(): the retry timer takes
                                      // the loop over.
                                      if (isOutOfDescriptors(ec)) return self->waitForDescriptors();
                                      self->logger.debug("TCP accept error: %s", ec.message().c_str());
                                  }
                                  self->accept();
                              }));
    }

    // Out of descriptors (accept fails so whether or not a client waits):
    // tries again after a pause instead of spinning, and when a client does
    // wait in the backlog, frees a descriptor for it if a connection is idle.
    void waitForDescriptors() {
        logger.debug("TCP accept: out of descriptors, trying again in %lld ms",
                     static_cast<long long>(retryDelay.count()));
        // A zero timeout makes poll return at once, so the strand is not held up. A listening
        // socket is readable when a client waits in its backlog; without that check, each retry
        // would cost an idle client its connection for nobody's benefit.
        pollfd waiting{acceptor.native_handle(), POLLIN, 0};
        if (::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN)) {
            if (auto idle = registry->takeLongestIdle()) closeForRoom(idle);
        }
        retryTimer.expires_after(retryDelay);
        retryTimer.async_wait(asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code ec) {
            if (!ec && self->acceptor.is_open()) self->accept();
        }));
    }

    // Only this method adds to the registry, and it runs on the acceptor's strand, so the size
    // cannot grow between the check and add(). With a limit of 100 and 100 connections, one idle
    // one is taken out, leaving 99, and the new one brings it back to 100. If all are busy, the
    // new client is refused rather than a query being cut off.
    void admit(asio::io_context& context, tcp::socket socket) {
        if (registry->size() >= maxConnections) {
            auto idle = registry->takeLongestIdle();
            if (!idle) {
                ++registry->counters->refusedAtCapacity;
                boost::system::error_code ignored;
                socket.close(ignored);
                return;
            }
            closeForRoom(idle);
        }
        auto connection = std::make_shared<TcpConnection>(context, std::move(socket), handler, settings, registry, logger);
        // Registered before start() is posted: if start() closed the connection first, forget()
        // would find nothing and add() would then leave a dead entry in the list.
        registry->add(connection);
        asio::post(connection->strand, [connection] { connection->start(); });
    }

    void closeForRoom(const std::shared_ptr<TcpConnection>& connection) {
        // The socket and the queue belong to the connection's strand, so the close is posted there
        // and takes effect a little later. The registry has already given up the place, so the
        // number of open sockets may exceed the limit for a moment.
        asio::post(connection->strand, [connection] {
            connection->close();
            ++connection->counters->closedForRoom;
        });
    }

    IoThreadPool& pool;
    Strand strand;
    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    std::shared_ptr<const InlineHandler> handler;
    TcpSettings settings;
    size_t maxConnections;
    std::chrono::milliseconds retryDelay;
    std::shared_ptr<TcpRegistry> registry;
    Logger logger;
};

// Holds what outlives a stop, such as the addresses, the options and the counters, and what exists
// only between start() and stop(): bound, udp and tcp. The mutex guards the latter, while the
// handler is shared, so endpoints still finishing a callback can use it after the listener is
// gone.
struct DnsListener::Impl {
    Impl(IoThreadPool& pool, std::vector<SocketAddress> addresses, InlineHandler handler, Options options,
         Logger logger)
        : pool(pool),
          addresses(std::move(addresses)),
          handler(std::make_shared<const InlineHandler>(std::move(handler))),
          options(options),
          logger(std::move(logger)) {}

    IoThreadPool& pool;
    std::vector<SocketAddress> addresses;
    std::shared_ptr<const InlineHandler> handler;
    Options options;
    Logger logger;
    // Made once per listener, so the totals and peaks carry on when it is stopped and started
    // again.
    std::shared_ptr<TcpCounters> counters = std::make_shared<TcpCounters>();
    std::mutex mutex;
    bool started = false;
    // The requested addresses with the ports really in use, which differ when port 0 was asked
    // for.
    std::vector<SocketAddress> bound;
    std::vector<std::shared_ptr<UdpEndpoint>> udp;
    std::vector<std::shared_ptr<TcpAcceptor>> tcp;

    // Opens all sockets of one address and adds them to the lists only when every step has
    // succeeded; on failure it closes what it opened and throws. The chain of !ec checks lets the
    // first error skip the remaining steps and reach one place that handles it.
    void bindPair(const SocketAddress& requested) {
        const size_t socketCount = std::max(1u, pool.size());
        for (int attempt = 0;; ++attempt) {
            std::vector<std::shared_ptr<UdpEndpoint>> udpEndpoints;
            auto tcpAcceptor = std::make_shared<TcpAcceptor>(pool, handler, options, counters, logger);
            boost::system::error_code ec;
            auto udpAt = toEndpoint<asio::ip::udp>(requested);
            for (size_t i = 0; i < socketCount && !ec; ++i) {
                // One socket per thread, each on its thread's context when the pool has one per thread.
                auto endpoint = std::make_shared<UdpEndpoint>(pool.context(i % pool.contextCount()),
                                                              pool.contextCount() > 1, handler, logger);
                // The options come between open and bind, because IPV6_V6ONLY and SO_REUSEPORT
                // have to be set before the address is taken.
                endpoint->socket.open(udpAt.protocol(), ec);
                if (!ec && requested.isIPv6()) endpoint->socket.set_option(asio::ip::v6_only(true), ec);
                // Several sockets can share an address and port only if each of them sets this
                // option before it is bound. A single socket does without it.
                if (!ec && socketCount > 1) {
                    int on = 1;
                    if (::setsockopt(endpoint->socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
                        ec = boost::system::error_code(errno, boost::system::system_category());
                    }
                }
                if (!ec && udpAt.address().is_v4() && udpAt.address().is_loopback()) {
                    // Answers stay on the loopback device, whose MTU any DNS
                    // message fits: sent with DF set, they need no IP ID of
                    // their own (the kernel hashes one for every datagram
                    // that may be fragmented). Best effort.
                    int probe = IP_PMTUDISC_PROBE;
                    (void)::setsockopt(endpoint->socket.native_handle(), IPPROTO_IP, IP_MTU_DISCOVER, &probe,
                                       sizeof probe);
                }
                if (!ec) endpoint->socket.non_blocking(true, ec);
                if (!ec) endpoint->socket.bind(udpAt, ec);
                // The others join the port the first one got.
                if (!ec && i == 0) udpAt.port(endpoint->socket.local_endpoint().port());
                udpEndpoints.push_back(std::move(endpoint));
            }
            // A UDP failure is final, even with port 0; only a TCP failure is tried again with
            // another port.
            if (ec) {
                for (auto& u : udpEndpoints) u->socket.close();
                throw std::system_error(ec, "cannot bind UDP " + requested.toString());
            }
            // Comes after the loop, when the whole group is bound; the program set through one
            // socket applies to all sockets sharing the port.
            if (socketCount > 1) spreadByCpu(*udpEndpoints.front(), socketCount);
            uint16_t port = udpAt.port();

            tcp::endpoint tcpAt(udpAt.address(), port);
            tcpAcceptor->acceptor.open(tcpAt.protocol(), ec);
            if (!ec && requested.isIPv6()) tcpAcceptor->acceptor.set_option(asio::ip::v6_only(true), ec);
            // Lets the listener come back after a restart while connections from the previous run
            // are still in TIME_WAIT on this port.
            if (!ec) tcpAcceptor->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
            if (!ec) tcpAcceptor->acceptor.bind(tcpAt, ec);
            if (!ec) tcpAcceptor->acceptor.listen(asio::socket_base::max_listen_connections, ec);
            if (ec) {
                // The UDP sockets are closed first so that the next attempt starts afresh and the
                // system picks a new port. The retry is allowed for attempts 0 to 19, so there are
                // 21 tries at most. With a fixed port another try would meet the same conflict, so
                // it throws at once.
                for (auto& u : udpEndpoints) u->socket.close();
                // With port 0, the port chosen for UDP may be taken for TCP: try another.
                if (requested.port() == 0 && attempt < 20) continue;
                throw std::system_error(ec, "cannot listen on TCP " + requested.toString());
            }
            bound.emplace_back(requested.address(), port);
            udp.insert(udp.end(), udpEndpoints.begin(), udpEndpoints.end());
            tcp.push_back(std::move(tcpAcceptor));
            return;
        }
    }

    // A datagram goes to the socket of the CPU it was received on, modulo
    // the sockets, in place of the kernel's hash of the sender's address and
    // port: a few busy clients then load the threads evenly. Best effort.
    static void spreadByCpu(UdpEndpoint& first, size_t socketCount) {
        // Loads the number of the receiving CPU, takes it modulo the number of sockets and returns
        // the result as an index into the group, in the order of binding. With 4 sockets, a
        // datagram received on CPU 5 goes to index 1, the second socket bound.
        sock_filter code[] = {
            {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_CPU)},
            {BPF_ALU | BPF_MOD | BPF_K, 0, 0, static_cast<uint32_t>(socketCount)},
            {BPF_RET | BPF_A, 0, 0, 0},
        };
        // The kernel copies the program during setsockopt, so the array may live on the stack.
        sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
        (void)::setsockopt(first.socket.native_handle(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program,
                           sizeof program);
    }

    // Closes each object on its own executor and waits, as closing a socket while its callbacks
    // run on another thread would be a data race. It must be called from outside the pool's
    // threads, which have to be free to do the closing.
    void closeAll() {
        for (auto& u : udp) {
            runOn(u->executor, [&] {
                boost::system::error_code ignored;
                u->socket.close(ignored);
            });
        }
        for (auto& t : tcp) {
            runOn(t->strand, [&] {
                boost::system::error_code ignored;
                t->acceptor.close(ignored);
                t->retryTimer.cancel();
            });
            // Taken only after the acceptor was closed on its strand, where connections are
            // admitted, so the list can no longer grow and no connection is missed.
            for (auto& connection : t->registry->live()) {
                runOn(connection->strand, [&] { connection->close(); });
            }
        }
        // Drops only the listener's references; endpoints with pending callbacks or unused replies
        // live on until those are gone.
        udp.clear();
        tcp.clear();
        bound.clear();
    }
};

DnsListener::DnsListener(IoThreadPool& pool, std::vector<SocketAddress> addresses, InlineHandler handler,
                         Options options, Logger logger)
    : impl_(std::make_unique<Impl>(pool, std::move(addresses), std::move(handler), options, std::move(logger))) {}

DnsListener::DnsListener(IoThreadPool& pool, std::vector<SocketAddress> addresses, Handler handler, Options options,
                         Logger logger)
    : DnsListener(
          pool, std::move(addresses),
          InlineHandler([handler = std::move(handler)](Exchange& exchange, std::vector<uint8_t>&) {
              // The message is a view that ends with this call, so it is copied for a handler that
              // may keep it. Returning false tells the endpoint that the answer will come through
              // the reply, even if the handler has already called it.
              auto message = exchange.message();
              handler(std::vector<uint8_t>(message.begin(), message.end()), exchange.peer(), exchange.takeReply());
              return false;
          }),
          options, std::move(logger)) {}

DnsListener::~DnsListener() { stop(); }

// Does nothing when already started. After stop() it binds the requested addresses again, so port
// 0 may lead to a different port than before.
void DnsListener::start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started) return;
    try {
        for (const auto& address : impl_->addresses) impl_->bindPair(address);
    } catch (...) {
        // No receive or accept has been started yet, so no other thread uses these sockets and
        // they can be closed directly. Addresses bound before the failing one are given up too:
        // either all are listening or none.
        for (auto& u : impl_->udp) u->socket.close();
        for (auto& t : impl_->tcp) t->acceptor.close();
        impl_->udp.clear();
        impl_->tcp.clear();
        impl_->bound.clear();
        throw;
    }
    // The first receive and accept are posted so that they run on the executor that owns the
    // socket, not on the caller's thread.
    for (auto& u : impl_->udp) asio::post(u->executor, [u] { u->receive(); });
    for (auto& t : impl_->tcp) asio::post(t->strand, [t] { t->accept(); });
    impl_->started = true;
}

// Has no effect unless started, so the destructor may call it again. The mutex is held until
// everything is closed; a call to boundAddresses() waits that long.
void DnsListener::stop() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->started) return;
    impl_->started = false;
    impl_->closeAll();
}

// Empty before start() and after stop(). The copy is made under the mutex, so it stays valid when
// the listener stops.
std::vector<SocketAddress> DnsListener::boundAddresses() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bound;
}

DnsListener::TcpStatistics DnsListener::tcpStatistics() const {
    // Reads the atomics without the mutex, so it does not wait for start() or stop(). Each value
    // is loaded on its own, so together they need not describe the same instant.
    const TcpCounters& c = *impl_->counters;
    TcpStatistics statistics;
    statistics.connections = c.connections.load();
    statistics.peakConnections = c.peakConnections.load();
    statistics.queuedAnswers = c.queuedAnswers.load();
    statistics.queuedBytes = c.queuedBytes.load();
    statistics.peakQueuedAnswers = c.peakQueuedAnswers.load();
    statistics.peakQueuedBytes = c.peakQueuedBytes.load();
    statistics.readPauses = c.readPauses.load();
    statistics.closedForRoom = c.closedForRoom.load();
    statistics.refusedAtCapacity = c.refusedAtCapacity.load();
    statistics.stalledClosed = c.stalledClosed.load();
    statistics.acceptFailures = c.acceptFailures.load();
    return statistics;
}

}  // namespace ferrow::platform
