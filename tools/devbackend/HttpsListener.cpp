/*
 * Serves HTTPS on the loopback address, with a blocking thread for each connection and one more
 * thread that accepts. A connection goes from accept() to serve(), which does the TLS handshake,
 * and on to exchange(), which reads requests, hands them to the handler and sends the replies. An
 * accepted upgrade moves to webSocket(), where a Peer runs asynchronously on the connection's own
 * io_context. The threads share the connection list, the open sockets and the stopping flag under
 * one mutex. stop() wakes them and joins them all.
 */
#include "HttpsListener.h"

#include <utility>  // Boost 1.74 Asio uses std::exchange without it

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace ferrow::devbackend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket&>;

namespace {

// One WebSocket connection, run on its connection thread's own io_context.
// Other threads reach it only by posting to that context while it lives.
class Peer : public WebSocketPeer, public std::enable_shared_from_this<Peer> {
public:
    // The stream, context and descriptor are borrowed from serve(), which keeps them until the
    // WebSocket is over.
    Peer(TlsStream& stream, asio::io_context& io, int fd) : ws_(stream), io_(io), fd_(fd) {}

    websocket::stream<TlsStream&>& ws() { return ws_; }

    void sendText(std::string text) override { queue(std::move(text), true); }
    void sendBinary(std::string bytes) override { queue(std::move(bytes), false); }
    // Starts the closing handshake on the connection's thread. The pending read then ends with an
    // error, which lets the connection finish.
    void close(uint16_t code, std::string reason) override {
        post([weak = weak_from_this(), code, reason] {
            if (auto self = weak.lock()) {
                self->ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), [self](boost::system::error_code) {});
            }
        });
    }
    // Shuts the socket down directly instead of posting, so it also works while hold() blocks the
    // connection's thread. The descriptor is not closed here, as it belongs to serve().
    void drop() override {
        std::lock_guard lock(mutex_);
        if (alive_) ::shutdown(fd_, SHUT_RDWR);
    }
    // Runs `wait` on the thread that serves the connection: until it returns, nothing is read,
    // written or answered there.
    void hold(std::function<void()> wait) override { post(std::move(wait)); }

    // Reads (and drops) what the client sends until the connection ends; the
    // stream answers pings by itself.
    void read() {
        // The handler keeps the peer alive while a read is pending and starts the next one, so
        // there is one read at a time. An error ends the chain.
        ws_.async_read(buffer_, [self = shared_from_this()](boost::system::error_code error, size_t) {
            if (error) {
                // A close frame that arrived counts, even when the client
                // went before the answering frame could be sent.
                if (self->ws_.reason().code != websocket::close_code::none) {
                    self->closeCode_ = self->ws_.reason().code;
                    self->closeReason_ = std::string(self->ws_.reason().reason.c_str());
                }
                return;
            }
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    // From here on post() and drop() do nothing, since the context and the descriptor are about to
    // go away in serve().
    void end() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }
    uint16_t closeCode() const { return closeCode_; }
    const std::string& closeReason() const { return closeReason_; }

private:
    struct Frame {
        std::string data;
        bool text;
    };

    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        // Tested and posted under one lock, so end() cannot come between and leave the post with a
        // dead context.
        if (alive_) asio::post(io_, std::move(work));
    }

    // Work posted from other threads holds the peer weakly: left over when
    // the connection ends, it keeps nothing alive.
    void queue(std::string data, bool text) {
        post([weak = weak_from_this(), frame = Frame{std::move(data), text}]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->frames_.push_back(std::move(frame));
            // A stream allows one write at a time. A queue of exactly one means that none is
            // running; with more, the running write's handler goes on to the next frame.
            if (self->frames_.size() == 1) self->writeNext();
        });
    }

    void writeNext() {
        ws_.text(frames_.front().text);
        // The buffer points into the front frame, which therefore stays queued until the write is
        // done. Frames added at the back of a deque do not move it.
        ws_.async_write(asio::buffer(frames_.front().data), [self = shared_from_this()](boost::system::error_code error, size_t) {
            if (error) {
                self->frames_.clear();
                return;
            }
            self->frames_.pop_front();
            if (!self->frames_.empty()) self->writeNext();
        });
    }

    websocket::stream<TlsStream&> ws_;
    asio::io_context& io_;
    int fd_;
    // Guards alive_ alone; the frames, the buffer and the close reason are used on the
    // connection's thread.
    std::mutex mutex_;
    bool alive_ = true;
    beast::flat_buffer buffer_;
    std::deque<Frame> frames_;
    // Stays 1006 unless a close frame arrives from the client.
    uint16_t closeCode_ = 1006;
    std::string closeReason_;
};

}  // namespace

