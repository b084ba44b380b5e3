/*
 * Takes each DNS query through validation, the blocklist check, the cache and then an upstream
 * resolver. The first three stages answer in the caller's buffer; a cache miss moves into a shared
 * Context that resolver callbacks keep alive. From there handleResolvedResponse and the deadline
 * timer compete for the context's finished flag, and the winner alone replies, gives back the
 * in-flight slot and reports to the circuit breaker. Callbacks hold a plain pointer to the
 * pipeline and read its stopped_ flag, so the pipeline has to outlive them.
 */
#include "dnsproxy/QueryPipeline.h"

#include <algorithm>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/RandomQueryID.h"
#include "platform/IoThreadPool.h"

namespace ferrow::dnsproxy {

using platform::LogLevel;
using shared::BlockResult;

// State of a forwarded query once handleQuery has returned. Resolver callbacks share ownership of
// it, while its timer refers back only weakly.
struct QueryPipeline::Context {
    DNSQueryInfo info;
    // An owned copy, since the span given to handleQuery need not outlive that call.
    std::vector<uint8_t> query;
    Transport transport;
    Reply reply;
    std::chrono::steady_clock::time_point start;
    // Cleared while the breaker is open, so that answers from the bypass resolver don't speak for
    // the failing upstream.
    bool countsForBreaker = true;
    DNSResponseCache::Variant variant;
    // Stays at noDeadline when armDeadline has no pool or no positive timeout.
    UpstreamResolver::Deadline deadline = UpstreamResolver::noDeadline;
    // Set by whichever comes first: the answer or the deadline.
    std::atomic<bool> finished{false};
    // Destroyed with the context, which cancels its wait.
    std::unique_ptr<boost::asio::steady_timer> timer;
};

namespace {

// ". IN NS" with recursion desired: any server answers it.
std::vector<uint8_t> probeQuery() {
    const uint16_t id = RandomQueryID::next();
    // The id goes in high byte first: 0x1234 becomes 0x12, 0x34.
    return {uint8_t(id >> 8), uint8_t(id), 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x02, 0x00, 0x01};
}

// Names are recorded in one spelling: ASCII letters lower-cased.
void lowercase(std::string& name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

}  // namespace

QueryPipeline::QueryPipeline(DomainCheck check, DNSResponseCache& cache, CircuitBreaker& breaker,
                             QueryRecorder& recorder, platform::Logger log, PostDomainBlocked postDomainBlocked,
                             size_t maxInFlight)
    : QueryPipeline(VerdictCheck([check = std::move(check)](const std::string& domain) {
                        // Wraps the plain result in a verdict, so that both kinds of check run
                        // through the same code afterwards.
                        return filter::DomainVerdict::of(check(domain));
                    }),
                    cache, breaker, recorder, std::move(log), std::move(postDomainBlocked), maxInFlight) {}

QueryPipeline::QueryPipeline(VerdictCheck check, DNSResponseCache& cache, CircuitBreaker& breaker,
                             QueryRecorder& recorder, platform::Logger log, PostDomainBlocked postDomainBlocked,
                             size_t maxInFlight)
    : check_(std::move(check)),
      cache_(cache),
      breaker_(breaker),
      recorder_(recorder),
      log_(std::move(log)),
      postDomainBlocked_(std::move(postDomainBlocked)),
      maxInFlight_(maxInFlight) {
    // Packs the initial configuration into blockAnswer_, which handleBlocked reads even if
    // setBlocklistConfig is not called from outside.
    setBlocklistConfig(blocklistConfig_);
}

void QueryPipeline::setResolvers(Resolvers resolvers) {
    std::lock_guard lock(configLock_);
    // These are plain pointers. A query that has already copied the old set may still fall back to
    // its system resolver, so a replaced resolver must live until such queries end.
    resolvers_ = resolvers;
}

// Call this before queries arrive: both fields are written without configLock_, and armDeadline,
// expire and probe read them without it.
void QueryPipeline::enableDeadline(platform::IoThreadPool& pool, std::chrono::milliseconds timeout) {
    deadlinePool_ = &pool;
    queryTimeout_ = timeout;
}

void QueryPipeline::setBlocklistConfig(const shared::BlocklistConfig& config) {
    std::lock_guard lock(configLock_);
    blocklistConfig_ = config;
    // Type and TTL share one atomic word, so a reader gets a matching pair without the lock. Type
    // value 1 with a TTL of 300 is stored as 0x10000012C.
    blockAnswer_.store((uint64_t(static_cast<uint8_t>(config.blockResponseType.value())) << 32) |
                       config.blockedResponseTTL);
}

shared::BlocklistConfig QueryPipeline::blocklistConfig() const {
    std::lock_guard lock(configLock_);
    return blocklistConfig_;
}

void QueryPipeline::log(LogLevel level, const char* category, const std::string& message) const {
    // By now the caller has already built the message, so call sites that ask isEnabled first save
    // that work too.
    if (!log_.isEnabled(level)) return;
    log_.withCategory(category).write(level, message);
}

void QueryPipeline::log(LogLevel level, const char* category, const std::string& message, const char* kind) const {
    if (!log_.isEnabled(level)) return;
    log_.withCategory(category).write(level, message, kind);
}

void QueryPipeline::logNameProblem(const DNSMessage::NameProblem& problem) const {
    using Kind = DNSMessage::NameProblem::Kind;
    // A kind that is neither of the two tested reads as "forward pointer"; a new kind needs its
    // own arm here.
    const char* kind = problem.kind == Kind::depthExceeded        ? "pointer depth"
                       : problem.kind == Kind::invalidLabelLength ? "label length"
                                                                  : "forward pointer";
    log(LogLevel::warning, "DNS-VALIDATION", problem.text(), kind);
}

std::string QueryPipeline::answerText(const std::vector<std::string>& addresses) const {
    if (addresses.empty()) return "none";
    std::string text;
    for (const auto& address : addresses) {
        if (!text.empty()) text += ", ";
        text += address;
    }
    return text;
}

// Only UDP answers are cut, at the size the query itself allows. With a limit of 1232 bytes, an
// answer of 1232 goes out whole and one of 1233 is truncated.
void QueryPipeline::fitAnswer(std::vector<uint8_t>& answer, std::span<const uint8_t> query, Transport transport) {
    if (transport == Transport::udp && answer.size() > DNSMessage::udpPayloadSize(query)) {
        answer = DNSMessage::truncated(answer);
    }
}

void QueryPipeline::send(std::vector<uint8_t> answer, const std::vector<uint8_t>& query, Transport transport,
                         const Reply& reply) const {
    fitAnswer(answer, query, transport);
    reply(std::move(answer));
}

void QueryPipeline::handleQuery(std::vector<uint8_t> query, Transport transport, const std::string& client,
                                Reply reply) {
    std::vector<uint8_t> answer;
    // True means the answer is in the buffer and reply is still ours to call. False means
    // takeReply has moved reply into the context, so it must not be touched here. reply must
    // accept an empty vector, which is what a dropped packet yields.
    if (handleQuery(query, transport, [&client] { return client; }, answer, [&reply] { return std::move(reply); })) {
        reply(std::move(answer));
    }
}

// Returns true when the outcome is in answer, where empty means there is nothing to send. Returns
// false when the query was forwarded; the taken reply is then called later, or even before this
// returns if forward fails at once.
bool QueryPipeline::handleQuery(std::span<const uint8_t> query, Transport transport, const ClientText& client,
                                std::vector<uint8_t>& answer, const TakeReply& takeReply) {
    uint64_t number = ++queryCount_;
    // Answering a response could set two servers replying to each other without end, so it gets no
    // answer at all.
    if (DNSMessage::isResponsePacket(query)) {
        if (log_.isEnabled(LogLevel::debug)) {
            log(LogLevel::debug, "DNS-VALIDATION",
                "#" + std::to_string(number) + " Dropped a response packet from " + client());
        }
        answer.clear();
        return true;
    }
    // The size test comes first because the opcode sits in the header; shorter packets go on to
    // parseQuery.
    if (query.size() >= DNSMessage::headerSize && DNSMessage::opcode(query) != 0) {
        // Only standard queries are answered; nothing else goes upstream.
        log(LogLevel::warning, "DNS-VALIDATION",
            "#" + std::to_string(number) + " Opcode " + std::to_string(DNSMessage::opcode(query)) +
                " not implemented - Sending NOTIMP",
            "opcode");
        answer = DNSMessage::buildNotImpResponse(query).value_or(std::vector<uint8_t>{});
        return true;
    }
    auto info = DNSMessage::parseQuery(query);
    // A query that parsed well but counts, say, 2 questions is made invalid here and takes the
    // same FORMERR path as a malformed one.
    if (info.isValid && DNSMessage::questionCount(query) != 1) {
        info.isValid = false;
        info.validationError = "Question count " + std::to_string(DNSMessage::questionCount(query)) + " (must be 1)";
    }
    if (!info.isValid) {
        log(LogLevel::warning, "DNS-VALIDATION",
            "#" + std::to_string(number) + " Invalid packet: " + info.validationError.value_or("unknown error"),
            "invalid packet");
        answer = DNSMessage::buildFormErrResponse(query).value_or(std::vector<uint8_t>{});
        return true;
    }
    // This is only logged. The query goes on, and its class is part of the cache lookup.
    if (info.queryClass != 1 && info.queryClass != 255 && log_.isEnabled(LogLevel::debug)) {
        log(LogLevel::debug, "DNS-VALIDATION",
            "Unusual query class: " + std::to_string(info.queryClass) + " for " + info.domain);
    }
    if (log_.isEnabled(LogLevel::notice)) {
        log(LogLevel::notice, "QUERY",
            "#" + std::to_string(number) + " " + info.domain + " (" + info.type + ") from " + client());
    }
    // Done after the log line, which shows the client's spelling, and before the blocklist check,
    // cache and recorder, which all get the lowercase name.
    lowercase(info.domain);

    const auto verdict = check_(info.domain);
    if (verdict.isBlocked()) {
        handleBlocked(query, info, verdict, transport, answer);
        return true;
    }
    // Both flags go to the cache beside name, type and class. The same variant is kept in the
    // context, so the later cache_.set files the answer under what was looked up here.
    const DNSResponseCache::Variant variant{DNSMessage::checkingDisabled(query), DNSMessage::dnssecOK(query)};
    if (answerFromCache(query, info, variant, transport, answer)) return true;

    auto context = std::make_shared<Context>();
    // info is moved out, so nothing below may read it; the blocklist and cache steps had to come
    // first.
    context->info = std::move(info);
    context->query.assign(query.begin(), query.end());
    context->transport = transport;
    // The reply is taken only on this path. On each earlier return the caller still holds it.
    context->reply = takeReply();
    // Set before forward, because armDeadline counts the timeout from this moment.
    context->start = std::chrono::steady_clock::now();
    context->variant = variant;
    forward(std::move(context));
    return false;
}

// Records and announces the block before building the answer, so a block counts even if no answer
// can be built. It touches neither the in-flight count nor the breaker.
void QueryPipeline::handleBlocked(std::span<const uint8_t> query, const DNSQueryInfo& info,
                                  const filter::DomainVerdict& verdict, Transport transport,
                                  std::vector<uint8_t>& answer) {
    recorder_.recordBlockedCategories(info.domain, verdict.categories);
    notifyDomainBlocked();
    if (log_.isEnabled(LogLevel::notice)) {
        std::string joined;
        // The separator goes before each key but the first: "ads" and "trackers" give "ads,
        // trackers".
        verdict.categories.forEachKey([&](const std::string& key) { joined += (joined.empty() ? "" : ", ") + key; });
        log(LogLevel::notice, "BLOCKED",
            info.domain + " - Reason: " +
                (verdict.outcome == BlockResult::blockedByUser ? "User blocklist" : "Blocklist") +
                " - Categories: " + joined);
    }

    // Relaxed order is enough because the word stands alone: 0x10000012C splits into type 1 above
    // bit 32 and TTL 300 below it.
    const uint64_t blockAnswer = blockAnswer_.load(std::memory_order_relaxed);
    const auto type = static_cast<shared::BlockResponseType::Value>(blockAnswer >> 32);
    // Stays empty if a builder fails or no case matches the type; both end in the error branch
    // with an empty answer.
    std::optional<std::vector<uint8_t>> built;
    switch (type) {
        case shared::BlockResponseType::nxdomain: built = DNSMessage::buildNXDomainResponse(query); break;
        case shared::BlockResponseType::refused: built = DNSMessage::buildRefusedResponse(query); break;
        case shared::BlockResponseType::zeroIP:
            built = DNSMessage::buildZeroIPResponse(query, static_cast<uint32_t>(blockAnswer));
            break;
    }
    if (!built) {
        log(LogLevel::error, "BLOCKED", "Failed to build blocking response for " + info.domain, "no block answer");
        answer.clear();
        return;
    }
    answer = std::move(*built);
    fitAnswer(answer, query, transport);
}

bool QueryPipeline::answerFromCache(std::span<const uint8_t> query, const DNSQueryInfo& info,
                                    DNSResponseCache::Variant variant, Transport transport,
                                    std::vector<uint8_t>& answer) {
    std::chrono::seconds left{0};
    // A found entry counts as a hit only if it can take over this client's question. Otherwise the
    // buffer is emptied and the query goes upstream like a plain miss.
    if (!cache_.get(info.domain, info.typeValue, info.queryClass, variant, answer, &left) ||
        !DNSMessage::adoptQuestion(answer, query)) {
        answer.clear();
        return false;
    }
    // true marks an answer from the cache; handleResolvedResponse passes false for one from
    // upstream.
    recorder_.recordAllowed(info.domain, true);
    auto answers = DNSMessage::extractAnswers(answer);
    if (answers.nameProblem) logNameProblem(answers.nameProblem);
    if (answers.responseCode == 0 && !answers.addresses.empty()) {
        // The addresses live as long as the entry has left, not as long as
        // when it came: a hit then adds nothing to the DNS-to-IP map.
        const auto most = static_cast<uint32_t>(std::max<int64_t>(0, left.count()));
        // With 40 seconds left, a TTL of 300 becomes 40 and a TTL of 20 stays 20.
        for (auto& ttl : answers.ttls) ttl = std::min(ttl, most);
        recorder_.recordAddresses(info.domain, answers.addresses, answers.ttls);
    }
    if (log_.isEnabled(LogLevel::notice)) {
        log(LogLevel::notice, "CACHE-HIT", info.domain + " -> " + answerText(answers.addresses) + " (cached)");
    }
    // Comes after extractAnswers has read the real TTLs. A TTL of 0 tells the client not to keep
    // the answer, so its next lookup passes the blocklist check again.
    DNSMessage::setAnswerTTLs(answer, 0);
    fitAnswer(answer, query, transport);
    return true;
}

// Takes an in-flight slot, arms the deadline and picks a resolver. From here the context gets its
// reply through handleResolvedResponse or expire, except when the limit is already reached.
void QueryPipeline::forward(std::shared_ptr<Context> context) {
    const auto& domain = context->info.domain;
    // fetch_add returns the count before this query. With a limit of 100, the 100th query sees 99
    // and passes; the 101st sees 100, gives its slot back and fails. Adding before testing keeps
    // two threads from both taking the last slot.
    if (inFlight_.fetch_add(1) >= maxInFlight_) {
        inFlight_.fetch_sub(1);
        recorder_.recordFailed(domain);
        log(LogLevel::warning, "FAILED",
            "Too many queries in flight (" + std::to_string(maxInFlight_) + ") - Sending SERVFAIL for " + domain,
            "in flight");
        // No timer is armed and no resolver called yet, so no second reply can follow. The breaker
        // isn't told, since a full pipeline says nothing about the upstream.
        auto answer = DNSMessage::buildServFailResponse(context->query);
        context->reply(answer.value_or(std::vector<uint8_t>{}));
        return;
    }
    // Must come before the resolver calls below, which are handed context->deadline.
    armDeadline(context);

    Resolvers resolvers;
    {
        std::lock_guard lock(configLock_);
        // Copied so that the lock isn't held during resolver calls; this query keeps the set even
        // if setResolvers runs meanwhile.
        resolvers = resolvers_;
    }
    if (breaker_.isCircuitBreakerOpen()) {
        // The probe tests the normal upstream beside this query, which doesn't wait for it. Its
        // result reaches the breaker through endProbe.
        if (breaker_.beginProbe()) probe(primary(resolvers));
        // Keep filtering; skip the failing upstream and use the system's own servers.
        log(LogLevel::warning, "FLOW", "Circuit breaker OPEN - sending " + domain + " to the system resolver",
            "breaker open");
        // Set before resolving, as the callback and the timer read it when the query ends.
        context->countsForBreaker = false;
        resolveWithSystemDNS(context, resolvers.bypass);
        return;
    }
    log(LogLevel::notice, "ALLOWED",
        domain + " - Forwarding to " + std::string(rawValue(resolvers.protocol)) + " resolver");

    // Capturing by reference is fine here because the lambda is called only within forward. The
    // inner callback runs later, so it copies what it needs; failing refers to a member of the
    // pipeline.
    auto viaSecure = [&](UpstreamResolver* resolver, std::atomic<bool>& failing, const char* name, const char* tag) {
        if (!resolver) {
            log(LogLevel::info, "RESOLVE", std::string("No ") + name + " configured, using system DNS for " + domain);
            resolveWithSystemDNS(context, resolvers.system);
            return;
        }
        log(LogLevel::info, "RESOLVE", std::string("Using ") + name + " resolver for " + domain);
        auto system = resolvers.system;
        // The fallback gets the same deadline, not a fresh one: with a timeout of 5000 ms, a
        // secure resolver that fails after 3000 ms leaves 2000 ms for the system path.
        resolver->resolve(context->query, context->deadline,
                          [this, context, system, &failing, name = std::string(name),
                           tag](std::optional<std::vector<uint8_t>> answer) {
                              // Answered at its deadline, or the proxy stops.
                              if (context->finished.load() || stopped_.load()) return;
                              // An answer that belongs to another query counts as a failure and
                              // also leads to the fallback.
                              const bool answered = answer && DNSMessage::answersQuery(context->query, *answer);
                              noteSecureOutcome(failing, answered, name, tag, context->info.domain);
                              if (answered) {
                                  handleResolvedResponse(std::move(answer), context);
                                  return;
                              }
                              // Availability first: the query still gets an answer through the system path.
                              resolveWithSystemDNS(context, system);
                          });
    };

    switch (resolvers.protocol) {
        case DNSProtocolType::doh: viaSecure(resolvers.doh, dohFailing_, "DoH", "DOH"); break;
        case DNSProtocolType::dot: viaSecure(resolvers.dot, dotFailing_, "DoT", "DOT"); break;
        case DNSProtocolType::legacy:
        case DNSProtocolType::system:
            log(LogLevel::debug, "RESOLVE", "Using system DNS resolver for " + domain);
            resolveWithSystemDNS(context, resolvers.system);
            break;
    }
}

// Logs a warning only when a protocol changes between working and failing. DoH and DoT have a flag
// each, so one doesn't silence the other.
void QueryPipeline::noteSecureOutcome(std::atomic<bool>& failing, bool answered, const std::string& name,
                                      const char* tag, const std::string& domain) {
    if (answered) {
        log(LogLevel::info, tag, "Resolution successful for " + domain);
        // The plain load spares a write on each ordinary success. The exchange then lets just one
        // of several simultaneous successes report the recovery.
        if (failing.load(std::memory_order_relaxed) && failing.exchange(false)) {
            log(LogLevel::warning, tag, name + " answers again for " + domain + " - no longer falling back to system DNS",
                "secure answers");
        }
        return;
    }
    // exchange returns the old value: the first failure sees false and warns, later ones see true
    // and log at debug level.
    if (!failing.exchange(true)) {
        log(LogLevel::warning, tag,
            name + " failed for " + domain + ", falling back to system DNS (logged once until it answers again)",
            "secure failed");
    } else {
        log(LogLevel::debug, tag, name + " failed for " + domain + ", falling back to system DNS");
    }
}

void QueryPipeline::resolveWithSystemDNS(const std::shared_ptr<Context>& context, UpstreamResolver* resolver) {
    const auto& domain = context->info.domain;
    // A missing resolver is passed on as a failed resolution, so the client gets SERVFAIL and the
    // slot is given back.
    if (!resolver) {
        log(LogLevel::error, "SYSTEM-DNS", "System DNS resolver not initialized!", "no system resolver");
        handleResolvedResponse(std::nullopt, context);
        return;
    }
    log(LogLevel::debug, "SYSTEM-DNS", "Forwarding " + domain + " to system DNS servers");
    // Whether the answer matches the query is not tested here; handleResolvedResponse does that.
    resolver->resolve(context->query, context->deadline, [this, context](std::optional<std::vector<uint8_t>> answer) {
        if (context->finished.load() || stopped_.load()) return;  // answered at its deadline, or stopping
        if (answer) {
            log(LogLevel::debug, "SYSTEM-DNS",
                "Got response for " + context->info.domain + " (" + std::to_string(answer->size()) + " bytes)");
        } else {
            log(LogLevel::error, "SYSTEM-DNS", "No response for " + context->info.domain, "no response");
        }
        handleResolvedResponse(std::move(answer), context);
    });
}

void QueryPipeline::armDeadline(const std::shared_ptr<Context>& context) {
    // Without a pool or a positive timeout, the query ends only when its resolver calls back.
    if (!deadlinePool_ || queryTimeout_.count() <= 0) return;
    context->deadline = context->start + queryTimeout_;
    // On the calling pool thread's own context when there is one.
    context->timer = std::make_unique<boost::asio::steady_timer>(deadlinePool_->context(), context->deadline);
    // A strong pointer here would make a cycle, with the context owning the timer and the timer's
    // handler owning the context. With a weak one, the context goes with its last callback, and
    // the cancelled wait arrives as an error.
    context->timer->async_wait([this, weak = std::weak_ptr<Context>(context)](boost::system::error_code ec) {
        if (ec) return;
        if (auto context = weak.lock()) expire(context);
    });
}

void QueryPipeline::expire(const std::shared_ptr<Context>& context) {
    // If a resolver's answer got here first, there is nothing to do. Otherwise this claims the
    // query, and an answer that comes later is dropped by its callback without being cached.
    if (context->finished.exchange(true)) return;
    inFlight_.fetch_sub(1);
    const auto& domain = context->info.domain;
    recorder_.recordFailed(domain);
    if (context->countsForBreaker) breaker_.recordCircuitBreakerFailure();
    log(LogLevel::error, "FAILED",
        "No answer for " + domain + " within " + std::to_string(queryTimeout_.count()) + "ms - Sending SERVFAIL",
        "deadline");
    auto failure = DNSMessage::buildServFailResponse(context->query);
    context->reply(failure.value_or(std::vector<uint8_t>{}));
}

// Names the resolver that forward would use with the breaker closed, including the fall to system
// when the chosen one is missing, so a probe tests the right upstream.
UpstreamResolver* QueryPipeline::primary(const Resolvers& resolvers) const {
    switch (resolvers.protocol) {
        case DNSProtocolType::doh: return resolvers.doh ? resolvers.doh : resolvers.system;
        case DNSProtocolType::dot: return resolvers.dot ? resolvers.dot : resolvers.system;
        case DNSProtocolType::legacy:
        case DNSProtocolType::system: return resolvers.system;
    }
    // Reached only by a protocol value that no case above names.
    return resolvers.system;
}

// Call only after beginProbe has returned true; the result is handed back through endProbe. Probes
// take no in-flight slot and aren't recorded as queries.
void QueryPipeline::probe(UpstreamResolver* resolver) {
    if (!resolver) {
        // Ends the probe as failed, so that it isn't left open when there is nothing to ask.
        breaker_.endProbe(false);
        return;
    }
    auto query = probeQuery();
    // Unlike a client query, a probe gets a deadline even when no query timeout is set.
    auto timeout = queryTimeout_.count() > 0 ? queryTimeout_ : defaultQueryTimeout;
    log(LogLevel::info, "CIRCUIT-BREAKER", "Probing " + resolver->description());
    // The callback keeps its own copy of the query to match the answer against.
    resolver->resolve(query, std::chrono::steady_clock::now() + timeout,
                      [this, query](std::optional<std::vector<uint8_t>> answer) {
                          if (stopped_.load()) return;
                          breaker_.endProbe(answer && DNSMessage::answersQuery(query, *answer));
                      });
}

// Finishes a query whose resolver has called back; an empty answer means failure. The order
// matters: claim the query, check the answer, cap TTLs, cache and record, and only then change the
// answer for the client.
void QueryPipeline::handleResolvedResponse(std::optional<std::vector<uint8_t>> answer,
                                           const std::shared_ptr<Context>& context) {
    if (context->finished.exchange(true)) return;  // answered at its deadline
    // Pairs with the fetch_add in forward. expire does the same when it wins, so each slot is
    // given back once.
    inFlight_.fetch_sub(1);
    const auto& domain = context->info.domain;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         context->start)
                       .count();
    // Answers by DoH or DoT were matched before, but for system answers this is the first test.
    // Clearing a mismatch sends it down the common failure path below.
    if (answer && !DNSMessage::answersQuery(context->query, *answer)) {
        log(LogLevel::warning, "DNS-VALIDATION", "Discarding an answer that does not match the query for " + domain,
            "mismatched answer");
        answer.reset();
    }
    if (!answer) {
        recorder_.recordFailed(domain);
        if (context->countsForBreaker) breaker_.recordCircuitBreakerFailure();
        log(LogLevel::error, "FAILED",
            "Resolution failed for " + domain + " after " + std::to_string(elapsed) + "ms - Sending SERVFAIL",
            "resolution failed");
        auto failure = DNSMessage::buildServFailResponse(context->query);
        if (!failure) {
            log(LogLevel::error, "CRITICAL", "Could not build SERVFAIL response for " + domain, "no SERVFAIL");
            // The reply is still called, with nothing in it, so its holder learns that the query
            // is over.
            context->reply({});
            return;
        }
        context->reply(std::move(*failure));
        return;
    }

