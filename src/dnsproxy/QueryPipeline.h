#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dnsproxy/CircuitBreaker.h"
#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/DNSProtocolType.h"
#include "dnsproxy/DNSQueryInfo.h"
#include "dnsproxy/DNSResponseCache.h"
#include "dnsproxy/QueryRecorder.h"
#include "dnsproxy/UpstreamResolver.h"
#include "platform/Logger.h"
#include "filter/DomainVerdict.h"
#include "shared/BlockCheckResult.h"
#include "shared/BlocklistConfig.h"

namespace ferrow::platform {
class IoThreadPool;
}

namespace ferrow::dnsproxy {

// What happens to one DNS query: malformed ones (and those with another
// question count than 1) get a format error, other opcodes than QUERY "not
// implemented", blocked names the configured block answer, allowed names an
// answer from the cache or from upstream. Every query gets at most one answer
// through its reply. Names are recorded lower-cased; answers repeat the
// question exactly as asked. With a deadline, a forwarded query that has no
// answer when it passes gets a server failure then, whichever upstream path
// it took; a later answer is dropped. While the breaker is open, allowed
// queries go to the bypass, and once per probe interval one query of the
// pipeline's own (the root's name servers) asks the upstream whether it
// answers again.
class QueryPipeline {
public:
    enum class Transport { udp, tcp };
    // Sends the answer; an empty answer sends nothing. Called exactly once per query.
    using Reply = std::function<void(std::vector<uint8_t> answer)>;
    using DomainCheck = std::function<shared::BlockCheckResult(const std::string& domain)>;
    // The filter's verdict with its categories as bits (BlocklistFilter::check).
    using VerdictCheck = std::function<filter::DomainVerdict(const std::string& domain)>;
    using PostDomainBlocked = std::function<void()>;
    using ClientText = std::function<std::string()>;
    using TakeReply = std::function<Reply()>;

    static constexpr size_t defaultMaxInFlight = 1024;
    static constexpr std::chrono::milliseconds defaultQueryTimeout{5000};

    // The upstreams by role; unset ones are not used. `system` serves the
    // system path; `bypass` serves allowed queries while the breaker is open.
    struct Resolvers {
        DNSProtocolType protocol = DNSProtocolType::system;
        UpstreamResolver* doh = nullptr;
        UpstreamResolver* dot = nullptr;
        UpstreamResolver* system = nullptr;
        UpstreamResolver* bypass = nullptr;
    };

    QueryPipeline(DomainCheck check, DNSResponseCache& cache, CircuitBreaker& breaker, QueryRecorder& recorder,
                  platform::Logger log, PostDomainBlocked postDomainBlocked, size_t maxInFlight = defaultMaxInFlight);
    QueryPipeline(VerdictCheck check, DNSResponseCache& cache, CircuitBreaker& breaker, QueryRecorder& recorder,
                  platform::Logger log, PostDomainBlocked postDomainBlocked, size_t maxInFlight = defaultMaxInFlight);

    void setResolvers(Resolvers resolvers);
    // Gives every forwarded query this deadline, kept by timers on the pool.
    void enableDeadline(platform::IoThreadPool& pool, std::chrono::milliseconds timeout = defaultQueryTimeout);
    void setBlocklistConfig(const shared::BlocklistConfig& config);
    shared::BlocklistConfig blocklistConfig() const;

    void handleQuery(std::vector<uint8_t> query, Transport transport, const std::string& client, Reply reply);
    // The same on the calling thread: blocked names, cached answers and
    // malformed queries are answered into `answer` (empty: send nothing) and
    // give true; otherwise the query takes its reply from takeReply, goes
    // upstream and gives false. `client` is asked only for log lines.
    bool handleQuery(std::span<const uint8_t> query, Transport transport, const ClientText& client,
                     std::vector<uint8_t>& answer, const TakeReply& takeReply);

    // From now on the upstreams' completions are dropped: no answer, no
    // record, no next step. For the stop, before the upstreams are destroyed
    // (their destructors complete what is still pending).
    void stop() { stopped_.store(true); }

    uint64_t queryCount() const { return queryCount_.load(); }
    size_t inFlight() const { return inFlight_.load(); }

private:
    struct Context;

    void handleBlocked(std::span<const uint8_t> query, const DNSQueryInfo& info, const filter::DomainVerdict& verdict,
                       Transport transport, std::vector<uint8_t>& answer);
    bool answerFromCache(std::span<const uint8_t> query, const DNSQueryInfo& info, DNSResponseCache::Variant variant,
                         Transport transport, std::vector<uint8_t>& answer);
    void forward(std::shared_ptr<Context> context);
    void armDeadline(const std::shared_ptr<Context>& context);
    void expire(const std::shared_ptr<Context>& context);
    UpstreamResolver* primary(const Resolvers& resolvers) const;
    void probe(UpstreamResolver* resolver);
    void resolveWithSystemDNS(const std::shared_ptr<Context>& context, UpstreamResolver* resolver);
    void handleResolvedResponse(std::optional<std::vector<uint8_t>> answer, const std::shared_ptr<Context>& context);
    void notifyDomainBlocked();
    // Logs a secure upstream's failure once until it answers again, and its recovery.
    void noteSecureOutcome(std::atomic<bool>& failing, bool answered, const std::string& name, const char* tag,
                           const std::string& domain);
    void send(std::vector<uint8_t> answer, const std::vector<uint8_t>& query, Transport transport,
              const Reply& reply) const;
    // Truncates a UDP answer that is larger than the client takes.
    static void fitAnswer(std::vector<uint8_t>& answer, std::span<const uint8_t> query, Transport transport);
    void log(platform::LogLevel level, const char* category, const std::string& message) const;
    // The same; to the log's rate limiter, lines of one `kind` are repeats.
    void log(platform::LogLevel level, const char* category, const std::string& message, const char* kind) const;
    std::string answerText(const std::vector<std::string>& addresses) const;
    // An alias target of an answer that could not be decoded whole: one
    // warning, repeats held back by the log's rate limiter.
    void logNameProblem(const DNSMessage::NameProblem& problem) const;

    VerdictCheck check_;
    DNSResponseCache& cache_;
    CircuitBreaker& breaker_;
    QueryRecorder& recorder_;
    platform::Logger log_;
    PostDomainBlocked postDomainBlocked_;
    size_t maxInFlight_;
    platform::IoThreadPool* deadlinePool_ = nullptr;
    std::chrono::milliseconds queryTimeout_{0};  // 0: no deadline

    mutable std::mutex configLock_;  // guards blocklistConfig_ and resolvers_
    shared::BlocklistConfig blocklistConfig_;
    Resolvers resolvers_;
    // The block answer's type (high bits) and TTL (low 32 bits), for blocked queries.
    std::atomic<uint64_t> blockAnswer_{0};

    std::mutex notificationLock_;
    std::chrono::steady_clock::time_point lastBlockNotificationTime_{};
    bool notifiedOnce_ = false;
    std::atomic<int64_t> lastBlockNotification_{-1};  // steady clock, ns; -1: never

    // Whether the DoH and the DoT upstream failed their last query.
    std::atomic<bool> dohFailing_{false};
    std::atomic<bool> dotFailing_{false};

    std::atomic<bool> stopped_{false};
    std::atomic<uint64_t> queryCount_{0};
    std::atomic<size_t> inFlight_{0};
};

}  // namespace ferrow::dnsproxy
