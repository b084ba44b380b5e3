/*
 * Sends a DNS query over a TLS connection opened for it alone and hands back the matching answer
 * or nothing. The constructor prepares one TLS context for all queries; resolve() frames the
 * query, sets up the name check and starts a chain of asynchronous steps: lookup, connect,
 * handshake, write, two-byte length, body. The state of one query lives in an Exchange, which its
 * pending handlers hold through a shared pointer and whose steps run on its strand. Answers,
 * errors and both timers meet in finish(), where the first one wins.
 */
#include "dnsproxy/DoTResolver.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/RandomQueryID.h"

namespace ferrow::dnsproxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Held through a shared pointer by the resolver and by each Exchange, so a running stream keeps
// its TLS context even after the resolver is destroyed.
struct DoTResolver::Context {
    asio::ssl::context ssl{asio::ssl::context::tls_client};
};

struct DoTResolver::Exchange : std::enable_shared_from_this<DoTResolver::Exchange> {
    Exchange(asio::io_context& io, std::shared_ptr<Context> context, platform::Logger logger)
        : strand(asio::make_strand(io)),
          context(std::move(context)),
          resolver(strand),
          stream(strand, this->context->ssl),
          deadline(strand),
          connectTimer(strand),
          logger(std::move(logger)) {}

    // Cancelling the timers and the lookup and closing the socket makes the remaining handlers run
    // with an error. They come back here or to fail(), find done set and do nothing, and the last
    // one to go releases the exchange.
    void finish(std::optional<std::vector<uint8_t>> answer) {
        if (done.exchange(true)) return;  // a late outcome is dropped
        deadline.cancel();
        connectTimer.cancel();
        resolver.cancel();
        boost::system::error_code ignored;
        stream.lowest_layer().close(ignored);
        // Moved into a local, so that whatever the completion captured is released when this call
        // returns and not when the last handler goes.
        auto callback = std::move(completion);
        callback(std::move(answer));
    }

    void fail(const char* format, const boost::system::error_code& ec) {
        // Errors caused by finish() closing the socket arrive with done already set and are not
        // logged.
        if (!done) logger.error(format, ec.message().c_str());
        finish(std::nullopt);
    }

    // Declared before the I/O objects because they are built from it; their handlers therefore run
    // one at a time, even when several threads run the pool.
    asio::strand<asio::io_context::executor_type> strand;
    std::shared_ptr<Context> context;
    tcp::resolver resolver;
    asio::ssl::stream<tcp::socket> stream;
    asio::steady_timer deadline;
    asio::steady_timer connectTimer;
    platform::Logger logger;
    std::vector<uint8_t> sent;  // the query with a fresh identifier
    uint16_t clientID = 0;
    // The write and read buffers are members because asio does not copy them: they must stay in
    // place until the operation's handler has run.
    std::vector<uint8_t> frame;
    uint8_t length[2] = {};
    std::vector<uint8_t> body;
    Completion completion;
    std::atomic<bool> done{false};
};

DoTResolver::DoTResolver(std::string hostname, uint16_t port, platform::IoThreadPool& pool, platform::Logger logger,
                         TlsClientOptions tls, Timeouts timeouts)
    : hostname_(std::move(hostname)),
      port_(port),
      pool_(pool),
      logger_(std::move(logger)),
      timeouts_(timeouts),
      context_(std::make_shared<Context>()) {
    auto& ssl = context_->ssl;
    ssl.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    ssl.set_default_verify_paths();
    // Adds to the default trust paths set above and does not replace them.
    if (tls.extraCAFile) ssl.load_verify_file(tls.extraCAFile->string());
    // Makes the handshake fail on a certificate chain that does not verify. The host name is a
    // separate check, set up for each stream in resolve().
    ssl.set_verify_mode(asio::ssl::verify_peer);
}

DoTResolver::~DoTResolver() = default;