struct HttpsListener::Impl {
    Handler handler;
    UpgradeHandler upgrades;
    size_t bodyLimit = 0;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread acceptThread;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    struct Connection {
        std::thread thread;
        bool finished = false;
    };
    // A list, because each thread keeps a reference to its entry, which must survive other entries
    // being added or erased and the swap in stop().
    std::list<Connection> connections;
    std::set<int> openSockets;
    uint16_t port = 0;

    // Joins the threads of connections that have ended (called under the lock).
    void reap() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->finished) {
                // The thread set `finished` as its last act under the mutex, so joining it while
                // holding the mutex cannot deadlock.
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Waits unless the listener stops first; false when stopping.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // Without a duration this is just a test of the flag.
        if (duration.count() <= 0) return !stopping;
        return !stopped.wait_for(lock, duration, [&] { return stopping; });
    }

    void accept() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            // When stop() closes the acceptor, the pending accept ends here. No new one is
            // started, so the accept thread runs out of work and returns.
            if (error) return;
            std::lock_guard lock(mutex);
            if (stopping) return;
            reap();
            openSockets.insert(socket.native_handle());
            Connection& connection = connections.emplace_back();
            // The lock is still held while the thread object is stored, so the new thread cannot
            // report itself finished before that.
            connection.thread = std::thread([this, &connection, s = std::move(socket)]() mutable {
                serve(std::move(s));
                std::lock_guard lock(mutex);
                connection.finished = true;
            });
            accept();
        });
    }

    void serve(tcp::socket accepted) {
        // The connection gets an io_context of its own, for a WebSocket's asynchronous work.
        asio::io_context local;
        tcp::socket socket(local);
        const int fd = accepted.native_handle();
        try {
            // Moves the descriptor from the listener's context to the local one. Its number stays
            // the same, so the entry in openSockets remains right.
            socket.assign(tcp::v4(), accepted.release());
            TlsStream stream(socket, tls);
            stream.handshake(asio::ssl::stream_base::server);
            // Sends the TLS close notice after an orderly end. A dropped connection skips it, so
            // the client sees the line cut.
            if (exchange(stream, local, fd)) SSL_shutdown(stream.native_handle());
        } catch (const std::exception&) {
            // The peer went away, sent something that is not TLS, or the listener stops.
        }
        {
            std::lock_guard lock(mutex);
            // Forgotten before the socket is closed: afterwards the number may belong to a new
            // connection, which stop() would then shut down by mistake.
            openSockets.erase(fd);
        }
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    // A failed write throws, which serve() catches as the end of the connection. The version is
    // Beast's number, 11 for HTTP/1.1.
    static void send(TlsStream& stream, unsigned version, int status, const std::string& body,
                     bool keepAlive) {
        http::response<http::string_body> response{static_cast<http::status>(status), version};
        response.set(http::field::content_type, "application/json");
        response.keep_alive(keepAlive);
        response.body() = body;
        response.prepare_payload();
        http::write(stream, response);
    }

    // A WebSocket on this connection until either side ends it.
    void webSocket(TlsStream& stream, const http::request<http::string_body>& message, asio::io_context& io, int fd,
                   const Upgrade& upgrade) {
        auto peer = std::make_shared<Peer>(stream, io, fd);
        // Throws when the handshake fails, so in that case neither `opened` nor `closed` is
        // called.
        peer->ws().accept(message);
        if (upgrade.opened) upgrade.opened(peer);
        peer->read();
        // Blocks until no asynchronous work is left. The pending read keeps it going for as long
        // as the connection lives.
        io.run();
        peer->end();
        if (upgrade.closed) upgrade.closed(peer, peer->closeCode(), peer->closeReason());
        // The last reference goes here, while the stream it uses still exists.
        peer.reset();
    }

    // Closing with the client's body still arriving would reset the
    // connection and lose the answer just sent: stop sending, then read and
    // drop what still comes, for a bounded time and amount.
    static void drainBeforeClose(int fd) {
        ::shutdown(fd, SHUT_WR);
        // One deadline for the whole loop: each poll gets what is left of the two seconds, so a
        // client that trickles data cannot extend it. The loop also ends once 8 MiB have been
        // dropped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::array<char, 16384> sink;
        size_t dropped = 0;
        while (dropped < (8u << 20)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            const auto n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            dropped += static_cast<size_t>(n);
        }
    }

    // Serves requests until the connection ends; true when it may be closed politely.
    bool exchange(TlsStream& stream, asio::io_context& io, int fd) {
        // Lives across requests, because a read may already have taken in the start of the next
        // one. The parser is new for each request.
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(bodyLimit);
            parser.header_limit(16 * 1024);
            boost::system::error_code error;
            http::read(stream, buffer, parser, error);
            // The client has closed, with or without a TLS close notice; this is the usual end of
            // a kept-alive connection.
            if (error == http::error::end_of_stream || error == asio::error::eof ||
                error == asio::ssl::error::stream_truncated) {
                return true;
            }
            if (error == http::error::body_limit) {
                send(stream, 11, 413, R"({"error":"Request body too large"})", false);
                // Must come before draining, which shuts the sending side. Returning false keeps
                // serve() from sending the notice again.
                SSL_shutdown(stream.native_handle());
                drainBeforeClose(fd);
                return false;
            }
            if (error) {
                // Answered only if part of a request arrived, for example headers beyond 16 KiB; a
                // connection that failed without sending anything gets no reply.
                if (parser.got_some()) send(stream, 11, 400, R"({"error":"Malformed HTTP request"})", false);
                return false;
            }
            const auto& message = parser.get();
            RecordedRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            // Without a question mark find() gives npos and the whole target is the path;
            // "/ws?a=1" gives "/ws".
            request.path = request.target.substr(0, request.target.find('?'));
            for (const auto& field : message) {
                std::string name(field.name_string());
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                // Names are stored in lower case, so handlers look up "x-device-id" however the
                // client wrote it. If a header is repeated, the last value stays.
                request.headers[name] = std::string(field.value());
            }
            request.body = message.body();
            const bool keepAlive = message.keep_alive();
            const unsigned version = message.version();
            // Without an upgrade handler such a request goes to the ordinary handler.
            if (upgrades && websocket::is_upgrade(message)) {
                const Upgrade upgrade = upgrades(request);
                if (!upgrade.accept) {
                    send(stream, version, upgrade.refusal.status, upgrade.refusal.body, false);
                    return true;
                }
                webSocket(stream, message, io, fd, upgrade);
                return false;
            }
            BackendReply reply = handler(request);
            // The wait happens here, after the handler has returned and let go of its locks, so a
            // delayed answer does not hold up other connections.
            if (!pause(reply.delay)) return false;
            if (reply.gate) {
                // Held until the test opens the gate; a stopping listener lets go.
                while (!reply.gate->waitFor(std::chrono::milliseconds(50))) {
                    // The gate knows nothing of the listener, so the flag is tested between short
                    // waits; stop() is noticed within about 50 ms.
                    if (!pause(std::chrono::milliseconds(0))) return false;
                }
            }
            // Comes after the delay and the gate, so a drop can be timed as well.
            if (reply.dropConnection) return false;
            send(stream, version, reply.status, reply.body, keepAlive);
            if (!keepAlive) return true;
        }
    }
};

