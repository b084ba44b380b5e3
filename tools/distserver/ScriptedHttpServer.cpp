/*
 * Answers each connection on a loopback port with one scripted response, whose head and framing
 * are put together as text so that they may disagree with the body. One thread runs the accept
 * loop and gives every connection a thread of its own, which does the TLS handshake if there is a
 * certificate, reads a request, calls the handler and writes the answer. The handler can therefore
 * run on several threads at once. One mutex guards the stop flag, the open descriptors and the
 * thread list; stop() sets the flag, wakes or cuts whatever is waiting, and joins the threads.
 */
#include "ScriptedHttpServer.h"

#include <utility>  // Boost 1.74 Asio uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <list>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace ferrow::tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A status that is not listed still gets a valid status line: 405 is sent as "405 Status".
std::string reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

char hexDigit(size_t value) { return "0123456789abcdef"[value & 15]; }

// Takes the lowest digit first and puts each new one in front: 300 grows as "c", "2c", "12c". The
// loop body runs at least once, so zero gives "0" and not an empty text.
std::string hex(size_t value) {
    std::string text;
    do {
        text.insert(text.begin(), hexDigit(value));
        value >>= 4;
    } while (value);
    return text;
}

}  // namespace

struct ScriptedHttpServer::Impl {
    Handler handler;
    std::optional<asio::ssl::context> tls;
    asio::io_context io;
    // Built from io, so it must stay declared after it: members are constructed in this order and
    // destroyed in reverse.
    tcp::acceptor acceptor{io};
    std::thread acceptThread;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    // Finished threads stay in the list until stop() joins them.
    std::list<std::thread> connections;
    // Lets stop() reach sockets on which other threads are blocked. accept() adds a descriptor
    // before its thread starts, and serve() removes it before closing it.
    std::set<int> openSockets;
    std::atomic<uint64_t> bodyBytes{0};

