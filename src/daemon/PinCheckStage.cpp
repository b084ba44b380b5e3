#include "daemon/PinCheckStage.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/TolvaneDaemonProtocol.h"

namespace ferrow::daemon {

using Reply = platform::RpcServer::Reply;
using P = shared::TolvaneDaemonProtocol;

namespace {

struct Request {
    std::string method;
    nlohmann::json args;
    Reply reply;
    // Set while its PIN is being derived: the person it is counted for.
    std::string person;
    bool deriving() const { return !person.empty(); }
};

// The PIN a request has checked and whether it comes from a guarded setter;
// nothing for a request that checks none.
struct CarriedPin {
    std::string pin;
    bool guardedSetter = false;
};

std::optional<CarriedPin> carriedPin(const std::string& selector, const nlohmann::json& args) {
    auto method = P::methodForSelector(selector);
    if (!method || !args.is_object()) return std::nullopt;
    const char* name = "pin";
    bool guardedSetter = true;
    switch (*method) {
        case P::Method::validatePin:
        case P::Method::disableParentalControl: guardedSetter = false; break;
        case P::Method::changePin:
            name = "currentPin";
            guardedSetter = false;
            break;
        case P::Method::enableParentalControl: return std::nullopt;  // a new PIN, checked against none
        default: break;
    }
    auto found = args.find(name);
    if (found == args.end() || !found->is_string()) return std::nullopt;
    // A guarded setter without a PIN is refused without a check.
    if (guardedSetter && found->get_ref<const std::string&>().empty()) return std::nullopt;
    return CarriedPin{found->get<std::string>(), guardedSetter};
}

}  // namespace

struct PinCheckStage::Core : std::enable_shared_from_this<Core> {
    platform::SerialQueue& requests;
    DaemonService& service;
    platform::RpcServer::Handler inner;
    Verify verify;
    std::mutex workerMutex;  // the worker, which stop() takes away
    std::unique_ptr<platform::SerialQueue> worker;
    std::atomic<bool> stopped{false};

    // On the request queue only: each connection's requests not yet run, in
    // the order they came (only while its first one waits), and the people
    // whose PIN is being derived, with the connections whose first request
    // waits for that derivation to end.
    std::map<uint64_t, std::deque<Request>> lines;
    std::set<std::string> deriving;
    std::map<std::string, std::vector<uint64_t>> waitingFor;

    Core(platform::SerialQueue& requests, DaemonService& service, platform::RpcServer::Handler inner, Verify verify)
        : requests(requests),
          service(service),
          inner(std::move(inner)),
          verify(std::move(verify)),
          worker(std::make_unique<platform::SerialQueue>("quenmark.Tolvane.daemon.pin")) {}

    void handle(const std::string& method, const nlohmann::json& args, Reply reply) {
        if (stopped) return;
        const uint64_t connection = reply.connectionId();
        auto& line = lines[connection];
        line.push_back(Request{method, args, std::move(reply), {}});
        if (line.size() == 1) advance(connection);
    }

    enum class Step { ran, waits, deriving };

    // Runs the connection's requests from the first until one has to wait.
    void advance(uint64_t connection) {
        auto line = lines.find(connection);
        while (line != lines.end() && !line->second.empty()) {
            Request& first = line->second.front();
            if (first.deriving() || start(first) != Step::ran) return;
            line->second.pop_front();
        }
        if (line != lines.end()) lines.erase(line);
    }

    Step start(Request& request) {
        auto pin = carriedPin(request.method, request.args);
        auto check = pin ? service.pendingPinCheck(pin->guardedSetter, request.reply.peerUid()) : std::nullopt;
        if (!check || check->paused) {
            inner(request.method, request.args, request.reply);
            return Step::ran;
        }
        if (deriving.count(check->person.key)) {
            waitingFor[check->person.key].push_back(request.reply.connectionId());
            return Step::waits;
        }
        deriving.insert(check->person.key);
        request.person = check->person.key;
        ParentalLockGate::VerifiedPin verified{std::move(pin->pin), std::move(check->hash), std::move(check->salt)};
        std::lock_guard lock(workerMutex);
        if (!worker) return Step::deriving;  // stopped: nothing runs any more
        worker->async([self = shared_from_this(), connection = request.reply.connectionId(),
                       verified = std::move(verified)]() mutable {
            if (self->stopped) return;
            verified.valid = self->verify(verified.pin, verified.hash, verified.salt);
            self->requests.async([self, connection, verified = std::move(verified)] {
                self->finish(connection, verified);
            });
        });
        return Step::deriving;
    }

    void finish(uint64_t connection, const ParentalLockGate::VerifiedPin& verified) {
        if (stopped) return;
        auto line = lines.find(connection);
        if (line == lines.end() || line->second.empty() || !line->second.front().deriving()) return;
        Request request = std::move(line->second.front());
        line->second.pop_front();
        deriving.erase(request.person);
        {
            ParentalLockGate::VerifiedPinScope scope(verified);
            inner(request.method, request.args, request.reply);
        }
        advance(connection);
        // The connections that waited for this person (and the requests
        // behind their first), in the order they came, until one of them has
        // this person's next PIN derived: the rest wait for that one.
        std::vector<uint64_t> waiting;
        if (auto found = waitingFor.find(request.person); found != waitingFor.end()) {
            waiting = std::move(found->second);
            waitingFor.erase(found);
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            if (deriving.count(request.person)) {
                auto& rest = waitingFor[request.person];
                rest.insert(rest.begin(), waiting.begin() + static_cast<ptrdiff_t>(i), waiting.end());
                break;
            }
            advance(waiting[i]);
        }
    }
};

PinCheckStage::PinCheckStage(platform::SerialQueue& requests, DaemonService& service,
                             platform::RpcServer::Handler inner, Verify verify)
    : core_(std::make_shared<Core>(requests, service, std::move(inner), std::move(verify))) {}

PinCheckStage::~PinCheckStage() { stop(); }

platform::RpcServer::Handler PinCheckStage::handler() {
    return [core = core_](const std::string& method, const nlohmann::json& args, Reply reply) {
        core->handle(method, args, std::move(reply));
    };
}

void PinCheckStage::stop() {
    core_->stopped = true;
    std::unique_ptr<platform::SerialQueue> worker;
    {
        std::lock_guard lock(core_->workerMutex);
        worker.swap(core_->worker);
    }
    worker.reset();  // waits for a derivation under way
}

size_t PinCheckStage::heldRequests() {
    size_t held = 0;
    core_->requests.sync([&] {
        for (const auto& [connection, line] : core_->lines) held += line.size();
    });
    return held;
}

}  // namespace ferrow::daemon