void DoTResolver::resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) {
    auto exchange = std::make_shared<Exchange>(pool_.context(), context_, logger_);
    // Set before anything can call finish(), which moves the completion out and calls it, also on
    // the early return below.
    exchange->completion = std::move(completion);
    // 65535 is the largest size the two-byte length prefix can state.
    if (query.empty() || query.size() > 65535) {
        exchange->finish(std::nullopt);
        return;
    }
    exchange->sent = std::move(query);
    // A shorter query has no room for an identifier and is sent as it is, with clientID left at 0.
    if (exchange->sent.size() >= 2) exchange->clientID = RandomQueryID::assign(exchange->sent);
    const auto& sent = exchange->sent;
    exchange->frame.reserve(sent.size() + 2);
    // The length goes first, high byte first: a query of 300 bytes gets the prefix 0x01 0x2C.
    exchange->frame.push_back(uint8_t(sent.size() >> 8));
    exchange->frame.push_back(uint8_t(sent.size() & 0xFF));
    exchange->frame.insert(exchange->frame.end(), sent.begin(), sent.end());

    // The peer's certificate must name the host: an address literal is
    // matched as an address, and SNI is sent only for names.
    SSL* ssl = exchange->stream.native_handle();
    boost::system::error_code ec;
    // Used as a test: an error means that hostname_ is a name and not an address literal.
    auto literal = asio::ip::make_address(hostname_, ec);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (!ec) {
        X509_VERIFY_PARAM_set1_ip_asc(param, literal.to_string().c_str());
    } else {
        // Rejects wildcards that cover part of a label, such as f*.example.com; *.example.com can
        // still match.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // Length 0 tells OpenSSL to measure the zero-terminated name itself.
        X509_VERIFY_PARAM_set1_host(param, hostname_.c_str(), 0);
        SSL_set_tlsext_host_name(ssl, hostname_.c_str());
    }

    // Settings are captured by value and the exchange by shared pointer, so the chain does not
    // touch the resolver again and can outlive it.
    asio::dispatch(exchange->strand, [exchange, host = hostname_, port = port_, timeouts = timeouts_, deadline] {
        // The earlier limit counts: with timeouts.deadline at 5 s, a caller's deadline 2 s away
        // gives 2 s and one 8 s away gives 5 s.
        exchange->deadline.expires_at(std::min(deadline, std::chrono::steady_clock::now() + timeouts.deadline));
        exchange->deadline.async_wait([exchange](boost::system::error_code ec) {
            // Cancelling the timer also runs this handler, but with an error, so only a real
            // expiry ends the exchange.
            if (!ec) exchange->finish(std::nullopt);
        });
        // One limit for lookup, TCP connect and handshake together; it is cancelled as soon as the
        // handshake ends, and from then on only the deadline bounds the exchange.
        exchange->connectTimer.expires_after(timeouts.connect);
        exchange->connectTimer.async_wait([exchange](boost::system::error_code ec) {
            if (!ec) exchange->fail("DoT connection failed: %s", boost::system::error_code(asio::error::timed_out));
        });
        exchange->resolver.async_resolve(
            host, std::to_string(port),
            [exchange](boost::system::error_code ec, tcp::resolver::results_type endpoints) {
                if (ec) return exchange->fail("DoT connection failed: %s", ec);
                // Tries the resolved endpoints in turn and reports an error only when none of them
                // accepts.
                asio::async_connect(
                    exchange->stream.lowest_layer(), endpoints,
                    [exchange](boost::system::error_code ec, const tcp::endpoint&) {
                        if (ec) return exchange->fail("DoT connection failed: %s", ec);
                        exchange->stream.async_handshake(
                            asio::ssl::stream_base::client, [exchange](boost::system::error_code ec) {
                                exchange->connectTimer.cancel();
                                if (ec) return exchange->fail("DoT connection failed: %s", ec);
                                exchange->logger.debug("DoT connection ready");
                                asio::async_write(
                                    exchange->stream, asio::buffer(exchange->frame),
                                    [exchange](boost::system::error_code ec, size_t) {
                                        if (ec) return exchange->fail("DoT send failed: %s", ec);
                                        // async_read() completes when the buffer is full or on an
                                        // error, so a length split over several TLS records is
                                        // still read whole.
                                        asio::async_read(
                                            exchange->stream, asio::buffer(exchange->length),
                                            [exchange](boost::system::error_code ec, size_t count) {
                                                if (ec) return exchange->fail("DoT receive length failed: %s", ec);
                                                if (count != 2) {
                                                    exchange->logger.error("Invalid length data");
                                                    return exchange->finish(std::nullopt);
                                                }
                                                // High byte first: 0x01 0x2C gives 256 + 44 = 300.
                                                // Two bytes cannot exceed 65535, which bounds the
                                                // resize below.
                                                size_t size = (size_t(exchange->length[0]) << 8) |
                                                              exchange->length[1];
                                                if (size == 0) return exchange->finish(std::nullopt);
                                                exchange->body.resize(size);
                                                asio::async_read(
                                                    exchange->stream, asio::buffer(exchange->body),
                                                    [exchange](boost::system::error_code ec, size_t) {
                                                        if (ec) {
                                                            return exchange->fail(
                                                                "DoT receive response failed: %s", ec);
                                                        }
                                                        // Must come before the identifier is restored: both
                                                        // sent and body still carry the fresh identifier
                                                        // here, while clientID belongs to the caller alone.
                                                        if (!DNSMessage::answersQuery(exchange->sent,
                                                                                      exchange->body)) {
                                                            exchange->logger.error(
                                                                "DoT answer does not match the query");
                                                            return exchange->finish(std::nullopt);
                                                        }
                                                        RandomQueryID::restore(exchange->body, exchange->clientID);
                                                        exchange->finish(std::move(exchange->body));
                                                    });
                                            });
                                    });
                            });
                    });
            });
    });
}

}  // namespace ferrow::dnsproxy