    // Sleeps unless the server stops first; false when stopping.
    bool pause(std::chrono::milliseconds duration) {
        if (duration.count() <= 0) return !isStopping();
        std::unique_lock lock(mutex);
        // wait_for returns the value of the predicate, true when stopping, hence the negation.
        // Since the flag is tested before sleeping too, a stop that came earlier is not missed.
        return !stopped.wait_for(lock, duration, [&] { return stopping; });
    }
    bool isStopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Each completed accept arms the next one. When a handler returns without doing so, because
    // the acceptor was closed or the server is stopping, io.run() has no work left and the accept
    // thread ends.
    void accept() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) return;
            // Held until the thread is in the list, so stop() sees the descriptor and its thread
            // together or neither of them.
            std::lock_guard lock(mutex);
            if (stopping) return;
            int fd = socket.native_handle();
            openSockets.insert(fd);
            connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
            accept();
        });
    }

    void serve(tcp::socket socket) {
        boost::system::error_code ignored;
        try {
            if (tls) {
                // The stream only refers to the socket, which therefore outlives it and can still
                // be unregistered and closed below.
                asio::ssl::stream<tcp::socket&> stream(socket, *tls);
                stream.handshake(asio::ssl::stream_base::server);
                exchange(stream, socket.native_handle());
                SSL_shutdown(stream.native_handle());
            } else {
                exchange(socket, socket.native_handle());
            }
        } catch (const std::exception&) {
            // The peer went away or the server is stopping.
        }
        {
            std::lock_guard lock(mutex);
            // Must come before the close: the system may give a closed descriptor's number to a
            // new connection, which stop() would then cut by mistake.
            openSockets.erase(socket.native_handle());
        }
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    // Waits while the client keeps the connection and the server runs.
    void holdWhileOpen(int fd) {
        while (pause(std::chrono::milliseconds(20))) {
            // The poll itself does not wait, as pause has already slept 20 ms and also notices a
            // stop. POLLRDHUP reports a client that has closed its sending side.
            pollfd peer{fd, POLLIN | POLLRDHUP, 0};
            // Anything from the client now (its close, most likely) ends the wait.
            if (::poll(&peer, 1, 0) != 0) return;
        }
    }

    template <typename Stream>
    void exchange(Stream& stream, int fd) {
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        // A larger body makes the read throw, and serve() then closes the connection without an
        // answer.
        parser.body_limit(1024 * 1024);
        http::read(stream, buffer, parser);
        const auto& parsed = parser.get();
        Request request;
        request.method = std::string(parsed.method_string());
        request.target = std::string(parsed.target());
        for (const auto& field : parsed) {
            std::string name(field.name_string());
            // Lower case lets the handler look a header up in one spelling. If a name is repeated,
            // the last value wins.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            request.headers[name] = std::string(field.value());
        }
        Response response = handler(request);

        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        if (response.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            int64_t length = response.announcedLength.value_or(static_cast<int64_t>(response.body.size()));
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        asio::write(stream, asio::buffer(head));
        // The head has already gone out, so the client sees the status before this delay.
        if (!pause(response.delayBeforeBody)) return;

        const uint64_t total = response.body.size() * response.repetitions;
        const uint64_t limit = std::min<uint64_t>(total, response.truncateAfter.value_or(total));
        // At least 1, or a chunkSize of 0 would keep the loop below from advancing.
        const size_t step = std::max<size_t>(response.chunkSize, 1);
        // An empty body makes total and limit 0, so the loop is not entered and the remainder by
        // the body size is not computed with a zero divisor.
        for (uint64_t sent = 0; sent < limit;) {
            // A piece never crosses the end of one copy of the body.
            const size_t offset = static_cast<size_t>(sent % response.body.size());
            // With a 10-byte body, 2 repetitions and a chunkSize of 8, the pieces are 8, 2, 8 and
            // 2 bytes. If truncateAfter is 13 they are 8, 2 and 3.
            const size_t count = static_cast<size_t>(std::min<uint64_t>({step, limit - sent, response.body.size() - offset}));
            std::string piece = response.body.substr(offset, count);
            if (response.chunked) piece = hex(count) + "\r\n" + piece + "\r\n";
            asio::write(stream, asio::buffer(piece));
            // Counts body bytes only, without the size lines and line ends that chunking adds.
            bodyBytes += count;
            sent += count;
            if (sent < limit && !pause(response.delayPerChunk)) return;
        }
        // Comes before the closing chunk is written, so a held chunked answer stays unfinished for
        // the client.
        if (response.holdOpen) {
            holdWhileOpen(fd);
            return;
        }
        // A shortened chunked answer gets no closing chunk, which is how the client can tell it
        // was cut. A truncateAfter equal to total or above it cuts nothing.
        if (response.truncateAfter && *response.truncateAfter < total) return;
        if (response.chunked) asio::write(stream, asio::buffer(std::string("0\r\n\r\n")));
    }
};

ScriptedHttpServer::ScriptedHttpServer(Handler handler, std::optional<Tls> tls, uint16_t port)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (tls) {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(tls->certificatePem));
        impl_->tls->use_private_key(asio::buffer(tls->privateKeyPem), asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Queued before the thread starts, because io.run() returns at once when it has no work. The
    // handler and the TLS context are also set by now, so the other threads read them without a
    // lock.
    impl_->accept();
    impl_->acceptThread = std::thread([this] { impl_->io.run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() { stop(); }

// Asks the listening socket, so it gives the real port even when 0 was requested. Once stop() has
// closed the acceptor, this throws.
uint16_t ScriptedHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string ScriptedHttpServer::baseUrl() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

uint64_t ScriptedHttpServer::bodyBytesSent() const { return impl_->bodyBytes; }

size_t ScriptedHttpServer::openConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->openSockets.size();
}

// A repeated call returns at once, so the destructor may follow an explicit stop. It must not be
// called from the handler, whose thread would then try to join itself.
void ScriptedHttpServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
        // Shut down, not closed: blocked reads and writes return, while each descriptor still
        // belongs to the thread that serves it.
        for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped.notify_all();
    // Posted so that the acceptor is closed on the thread that runs its handlers. The pending
    // accept then completes with an error.
    asio::post(impl_->io, [this] {
        boost::system::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    // Joined first, so that no connection thread can be added once the list is taken below.
    if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
    std::list<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        threads.swap(impl_->connections);
    }
    // Joined without the mutex, which serve() needs in order to finish.
    for (auto& thread : threads) thread.join();
}

ScriptedHttpServer::Response ScriptedHttpServer::text(int status, std::string body) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

}  // namespace ferrow::tools
