/*
 * Runs blocking TLS servers for tests: one thread accepts connections, and each connection gets a
 * thread that does the handshake and then runs the derived class's serve() loop. The constructor
 * already listens, start() begins accepting, and stop() wakes the blocked threads and joins them.
 * The derived destructors call stop(), because the threads use the virtual serve() and the derived
 * members. The mode, the query count and the stop flag are atomics; lock_ guards the open
 * descriptors, the recorded identifiers and the last content type.
 */
#pragma once

// DNS over HTTPS and DNS over TLS test servers on loopback, with
// certificates from a throw-away CA. They answer every A query with
// 192.0.2.7 unless told otherwise.

#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DnsMessageBuilder.h"
#include "TestCertificateAuthority.h"

namespace ferrow::test {

// wrongId: the DoT server answers with another transaction identifier.
enum class SecureServerMode { answer, silent, emptyBody, status500, wrongId };

// The type asked for is not looked at: the record is type 1 with a TTL of 60 whatever the query
// says.
inline std::vector<uint8_t> secureTestAnswer(const std::vector<uint8_t>& query) {
    return DnsMessageBuilder::responseTo(query).answer(pointerTo12, 1, 60, {192, 0, 2, 7}).bytes;
}

class SecureTestServerBase {
public:
    SecureTestServerBase(const tools::TestCertificateAuthority& ca, const std::vector<std::string>& dnsNames,
                         const std::vector<std::string>& ipAddresses)
        : ssl_(boost::asio::ssl::context::tls_server), acceptor_(io_) {
        auto issued = ca.issueServerCertificate(dnsNames, ipAddresses);
        ssl_.use_certificate_chain(boost::asio::buffer(issued.certificatePem));
        ssl_.use_private_key(boost::asio::buffer(issued.privateKeyPem), boost::asio::ssl::context::pem);
        // Port 0 picks a free port, read back below. Since listening starts here, port() is valid
        // before start(), and early connections wait in the backlog.
        boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(at.protocol());
        acceptor_.set_option(boost::asio::socket_base::reuse_address(true));
        acceptor_.bind(at);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
    }
    virtual ~SecureTestServerBase() = default;

    uint16_t port() const { return port_; }
    size_t queries() const { return queries_.load(); }
    // Transaction identifiers of the DoT queries received, in order.
    std::vector<uint16_t> queryIds() {
        std::lock_guard lock(lock_);
        return queryIds_;
    }
    // Open connections see the new mode at their next query. One that has already gone silent
    // stays so until stop().
    void setMode(SecureServerMode mode) { mode_ = mode; }

