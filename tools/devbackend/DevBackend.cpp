/*
 * Wires the account, device and passkey routes, the realtime hub and the HTTPS listener into one
 * backend, and gives tests the hooks to steer it. The listener's connection threads enter through
 * Impl::handle() for plain requests and Impl::upgrade() for WebSockets; both record the request
 * and decide on it under one mutex, which the account hooks take too. A scripted answer queued for
 * the method and path replaces or delays what the routes would say. The constructor builds the
 * parts in order of dependence and starts the listener last; stop() ends it again.
 */
#include "DevBackend.h"

#include <sys/stat.h>

#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "AccountDatabase.h"
#include "AccountRoutes.h"
#include "DeviceRoutes.h"
#include "PasskeyRoutes.h"
#include "RealtimeHub.h"
#include "HttpsListener.h"
#include "SecureRandom.h"
#include "TestCertificateAuthority.h"
#include "shared/RequestCanonicalizer.h"

namespace ferrow::devbackend {

namespace {

// No key stays no key, while a text that does not decode throws, so a mistyped key stops the start
// instead of acting like a missing one.
std::optional<shared::RequestCanonicalizer::Key> signingKey(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto key = shared::RequestCanonicalizer::decodeKey(*text);
    if (!key) throw std::runtime_error("the signing key is not 44 characters of base64 (32 bytes)");
    return key;
}

}  // namespace

struct DevBackend::Impl {
    Options options;
    // Guards the clock offset, the scripts, the recorded requests and the calls into the routes.
    // It is not recursive, so nothing that runs inside a request may call a public member that
    // locks it.
    mutable std::mutex mutex;
    std::chrono::seconds clockOffset{0};
    std::unique_ptr<AccountDatabase> database;
    std::unique_ptr<AccountRoutes> routes;
    std::unique_ptr<DeviceRoutes> devices;
    std::unique_ptr<PasskeyRoutes> passkeys;
    // Keyed by method and path without the query; answers leave from the front of a queue.
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedAnswer>> scripts;
    std::vector<RecordedRequest> requests;
    std::string caPem;
    RealtimeHub hub;
    // Last: stopped first, while what its threads use still exists.
    std::unique_ptr<HttpsListener> listener;

    // Takes no lock, because the routes call it while handle() already holds the mutex.
    // DevBackend::now() is the locking form for callers outside.
    int64_t now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch() +
                                                                clockOffset)
            .count();
    }

    HttpsListener::Upgrade upgrade(const RecordedRequest& request) {
        HttpsListener::Upgrade decision;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            // The hub redeems the ticket through this callback while the lock is held, so it goes
            // to the routes directly; DevBackend::consumeTicket() would lock a second time.
            decision = hub.upgrade(request, [this](const std::string& ticket) { return routes->consumeTicket(ticket); });
        }
        // The path only: the query holds the ticket.
        if (options.log) {
            options.log(request.method + " " + request.path + " " +
                        (decision.accept ? std::string("101") : std::to_string(decision.refusal.status)));
        }
        return decision;
    }

    BackendReply handle(const RecordedRequest& request) {
        // Taken before the lock, so the logged time includes waiting for other requests but not a
        // scripted delay, which the listener waits out after this method returns.
        const auto started = std::chrono::steady_clock::now();
        BackendReply reply;
        std::string outcome;
        {
            std::lock_guard lock(mutex);
            // Recorded before the answer is worked out, so a test can already see a call that is
            // still delayed or held at a gate.
            requests.push_back(request);
            std::optional<ScriptedAnswer> scripted;
            auto it = scripts.find({request.method, request.path});
            // A used-up queue stays in the map as an empty one, hence the second test.
            if (it != scripts.end() && !it->second.empty()) {
                scripted = it->second.front();
                it->second.pop_front();
            }
            // An answer with neither a status nor a drop leaves the reply to the routes and just
            // adds its delay and gate below.
            if (scripted && (scripted->status || scripted->dropConnection)) {
                // Status 0 can remain here just for a dropped connection, where the listener sends
                // nothing.
                reply.status = scripted->status.value_or(0);
                reply.body = scripted->body;
                reply.dropConnection = scripted->dropConnection;
            } else {
                try {
                    if (DeviceRoutes::handles(request.path)) {
                        reply = devices->handle(request);
                    } else if (PasskeyRoutes::handles(request.path)) {
                        reply = passkeys->handle(request);
                    } else {
                        reply = routes->handle(request);
                    }
                } catch (const std::exception& error) {
                    // The client gets a fixed text; the exception's own message goes to the log
                    // line.
                    reply = BackendReply::error(500, "Internal error");
                    outcome = std::string(" (") + error.what() + ")";
                }
            }
            if (scripted) {
                // Set after the routes have run, since their result replaces the whole reply.
                reply.delay = scripted->delay;
                reply.gate = scripted->gate;
                outcome += " (scripted)";
            }
        }
        if (options.log) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // The path only: query values and bodies may hold secrets.
            options.log(request.method + " " + request.path + " " +
                        (reply.dropConnection ? std::string("dropped") : std::to_string(reply.status)) + " " +
                        std::to_string(elapsed.count()) + " ms" + outcome);
        }
        return reply;
    }
};