    // The question exactly as the client spelled it (upstreams may change the case).
    DNSMessage::adoptQuestion(*answer, context->query);
    recorder_.recordAllowed(domain, false);
    // The breaker hears the final outcome: a query that DoH failed but the system fallback
    // answered counts as a success.
    if (context->countsForBreaker) breaker_.recordCircuitBreakerSuccess();
    auto config = blocklistConfig();
    // Comes before cache_.set and extractAnswers, so the cache and the recorder both work from the
    // capped answer.
    DNSMessage::capAnswerTTLs(*answer, config.maxAllowedResponseTTL);
    // An invalid response is only kept out of the cache; the client still gets it.
    if (!DNSMessage::isValidResponse(*answer)) {
        log(LogLevel::warning, "DNS-CACHE",
            "Not caching invalid response for " + domain + ": size=" + std::to_string(answer->size()),
            "invalid response");
    } else if (DNSMessage::isCacheableResponse(*answer)) {
        cache_.set(domain, context->info.typeValue, context->info.queryClass, *answer, context->variant);
    }
    auto answers = DNSMessage::extractAnswers(*answer);
    if (answers.nameProblem) logNameProblem(answers.nameProblem);
    if (answers.responseCode == 0 && !answers.addresses.empty()) {
        recorder_.recordAddresses(domain, answers.addresses, answers.ttls);
    }
    log(LogLevel::notice, "RESOLVED",
        domain + " -> " + answerText(answers.addresses) + " (" + std::to_string(elapsed) + "ms, " +
            std::to_string(answer->size()) + " bytes)");
    // Has to follow caching and recording, or both would be given TTLs of 0.
    DNSMessage::setAnswerTTLs(*answer, 0);
    // Truncation for UDP happens inside send, after cache_.set, so the cache holds the full answer
    // for a later client with more room.
    send(std::move(*answer), context->query, context->transport, context->reply);
}

// Lets through at most one notification a second. Blocks in between are not queued, so the next
// notification needs another block after that second.
void QueryPipeline::notifyDomainBlocked() {
    auto now = std::chrono::steady_clock::now();
    // Most blocks come within a second of the last notification: no lock for them.
    const int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const int64_t last = lastBlockNotification_.load(std::memory_order_relaxed);
    // A negative value skips this shortcut. With the last notification at 5.0 s, a block at 5.4 s
    // returns here and one at 6.0 s goes on.
    if (last >= 0 && nowNs - last < std::chrono::nanoseconds(std::chrono::seconds(1)).count()) return;
    {
        std::lock_guard lock(notificationLock_);
        // Tested again under the lock because several threads can pass the first test with the
        // same old value. A thread whose now is older than the stored time gets a negative
        // difference and returns as well.
        if (notifiedOnce_ && now - lastBlockNotificationTime_ < std::chrono::seconds(1)) return;
        notifiedOnce_ = true;
        lastBlockNotificationTime_ = now;
        lastBlockNotification_.store(nowNs, std::memory_order_relaxed);
    }
    // Called after the lock is released, so a slow callback doesn't hold up other threads.
    if (postDomainBlocked_) postDomainBlocked_();
}

}  // namespace ferrow::dnsproxy
