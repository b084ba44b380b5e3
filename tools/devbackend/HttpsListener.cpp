#include "HttpsListener.h"

#include <utility>  // Boost 1.74 Asio uses std::exchange without it

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace ferrow::devbackend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpsListener::Impl {
    Handler handler;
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
    std::list<Connection> connections;
    std::set<int> openSockets;
    uint16_t port = 0;

    // Joins the threads of connections that have ended (called under the lock).
    void reap() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->finished) {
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
        if (duration.count() <= 0) return !stopping;
        return !stopped.wait_for(lock, duration, [&] { return stopping; });
    }

    void accept() {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error) return;
            std::lock_guard lock(mutex);
            if (stopping) return;
            reap();
            openSockets.insert(socket.native_handle());
            Connection& connection = connections.emplace_back();
            connection.thread = std::thread([this, &connection, s = std::move(socket)]() mutable {
                serve(std::move(s));
                std::lock_guard lock(mutex);
                connection.finished = true;
            });
            accept();
        });
    }

    void serve(tcp::socket socket) {
        const int fd = socket.native_handle();
        try {
            asio::ssl::stream<tcp::socket&> stream(socket, tls);
            stream.handshake(asio::ssl::stream_base::server);
            if (exchange(stream)) SSL_shutdown(stream.native_handle());
        } catch (const std::exception&) {
            // The peer went away, sent something that is not TLS, or the listener stops.
        }
        {
            std::lock_guard lock(mutex);
            openSockets.erase(fd);
        }
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    static void send(asio::ssl::stream<tcp::socket&>& stream, unsigned version, int status, const std::string& body,
                     bool keepAlive) {
        http::response<http::string_body> response{static_cast<http::status>(status), version};
        response.set(http::field::content_type, "application/json");
        response.keep_alive(keepAlive);
        response.body() = body;
        response.prepare_payload();
        http::write(stream, response);
    }

    // Serves requests until the connection ends; true when it may be closed politely.
    bool exchange(asio::ssl::stream<tcp::socket&>& stream) {
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(bodyLimit);
            parser.header_limit(16 * 1024);
            boost::system::error_code error;
            http::read(stream, buffer, parser, error);
            if (error == http::error::end_of_stream || error == asio::error::eof ||
                error == asio::ssl::error::stream_truncated) {
                return true;
            }
            if (error == http::error::body_limit) {
                send(stream, 11, 413, R"({"error":"Request body too large"})", false);
                return true;
            }
            if (error) {
                if (parser.got_some()) send(stream, 11, 400, R"({"error":"Malformed HTTP request"})", false);
                return false;
            }
            const auto& message = parser.get();
            RecordedRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            request.path = request.target.substr(0, request.target.find('?'));
            for (const auto& field : message) {
                std::string name(field.name_string());
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                request.headers[name] = std::string(field.value());
            }
            request.body = message.body();
            const bool keepAlive = message.keep_alive();
            const unsigned version = message.version();
            BackendReply reply = handler(request);
            if (!pause(reply.delay)) return false;
            if (reply.dropConnection) return false;
            send(stream, version, reply.status, reply.body, keepAlive);
            if (!keepAlive) return true;
        }
    }
};

HttpsListener::HttpsListener(Handler handler, const Tls& tls, uint16_t port, size_t bodyLimit)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->bodyLimit = bodyLimit;
    impl_->tls.use_certificate_chain(asio::buffer(tls.certificatePem));
    impl_->tls.use_private_key(asio::buffer(tls.privateKeyPem), asio::ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    impl_->acceptThread = std::thread([this] { impl_->io.run(); });
}

HttpsListener::~HttpsListener() { stop(); }

uint16_t HttpsListener::port() const { return impl_->port; }

void HttpsListener::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->stopping = true;
        for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped.notify_all();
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
    for (auto& connection : connections) connection.thread.join();
}

}  // namespace ferrow::devbackend