DevBackend::DevBackend(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    const Options& o = impl_->options;
    if (o.dataDirectory.empty()) throw std::runtime_error("no data directory");
    std::error_code error;
    std::filesystem::create_directories(o.dataDirectory, error);
    // An existing directory is no error for create_directories; the second test refuses a path
    // that is something else.
    if (error || !std::filesystem::is_directory(o.dataDirectory)) {
        throw std::runtime_error("cannot create " + o.dataDirectory.string());
    }
    ::chmod(o.dataDirectory.c_str(), 0700);
    auto key = signingKey(o.signingKey);
    impl_->database = std::make_unique<AccountDatabase>(o.dataDirectory / "devbackend.db");
    // The callbacks below hold this plain pointer. Impl stays at one heap address and owns the
    // objects that keep the callbacks, so the pointer outlives them.
    Impl* impl = impl_.get();
    // The token codec gets 32 new random bytes on each start, while the database file in the data
    // directory stays from run to run.
    impl_->routes = std::make_unique<AccountRoutes>(
        *impl_->database, JwtCodec(SecureRandom::bytes(32)), SignatureVerifier(key, o.signatureWindow),
        PasswordHasher(o.passwordIterations), [impl] { return impl->now(); }, o.mailbox);
    impl_->routes->settings().jwtTtl = o.jwtTtl;
    impl_->routes->settings().refreshGrace = o.refreshGrace;
    impl_->routes->settings().rotateRefreshTokens = o.rotateRefreshTokens;
    impl_->devices = std::make_unique<DeviceRoutes>(
        *impl_->database, *impl_->routes, [impl] { return impl->now(); },
        [impl](const std::string& userId, const std::string& deviceId, const std::string& text) {
            // Runs inside a device request with the mutex held, so the hub must not call back into
            // a public member that locks.
            impl->hub.push(userId, deviceId, text);
        });
    impl_->passkeys = std::make_unique<PasskeyRoutes>(*impl_->database, *impl_->routes, [impl] { return impl->now(); });
    impl_->passkeys->settings().rpId = o.relyingPartyId;
    // Set afterwards because the two depend on each other: DeviceRoutes needs the account routes
    // in its constructor, and the account routes need bind() from it.
    impl_->routes->setDeviceBinder([impl](const AccountRoutes::Caller& caller, const std::string& deviceId) {
        return impl->devices->bind(caller, deviceId);
    });

    // The authority lives just for this constructor; its certificate is kept so that clients can
    // be told to trust it.
    tools::TestCertificateAuthority authority;
    auto issued = authority.issueServerCertificate({"localhost"}, {"127.0.0.1"});
    impl_->caPem = authority.certificatePem();
    // Comes last: the listener accepts connections before its constructor returns, and a request
    // may then use everything set up above.
    impl_->listener = std::make_unique<HttpsListener>(
        [impl](const RecordedRequest& request) { return impl->handle(request); },
        HttpsListener::Tls{issued.certificatePem, issued.privateKeyPem}, o.port, bodyLimit,
        [impl](const RecordedRequest& request) { return impl->upgrade(request); });
}

DevBackend::~DevBackend() { stop(); }