    // Shutting the sockets down makes blocked accept and read calls return, so that the joins can
    // finish. A second call returns at once, which lets a test stop the server before its
    // destructor does.
    void stop() {
        if (stopped_.exchange(true)) return;
        boost::system::error_code ignored;
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        acceptor_.close(ignored);
        {
            // The lock is released before the joins, because each connection thread takes it on
            // its way out; joining while holding it would deadlock.
            std::lock_guard lock(lock_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        // Not joinable if the server was never started. Once this thread has ended nothing adds to
        // connections_, so the loop below needs no lock.
        if (acceptThread_.joinable()) acceptThread_.join();
        for (auto& thread : connections_) thread.join();
    }

protected:
    void startAccepting() {
        acceptThread_ = std::thread([this] {
            while (!stopped_) {
                boost::system::error_code ec;
                boost::asio::ip::tcp::socket socket(io_);
                acceptor_.accept(socket, ec);
                // accept can also succeed while stop() is under way; the new socket is then simply
                // closed.
                if (ec || stopped_) return;
                std::lock_guard lock(lock_);
                open_.push_back(socket.native_handle());
                connections_.emplace_back([this, s = std::move(socket)]() mutable {
                    // Read before the socket moves into the stream, since a moved-from socket no
                    // longer holds the descriptor.
                    int fd = s.native_handle();
                    boost::beast::ssl_stream<boost::asio::ip::tcp::socket> stream(std::move(s), ssl_);
                    boost::system::error_code ec;
                    stream.handshake(boost::asio::ssl::stream_base::server, ec);
                    // A client that rejects the certificate ends here, without counting as a
                    // query.
                    if (!ec) serve(stream);
                    std::lock_guard lock(lock_);
                    // The stream still owns the open descriptor at this point and closes it after
                    // the lock is released. stop() therefore cannot find a number here that has
                    // been closed and reused.
                    std::erase(open_, fd);
                });
            }
        });
    }
    // Runs on the connection's own thread, possibly for several connections at once; returning
    // closes the connection.
    virtual void serve(boost::beast::ssl_stream<boost::asio::ip::tcp::socket>& stream) = 0;

    // Polls because the thread is not blocked on its socket here, so a shutdown would not wake it.
    void waitUntilStopped() {
        while (!stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Never run: all socket operations are synchronous. It comes first because the acceptor is
    // built on it and must be destroyed before it.
    boost::asio::io_context io_;
    boost::asio::ssl::context ssl_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    std::atomic<SecureServerMode> mode_{SecureServerMode::answer};
    std::atomic<size_t> queries_{0};
    std::atomic<bool> stopped_{false};
    std::mutex lock_;
    // Descriptors borrowed from the connection threads, only for shutting down, never for closing.
    std::vector<int> open_;
    std::vector<uint16_t> queryIds_;
    std::thread acceptThread_;
    std::list<std::thread> connections_;
};

// RFC 8484 POST on /dns-query; keeps connections open between requests.
class TestDohServer : public SecureTestServerBase {
public:
    using SecureTestServerBase::SecureTestServerBase;
    ~TestDohServer() override { stop(); }
    void start() { startAccepting(); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port()) + "/dns-query"; }
    std::string lastContentType() {
        std::lock_guard lock(lock_);
        return contentType_;
    }

private:
    void serve(boost::beast::ssl_stream<boost::asio::ip::tcp::socket>& stream) override {
        namespace http = boost::beast::http;
        // Kept across requests, because a read may already take in the start of the next one.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::vector_body<uint8_t>> request;
            boost::system::error_code ec;
            http::read(stream, buffer, request, ec);
            if (ec) return;
            // Counted before the mode is applied, so silent and failed requests count as well.
            ++queries_;
            {
                std::lock_guard lock(lock_);
                contentType_ = std::string(request[http::field::content_type]);
            }
            // Read once, so a change during the request cannot combine one mode's status with
            // another's body.
            auto mode = mode_.load();
            if (mode == SecureServerMode::silent) return waitUntilStopped();
            http::response<http::vector_body<uint8_t>> response;
            response.version(11);
            response.keep_alive(true);
            response.result(mode == SecureServerMode::status500 ? http::status::internal_server_error
                                                                : http::status::ok);
            response.set(http::field::content_type, "application/dns-message");
            // Anything that is not a POST to this path with at least a 12-byte DNS header gets a
            // 200 with an empty body, just as in emptyBody mode.
            if (mode == SecureServerMode::answer && request.method() == http::verb::post &&
                request.target() == "/dns-query" && request.body().size() >= 12) {
                response.body() = secureTestAnswer(request.body());
            }
            // Sets the content length, for an empty body too, so the client finds the end of the
            // response on a connection that stays open.
            response.prepare_payload();
            http::write(stream, response, ec);
            if (ec) return;
        }
    }
    std::string contentType_;
};

// RFC 7858 framing; several queries per connection.
class TestDotServer : public SecureTestServerBase {
public:
    using SecureTestServerBase::SecureTestServerBase;
    ~TestDotServer() override { stop(); }
    void start() { startAccepting(); }

private:
    void serve(boost::beast::ssl_stream<boost::asio::ip::tcp::socket>& stream) override {
        for (;;) {
            uint8_t length[2];
            boost::system::error_code ec;
            boost::asio::read(stream, boost::asio::buffer(length), ec);
            if (ec) return;
            // The length is big-endian: bytes 0x01 0x2C announce a query of 300 bytes.
            std::vector<uint8_t> query((size_t(length[0]) << 8) | length[1]);
            boost::asio::read(stream, boost::asio::buffer(query), ec);
            if (ec) return;
            ++queries_;
            if (query.size() >= 2) {
                std::lock_guard lock(lock_);
                queryIds_.push_back(uint16_t((query[0] << 8) | query[1]));
            }
            if (mode_ == SecureServerMode::silent) return waitUntilStopped();
            auto answer = secureTestAnswer(query);
            // Inverts the high byte of the identifier, so 0x1234 becomes 0xED34 and can never
            // match.
            if (mode_ == SecureServerMode::wrongId) answer[0] ^= 0xFF;
            std::vector<uint8_t> frame = {uint8_t(answer.size() >> 8), uint8_t(answer.size())};
            frame.insert(frame.end(), answer.begin(), answer.end());
            boost::asio::write(stream, boost::asio::buffer(frame), ec);
            if (ec) return;
        }
    }
};

}  // namespace ferrow::test
