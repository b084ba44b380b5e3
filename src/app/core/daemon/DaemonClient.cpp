/*
 * Turns typed calls into JSON requests to the daemon and its replies back into typed results.
 * Public methods go through acknowledged() for commands or query() for reads, and both end in
 * send(), which obtains a connection, sets a deadline and passes the request on. Replies arrive on
 * the reader thread and are queued to the main thread, where finish() completes each call once,
 * whether a reply, a lost connection or the deadline came first. The generation number ties a call
 * to the connection it was sent on, so late events of an old connection do not disturb a newer
 * one.
 */
#include "app/core/daemon/DaemonClient.h"

#include <QMetaObject>

#include <nlohmann/json.hpp>

#include "platform/RpcClient.h"
#include "platform/RpcError.h"

namespace ferrow::app {

namespace {

using json = nlohmann::json;
using P = shared::TolvaneDaemonProtocol;

// Compared as text with the error of a failed call, so it must match the wording RpcClient uses
// for a lost connection; otherwise the loss would be reported as a failed operation.
constexpr const char* connectionClosed = "connection closed";

json jsonText(const QString& value) { return value.toStdString(); }
// An absent value is sent as JSON null rather than left out, so the values after it keep their
// positions in send().
json optionalText(const std::optional<QString>& value) { return value ? json(value->toStdString()) : json(nullptr); }
json texts(const QStringList& values) {
    // Starts as an explicit array, so an empty list is sent as [] and not as null.
    json array = json::array();
    for (const auto& value : values) array.push_back(value.toStdString());
    return array;
}

// The pointer refers into the reply and is valid only while the reply lives. A reply that is not
// an object gives nullptr, as a missing key does.
const json* member(const json& reply, const char* key) {
    if (!reply.is_object()) return nullptr;
    auto found = reply.find(key);
    return found == reply.end() ? nullptr : &*found;
}

// True only for a JSON true; a missing key, null, 1 or "true" all read as false.
bool flag(const json& reply, const char* key) {
    const json* value = member(reply, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Nothing for a missing or non-text value, while an empty text is kept as a value, a difference
// reportCurrentNetwork relies on.
std::optional<QString> optionalString(const json& reply, const char* key) {
    const json* value = member(reply, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// The texts of an array; other elements are skipped.
QStringList stringList(const json& reply, const char* key) {
    QStringList list;
    const json* value = member(reply, key);
    if (!value || !value->is_array()) return list;
    for (const auto& item : *value) {
        if (item.is_string()) list.push_back(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

QString deadlineText(Clock::Duration deadline) {
    return QStringLiteral("no reply within %1 seconds")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
}

}  // namespace

// One request, shared by pending_, its deadline timer and its reply callback, so it stays alive
// until the last of them lets go.
struct DaemonClient::Call {
    std::string selector;
    // Set when the request is sent; successful dials count from 1, so 0 matches no connection.
    uint64_t generation = 0;
    bool done = false;
    ScheduledTask deadline;
    ReplyHandler handler;
};

DaemonClient::DaemonClient(std::filesystem::path socketPath, Scheduler& scheduler, platform::Logger logger,
                           QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), scheduler_(scheduler), logger_(std::move(logger)) {
    // A failure here is only logged: rpc_ stays empty and the next send() dials again.
    dial();
}

DaemonClient::~DaemonClient() {
    // Deadlines go first so that no timer fires into a half-destroyed object. Work already queued
    // by later() is discarded by Qt together with its receiver.
    for (const auto& call : pending_) call->deadline.cancel();
    // Joins the reader thread, so nothing posts to this object afterwards.
    if (rpc_) rpc_->close();
    rpc_.reset();
}

// The queued connection runs the work from the event loop of this object's thread, even when
// posted from that same thread. This is what moves replies off the reader thread and keeps
// completions from running inside the call that started them.
void DaemonClient::later(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void DaemonClient::setConnected(bool connected) {
    if (isConnected_ == connected) return;
    isConnected_ = connected;
    emit isConnectedChanged();
}

// Makes one attempt and throws nothing for an RpcError. isConnected_ is not raised here, since an
// open socket does not yet show that the daemon answers; the first reply does that.
bool DaemonClient::dial() {
    try {
        rpc_ = std::make_shared<platform::RpcClient>(socketPath_, logger_);
    } catch (const platform::RpcError& error) {
        logger_.error("[DaemonClient] Cannot connect to the daemon: %s", error.what());
        rpc_.reset();
        return false;
    }
    // Raised only on success, so each number stands for one connection that was really made.
    ++generation_;
    logger_.info("[DaemonClient] Connected to %s", socketPath_.c_str());
    emit connected();
    return true;
}

// Reuses the live connection, or clears away a lost one and dials once. Returns null when that
// dial fails, and the caller must then complete its call itself.
std::shared_ptr<platform::RpcClient> DaemonClient::connection() {
    if (rpc_ && rpc_->isConnected()) return rpc_;
    if (rpc_) {
        logger_.info("[DaemonClient] Connection lost, will reconnect");
        rpc_->close();
        rpc_.reset();
        setConnected(false);
    }
    if (!dial()) return nullptr;
    return rpc_;
}

void DaemonClient::dropConnection(uint64_t generation, const char* reason) {
    // A call sent on connection 1 may time out after connection 2 was dialled; without this check
    // it would close the healthy one.
    if (generation != generation_ || !rpc_) return;
    logger_.error("[DaemonClient] Dropping the connection: %s", reason);
    rpc_->close();  // its other calls end with replyDropped
    rpc_.reset();
    setConnected(false);
}

// Callers pass their own copy of the pointer, not a reference to the element in pending_, because
// the erase below would destroy that element while it is still in use.
void DaemonClient::finish(const std::shared_ptr<Call>& call, DaemonResult<json> result) {
    // A call can get here twice: after a missed deadline the connection is closed, and the same
    // call then also reports the loss. Only the first outcome counts.
    if (call->done) return;
    call->done = true;
    call->deadline.cancel();
    pending_.erase(call);
    // The handler is taken out of the call before it runs, so its captures are released
    // afterwards, and it may start new calls because pending_ is already up to date.
    auto handler = std::move(call->handler);
    call->handler = nullptr;
    handler(std::move(result));
}

// The values are positional: value i gets the name of argument i in the method's spec, so each
// caller must list them in the spec's order. A mix-up of two values of the same type would still
// compile.
void DaemonClient::send(Method method, std::vector<json> values, Clock::Duration deadline, ReplyHandler handler) {
    const P::MethodSpec& spec = P::spec(method);
    json args = json::object();
    for (size_t i = 0; i < values.size() && i < spec.argumentCount; ++i) {
        args[std::string(spec.arguments[i].name)] = std::move(values[i]);
    }
    auto call = std::make_shared<Call>();
    call->selector = std::string(spec.selector);
    call->handler = std::move(handler);

    auto rpc = connection();
    if (!rpc) {
        // Nothing was sent, so the call has no deadline and was never in pending_. The failure is
        // still queued, so that the caller sees its completion only after send() has returned.
        later([this, call] { finish(call, DaemonClientError::connectionFailed()); });
        return;
    }
    // Read after connection(), which may have dialled and raised the number.
    call->generation = generation_;
    pending_.insert(call);
    call->deadline = scheduler_.schedule(deadline, [this, call, deadline] {
        if (call->done) return;
        logger_.error("[DaemonClient] %s: no reply in time", call->selector.c_str());
        finish(call, DaemonClientError::replyDropped(deadlineText(deadline)));
        dropConnection(call->generation, "a reply did not come in time");
    });
    // The reply arrives on the connection's reader thread and is handled here.
    rpc->call(call->selector, std::move(args), [this, call](platform::RpcClient::Result result) {
        later([this, call, result = std::move(result)] {
            if (result.ok()) {
                // Only a timely reply on the current connection proves it alive. The state is set
                // before finish(), so the handler already sees isConnected() as true.
                if (call->generation == generation_ && !call->done) setConnected(true);
                finish(call, *result.reply);
            } else if (result.error == connectionClosed) {
                // The end of an older connection must not mark its successor as lost.
                if (call->generation == generation_) setConnected(false);
                finish(call, DaemonClientError::replyDropped(QStringLiteral("the connection to the daemon was lost")));
            } else {
                // Any other error concerns this request alone, so the connection and its state
                // stay as they are.
                finish(call, DaemonClientError::operationFailed(QString::fromStdString(result.error)));
            }
        });
    });
}

// For methods whose reply carries only an outcome. Success needs "success" to be true; a reply
// without it counts as a failure, with the daemon's "message" as its text, or "Unknown error" when
// that is missing or not a text.
void DaemonClient::acknowledged(Method method, std::vector<json> values, AckCompletion completion,
                                Clock::Duration deadline) {
    send(method, std::move(values), deadline, [completion = std::move(completion)](DaemonResult<json> result) {
        if (!result.ok()) return completion(result.error());
        if (flag(result.value(), "success")) return completion(std::monostate{});
        completion(DaemonClientError::operationFailed(
            optionalString(result.value(), "message").value_or(QStringLiteral("Unknown error"))));
    });
}

// For methods that return data, with the ordinary 30 s deadline. decode runs on the main thread
// and only for a call that got a reply, but that reply may have any shape, so it must supply
// defaults rather than expect fields.
template <typename T>
void DaemonClient::query(Method method, std::vector<json> values, std::function<T(const json&)> decode,
                         Completion<T> completion) {
    send(method, std::move(values), replyDeadline,
         [decode = std::move(decode), completion = std::move(completion)](DaemonResult<json> result) {
             if (!result.ok()) return completion(result.error());
             completion(decode(result.value()));
         });
}

// --- Filtering, status and categories ---

void DaemonClient::getStatus(Completion<DaemonStatus> completion) {
    query<DaemonStatus>(Method::getStatus, {}, &DaemonStatus::fromReply, std::move(completion));
}

void DaemonClient::setFilteringEnabled(bool enabled, bool systemInitiated, std::optional<QString> pin,
                                       AckCompletion completion) {
    acknowledged(Method::setFilteringEnabled, {enabled, systemInitiated, optionalText(pin)}, std::move(completion));
}

void DaemonClient::setEnabledCategories(const QStringList& categoryKeys, std::optional<QString> presetId,
                                        std::optional<QString> pin, AckCompletion completion) {
    acknowledged(Method::setEnabledCategories, {texts(categoryKeys), optionalText(presetId), optionalText(pin)},
                 std::move(completion));
}

void DaemonClient::triggerBlocklistUpdate(bool force, AckCompletion completion) {
    // Waits 960 s, or 16 minutes, instead of 30 s. The connection is shared, so another call that
    // misses its own deadline meanwhile ends this one too, with replyDropped.
    acknowledged(Method::triggerBlocklistUpdateWithForce, {force}, std::move(completion), blocklistUpdateDeadline);
}

// --- User lists ---

void DaemonClient::getUserAllowlist(Completion<QStringList> completion) {
    // A reply without an array under "values" completes with an empty list, not with an error.
    query<QStringList>(Method::getUserAllowlist, {}, [](const json& reply) { return stringList(reply, "values"); },
                       std::move(completion));
}

void DaemonClient::setUserAllowlist(const QStringList& domains, std::optional<QString> pin, AckCompletion completion) {
    acknowledged(Method::setUserAllowlist, {texts(domains), optionalText(pin)}, std::move(completion));
}

void DaemonClient::getUserBlocklist(Completion<QStringList> completion) {
    query<QStringList>(Method::getUserBlocklist, {}, [](const json& reply) { return stringList(reply, "values"); },
                       std::move(completion));
}

void DaemonClient::setUserBlocklist(const QStringList& domains, std::optional<QString> pin, AckCompletion completion) {
    acknowledged(Method::setUserBlocklist, {texts(domains), optionalText(pin)}, std::move(completion));
}

// --- Exception bundles ---

void DaemonClient::getExceptionPreferences(Completion<ExceptionPreferences> completion) {
    query<ExceptionPreferences>(
        Method::getExceptionPreferences, {},
        [](const json& reply) {
            // The two lists are read independently: if one is missing, its set gains no entries
            // and the other is still filled.
            ExceptionPreferences preferences;
            for (const auto& id : stringList(reply, "optedOut")) preferences.optedOut.insert(id);
            for (const auto& id : stringList(reply, "optedIn")) preferences.optedIn.insert(id);
            return preferences;
        },
        std::move(completion));
}

void DaemonClient::setExceptionBundle(const QString& bundleIdentifier, bool enabled, bool defaultEnabled,
                                      std::optional<QString> pin, AckCompletion completion) {
    acknowledged(Method::setExceptionBundle, {jsonText(bundleIdentifier), enabled, defaultEnabled, optionalText(pin)},
                 std::move(completion));
}

// --- Parental control ---

void DaemonClient::isParentalControlEnabled(Completion<bool> completion) {
    query<bool>(Method::isParentalControlEnabled, {}, [](const json& reply) { return flag(reply, "value"); },
                std::move(completion));
}

void DaemonClient::enableParentalControl(const QString& pin, AckCompletion completion) {
    acknowledged(Method::enableParentalControl, {jsonText(pin)}, std::move(completion));
}

void DaemonClient::disableParentalControl(const QString& pin, AckCompletion completion) {
    acknowledged(Method::disableParentalControl, {jsonText(pin)}, std::move(completion));
}

void DaemonClient::validatePin(const QString& pin, Completion<bool> completion) {
    // Anything but a JSON true reads as a PIN that does not match; errors of the connection still
    // arrive as errors.
    query<bool>(Method::validatePin, {jsonText(pin)}, [](const json& reply) { return flag(reply, "value"); },
                std::move(completion));
}

void DaemonClient::changePin(const QString& currentPin, const QString& newPin, AckCompletion completion) {
    // The current PIN comes first; both are plain texts, so nothing would catch a swap.
    acknowledged(Method::changePin, {jsonText(currentPin), jsonText(newPin)}, std::move(completion));
}

void DaemonClient::getParentalLockState(Completion<bool> completion) {
    // A reply without a Boolean reads as locked.
    query<bool>(Method::getParentalLockState, {},
                [](const json& reply) {
                    const json* value = member(reply, "value");
                    // Unlike flag(), which falls back to false: {"value": false} is unlocked,
                    // while {} and {"value": 0} are locked.
                    return !(value && value->is_boolean()) || value->get<bool>();
                },
                std::move(completion));
}

void DaemonClient::setParentalLockState(bool locked, AckCompletion completion) {
    acknowledged(Method::setParentalLockState, {locked}, std::move(completion));
}

// --- Trusted networks ---

void DaemonClient::reportCurrentNetwork(const QString& ssid, std::optional<QString> bssid, bool isEnterprise,
                                        Completion<TrustedNetworkResult> completion) {
    // Uses send() directly because a reply that arrived may still be a refusal, which query() has
    // no way to turn into an error.
    send(Method::reportCurrentNetwork, {jsonText(ssid), optionalText(bssid), isEnterprise}, replyDeadline,
         [completion = std::move(completion)](DaemonResult<json> result) {
             if (!result.ok()) return completion(result.error());
             // A text, even an empty one, is the daemon's refusal.
             if (auto message = optionalString(result.value(), "message")) {
                 return completion(DaemonClientError::operationFailed(*message));
             }
             completion(TrustedNetworkResult{flag(result.value(), "trusted")});
         });
}

void DaemonClient::getTrustedNetworks(Completion<std::vector<TrustedNetworkInfo>> completion) {
    query<std::vector<TrustedNetworkInfo>>(
        Method::getTrustedNetworks, {},
        [](const json& reply) {
            std::vector<TrustedNetworkInfo> networks;
            const json* list = member(reply, "networks");
            if (!list || !list->is_array()) return networks;
            for (const auto& item : *list) {
                // Other elements are skipped, so fromDictionary is only ever given an object.
                if (item.is_object()) networks.push_back(TrustedNetworkInfo::fromDictionary(item));
            }
            return networks;
        },
        std::move(completion));
}

void DaemonClient::addTrustedNetwork(const QString& ssid, std::optional<QString> bssid, std::optional<QString> pin,
                                     AckCompletion completion) {
    acknowledged(Method::addTrustedNetwork, {jsonText(ssid), optionalText(bssid), optionalText(pin)},
                 std::move(completion));
}

void DaemonClient::removeTrustedNetwork(const QString& ssid, std::optional<QString> pin, AckCompletion completion) {
    acknowledged(Method::removeTrustedNetwork, {jsonText(ssid), optionalText(pin)}, std::move(completion));
}

void DaemonClient::setTrustedNetworkEnabled(const QString& ssid, bool enabled, std::optional<QString> pin,
                                            AckCompletion completion) {
    acknowledged(Method::setTrustedNetworkEnabled, {jsonText(ssid), enabled, optionalText(pin)}, std::move(completion));
}

void DaemonClient::clearTrustedNetworkFlag(AckCompletion completion) {
    acknowledged(Method::clearTrustedNetworkFlag, {}, std::move(completion));
}

// --- Application rules, diagnostics and uninstallation ---

std::vector<shared::AppRule> DaemonClient::decodeAppRules(const json& reply) {
    std::vector<shared::AppRule> rules;
    const json* list = member(reply, "rules");
    if (!list || !list->is_array()) return rules;
    for (const auto& item : *list) {
        // member() gives null for an item that is not an object, so a stray number or text in the
        // array is skipped by the same test as a missing field.
        const json* identifier = member(item, "signingIdentifier");
        const json* policy = member(item, "policy");
        if (!identifier || !identifier->is_string() || !policy || !policy->is_string()) continue;
        auto parsed = shared::appRulePolicyFromRawValue(policy->get<std::string>());
        // An unknown policy drops just this rule; the rules after it are still read.
        if (!parsed) continue;
        rules.push_back({identifier->get<std::string>(), *parsed});
    }
    return rules;
}

void DaemonClient::getAppRules(Completion<std::vector<shared::AppRule>> completion) {
    query<std::vector<shared::AppRule>>(Method::getAppRules, {}, &DaemonClient::decodeAppRules, std::move(completion));
}

void DaemonClient::setAppRule(const QString& signingIdentifier, shared::AppRulePolicy policy,
                              std::optional<QString> pin, AckCompletion completion) {
    acknowledged(Method::setAppRule,
                 {jsonText(signingIdentifier), std::string(shared::rawValue(policy)), optionalText(pin)},
                 std::move(completion));
}

void DaemonClient::setLoggingLevel(shared::LoggingLevel level, AckCompletion completion) {
    acknowledged(Method::setLoggingLevel, {shared::rawValue(level)}, std::move(completion));
}

void DaemonClient::setBlocklistFormatVersion(int64_t formatVersion, AckCompletion completion) {
    acknowledged(Method::setBlocklistFormatVersion, {formatVersion}, std::move(completion));
}

void DaemonClient::performUninstallCleanup(shared::UninstallRetention retentionLevel, const QString& appPath,
                                           AckCompletion completion) {
    // The retention level is sent as the enum's number, so renumbering its values would change
    // what the daemon receives.
    acknowledged(Method::performUninstallCleanup, {static_cast<int64_t>(retentionLevel), jsonText(appPath)},
                 std::move(completion));
}

}  // namespace ferrow::app