// The port really bound, which matters when the options asked for port 0.
uint16_t DevBackend::port() const { return impl_->listener->port(); }

std::string DevBackend::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port()); }

const std::string& DevBackend::caCertificatePem() const { return impl_->caPem; }

std::filesystem::path DevBackend::databasePath() const { return impl_->options.dataDirectory / "devbackend.db"; }

// Does not take the mutex: the listener joins its connection threads, and one that is waiting for
// the mutex in handle() could then never finish. Calling it again, as the destructor does after an
// explicit stop, is harmless.
void DevBackend::stop() {
    // A stalled connection's thread must be free to end.
    impl_->hub.resumeAll();
    impl_->listener->stop();
}

std::string DevBackend::ensureUser(const std::string& email, const std::string& password) {
    std::lock_guard lock(impl_->mutex);
    return impl_->routes->ensureUser(email, password);
}

// The setters change the live settings under the lock, so a change falls between two requests and
// not into the middle of one.
void DevBackend::setJwtTtl(std::chrono::seconds ttl) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes->settings().jwtTtl = ttl;
}

void DevBackend::setRotateRefreshTokens(bool rotate) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes->settings().rotateRefreshTokens = rotate;
}

void DevBackend::setRefreshGrace(std::chrono::seconds grace) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes->settings().refreshGrace = grace;
}

// New answers go behind those already queued. With `times` at zero or below nothing is added, and
// the empty queue this may create counts as no script.
void DevBackend::script(const std::string& method, const std::string& path, const ScriptedAnswer& answer, int times) {
    std::lock_guard lock(impl_->mutex);
    auto& queue = impl_->scripts[{method, path}];
    for (int i = 0; i < times; ++i) queue.push_back(answer);
}

void DevBackend::clearScripts() {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.clear();
}

std::vector<RecordedRequest> DevBackend::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// Compares the path without its query and counts upgrades and scripted calls too, since these are
// recorded like the rest.
size_t DevBackend::requestCount(const std::string& method, const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    size_t count = 0;
    for (const auto& request : impl_->requests) {
        if (request.method == method && request.path == path) ++count;
    }
    return count;
}

void DevBackend::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

std::optional<std::string> DevBackend::latestVerificationCode() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->routes->latestVerificationCode();
}

std::optional<std::string> DevBackend::latestResetToken() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->routes->latestResetToken();
}

// Draws on the same tickets as the realtime upgrade, so one taken here can no longer open a
// connection.
std::optional<std::string> DevBackend::consumeTicket(const std::string& ticket) {
    std::lock_guard lock(impl_->mutex);
    auto taken = impl_->routes->consumeTicket(ticket);
    if (!taken) return std::nullopt;
    return taken->userId;
}

// The realtime hooks from here on go straight to the hub without taking the mutex of the account
// hooks.
void DevBackend::refuseRealtimeUpgrades(int count) { impl_->hub.refuseUpgrades(count); }

void DevBackend::dropRealtimeConnections() { impl_->hub.dropAll(); }

void DevBackend::stallRealtimeConnections() { impl_->hub.stallAll(); }

void DevBackend::resumeRealtimeConnections() { impl_->hub.resumeAll(); }

void DevBackend::pushRealtimeText(const std::string& text) { impl_->hub.pushToAll(text); }

void DevBackend::pushRealtimeBinary(const std::string& bytes) { impl_->hub.pushBinaryToAll(bytes); }

size_t DevBackend::realtimeConnectionCount() const { return impl_->hub.connectionCount(); }

size_t DevBackend::openRealtimeConnections() const { return impl_->hub.openCount(); }

std::vector<std::pair<uint16_t, std::string>> DevBackend::realtimeCloses() const {
    std::vector<std::pair<uint16_t, std::string>> closes;
    for (const auto& close : impl_->hub.closes()) closes.emplace_back(close.code, close.reason);
    return closes;
}

int64_t DevBackend::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->now();
}

// Steps add up: 60 and then 30 put the clock 90 seconds ahead. The routes see the new time from
// the next request on.
void DevBackend::advanceClock(std::chrono::seconds step) {
    std::lock_guard lock(impl_->mutex);
    impl_->clockOffset += step;
}

}  // namespace ferrow::devbackend