HttpsListener::HttpsListener(Handler handler, const Tls& tls, uint16_t port, size_t bodyLimit, UpgradeHandler upgrades)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->upgrades = std::move(upgrades);
    impl_->bodyLimit = bodyLimit;
    impl_->tls.use_certificate_chain(asio::buffer(tls.certificatePem));
    impl_->tls.use_private_key(asio::buffer(tls.privateKeyPem), asio::ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Read back from the socket, because with port 0 the system chooses one.
    impl_->port = impl_->acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts; with no work waiting, run() would
    // return at once.
    impl_->accept();
    impl_->acceptThread = std::thread([this] { impl_->io.run(); });
}

HttpsListener::~HttpsListener() { stop(); }

uint16_t HttpsListener::port() const { return impl_->port; }

// The order matters: raise the flag and shut the sockets down, wake the delayed replies, end the
// accept thread, and only then collect the connections, since no new one can appear after that.
void HttpsListener::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
        // Makes blocked reads and writes in the connection threads return. Closing is left to
        // those threads.
        for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped.notify_all();
    // Posted, so that the acceptor is closed on the thread that uses it.
    asio::post(impl_->io, [this] {
        boost::system::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
    std::list<Impl::Connection> connections;
    {
        std::lock_guard lock(impl_->mutex);
        connections.swap(impl_->connections);
    }
    // Joined without the lock, because each ending thread still needs it to mark itself finished.
    for (auto& connection : connections) connection.thread.join();
}

}  // namespace ferrow::devbackend
