#include "dnsproxy/NWConnectionDNSResolver.h"

#include <array>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/RandomQueryID.h"

namespace ferrow::dnsproxy {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

platform::LogLevel minimumLevel(shared::LoggingLevel level) {
    switch (level) {
        case shared::LoggingLevel::minimal: return platform::LogLevel::error;
        case shared::LoggingLevel::normal: return platform::LogLevel::info;
        case shared::LoggingLevel::verbose: return platform::LogLevel::debug;
    }
    return platform::LogLevel::error;
}

std::string join(const std::vector<platform::SocketAddress>& servers) {
    std::string text;
    for (const auto& server : servers) {
        if (!text.empty()) text += ", ";
        text += server.toString();
    }
    return text;
}

}  // namespace

// One server attempt; the first of the racing paths to call finish() reports.
struct NWConnectionDNSResolver::Attempt : std::enable_shared_from_this<Attempt> {
    using Report = std::function<void(std::optional<std::vector<uint8_t>>)>;

    Attempt(asio::io_context& context, platform::Logger logger, std::shared_ptr<const std::vector<uint8_t>> query,
            platform::SocketAddress server, Report report)
        : strand(asio::make_strand(context)),
          socket(strand),
          deadline(strand),
          logger(std::move(logger)),
          query(std::move(query)),
          sent(*this->query),
          server(std::move(server)),
          report(std::move(report)) {
        if (sent.size() >= 2) RandomQueryID::assign(sent);
    }

    void start(std::chrono::milliseconds timeout) {
        asio::post(strand, [self = shared_from_this(), timeout] {
            auto name = self->server.toString();
            self->deadline.expires_after(timeout);
            self->deadline.async_wait([self, timeout, name](boost::system::error_code ec) {
                if (ec) return;
                if (self->finished) return;
                self->logger.info("[NWCONN] Timeout after %llds for server %s",
                                  static_cast<long long>(timeout.count() / 1000), name.c_str());
                self->finish(std::nullopt);
            });
            udp::endpoint to(asio::ip::make_address(self->server.address()), self->server.port());
            boost::system::error_code ec;
            self->socket.open(to.protocol(), ec);
            if (!ec) self->socket.connect(to, ec);
            if (ec) {
                self->logger.error("[NWCONN] Connection failed to %s: %s", name.c_str(), ec.message().c_str());
                return self->finish(std::nullopt);
            }
            self->socket.async_send(asio::buffer(self->sent), [self, name](boost::system::error_code ec, size_t) {
                if (self->finished) return;
                if (ec) {
                    self->logger.error("[NWCONN] Send failed to %s: %s", name.c_str(), ec.message().c_str());
                    return self->finish(std::nullopt);
                }
                self->receive();
            });
        });
    }

    void receive() {
        socket.async_receive(asio::buffer(buffer), [self = shared_from_this()](boost::system::error_code ec,
                                                                               size_t size) {
            if (self->finished) return;
            auto name = self->server.toString();
            if (ec) {
                self->logger.error("[NWCONN] Receive failed from %s: %s", name.c_str(), ec.message().c_str());
                return self->finish(std::nullopt);
            }
            // The socket is connected: only the server's address and port get here.
            if (size < minResponseSize) {
                self->logger.info("[NWCONN] Invalid response from %s: %zu bytes - ignored", name.c_str(), size);
                return self->receive();
            }
            std::vector<uint8_t> answer(self->buffer.begin(), self->buffer.begin() + static_cast<std::ptrdiff_t>(size));
            const auto& sent = self->sent;
            if (sent.size() < 2 || answer[0] != sent[0] || answer[1] != sent[1]) {
                self->logger.info("[NWCONN] Transaction ID mismatch from %s - ignored", name.c_str());
                return self->receive();
            }
            if (!DNSMessage::answersQuery(sent, answer)) {
                self->logger.info("[NWCONN] Answer from %s does not match the query - ignored", name.c_str());
                return self->receive();
            }
            self->logger.info("[NWCONN] Received %zu bytes from %s", size, name.c_str());
            answer[0] = (*self->query)[0];  // the caller's identifier again
            answer[1] = (*self->query)[1];
            self->finish(std::move(answer));
        });
    }

    void finish(std::optional<std::vector<uint8_t>> answer) {
        if (finished) return;
        finished = true;
        boost::system::error_code ignored;
        deadline.cancel();
        socket.close(ignored);
        auto done = std::move(report);
        done(std::move(answer));
    }

    asio::strand<asio::io_context::executor_type> strand;
    udp::socket socket;
    asio::steady_timer deadline;
    platform::Logger logger;
    std::shared_ptr<const std::vector<uint8_t>> query;
    std::vector<uint8_t> sent;  // the query with this attempt's identifier
    platform::SocketAddress server;
    Report report;
    bool finished = false;
    std::array<uint8_t, 65536> buffer{};
};

NWConnectionDNSResolver::NWConnectionDNSResolver(platform::IoThreadPool& pool, platform::Logger logger,
                                                 shared::LoggingLevel level, std::chrono::milliseconds perServerTimeout)
    : pool_(pool), logger_(logger.withOwnLevel()), perServerTimeout_(perServerTimeout) {
    updateLoggingLevel(level);
}

void NWConnectionDNSResolver::updateLoggingLevel(shared::LoggingLevel level) {
    logger_.setMinimumLevel(minimumLevel(level));
}

void NWConnectionDNSResolver::resolve(std::vector<uint8_t> query, std::vector<platform::SocketAddress> servers,
                                      Completion completion) {
    if (servers.empty()) {
        logger_.error("[NWCONN] No DNS servers provided");
        asio::post(pool_.context(), [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    logger_.debug("[NWCONN] Resolving via NWConnection UDP - servers: %s", join(servers).c_str());
    tryServer(0, std::make_shared<const std::vector<uint8_t>>(std::move(query)),
              std::make_shared<const std::vector<platform::SocketAddress>>(std::move(servers)), std::move(completion));
}

void NWConnectionDNSResolver::tryServer(size_t index, std::shared_ptr<const std::vector<uint8_t>> query,
                                        std::shared_ptr<const std::vector<platform::SocketAddress>> servers,
                                        Completion completion) {
    if (index >= servers->size()) {
        logger_.error("[NWCONN] All %zu servers failed", servers->size());
        completion(std::nullopt);
        return;
    }
    const auto& server = (*servers)[index];
    logger_.debug("[NWCONN] Trying server %zu/%zu: %s", index + 1, servers->size(), server.toString().c_str());
    auto attempt = std::make_shared<Attempt>(
        pool_.context(), logger_, query, server,
        [this, index, query, servers, completion](std::optional<std::vector<uint8_t>> answer) mutable {
            if (answer) return completion(std::move(answer));
            tryServer(index + 1, std::move(query), std::move(servers), std::move(completion));
        });
    attempt->start(perServerTimeout_);
}

}  // namespace ferrow::dnsproxy
