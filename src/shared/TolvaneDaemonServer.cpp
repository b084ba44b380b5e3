/*
 * Receives daemon requests by selector and turns them into calls on the service object. A request
 * passes three steps in order: the selector is looked up, each argument is checked against the
 * table, and the values with a limited range are tested. Only then is the caller's identity set
 * for this thread and the service method called. Replies go back through callbacks that encode the
 * typed result as JSON. Unknown selectors and badly typed arguments are answered as failures,
 * while out-of-range values get an ordinary outcome with success false.
 */
#include "shared/TolvaneDaemonServer.h"

#include "shared/LoggingLevel.h"
#include "shared/TolvaneDaemonError.h"
#include "shared/UninstallRetention.h"

namespace ferrow::shared {

using json = nlohmann::json;
using P = TolvaneDaemonProtocol;
using Method = P::Method;
using Reply = platform::RpcServer::Reply;

namespace {

// Typed access to the arguments of a request already checked against the table.
struct Args {
    // Both members are references, so an Args must not outlive the request it was built from.
    const json& object;
    const P::MethodSpec& spec;

    // Throws when the key is missing, which is why the argument check in handle has to come first.
    const json& at(size_t index) const { return object.at(std::string(spec.arguments[index].name)); }
    bool boolean(size_t index) const { return at(index).get<bool>(); }
    int64_t integer(size_t index) const { return at(index).get<int64_t>(); }
    std::string text(size_t index) const { return at(index).get<std::string>(); }
    // Uses find instead of at, because the check lets an optional argument be missing altogether.
    std::optional<std::string> optionalText(size_t index) const {
        auto found = object.find(std::string(spec.arguments[index].name));
        if (found == object.end() || found->is_null()) return std::nullopt;
        return found->get<std::string>();
    }
    std::vector<std::string> texts(size_t index) const { return at(index).get<std::vector<std::string>>(); }
};

// The callback holds its own copy of reply, so the service may keep it and answer after handle has
// returned.
P::OutcomeReply outcome(Reply reply) {
    return [reply](bool success, std::optional<std::string> message) {
        reply.send(P::encodeOutcome(success, message));
    };
}
P::FlagReply flag(Reply reply) {
    return [reply](bool value) { reply.send({{"value", value}}); };
}
P::ListReply list(Reply reply) {
    return [reply](std::vector<std::string> values) { reply.send({{"values", std::move(values)}}); };
}

// The range of each checked value; nothing outside it reaches the service.
bool inRange(Method method, const Args& args) {
    switch (method) {
        case Method::setLoggingLevel: return loggingLevelFromRawValue(args.integer(0)).has_value();
        case Method::setBlocklistFormatVersion: {
            int64_t version = args.integer(0);
            return version == 3 || version == 4;
        }
        case Method::setBandwidthPollInterval: {
            int64_t seconds = args.integer(0);
            // 0 is accepted apart from the range: 0, 10 and 300 pass, while 9, 301 and negative
            // numbers do not.
            return seconds == 0 || (seconds >= 10 && seconds <= 300);
        }
        case Method::setAppRule: {
            std::string policy = args.text(1);
            // The comparison is exact, including case, so "AllowAll" is refused.
            return policy == "useGlobal" || policy == "allowAll" || policy == "blockAll";
        }
        case Method::performUninstallCleanup: return uninstallRetentionFromRawValue(args.integer(0)).has_value();
        default: return true;
    }
}

}  // namespace

// The service is an abstract class held by reference, not owned, so it must outlive this server.
TolvaneDaemonServer::TolvaneDaemonServer(TolvaneDaemonProtocol& service, platform::Logger logger)
    : service_(service), logger_(std::move(logger)) {}

platform::RpcServer::Handler TolvaneDaemonServer::handler() {
    // The handler captures this server by pointer, so it must not be called after the server is
    // destroyed.
    return [this](const std::string& selector, const json& args, Reply reply) { handle(selector, args, reply); };
}

void TolvaneDaemonServer::handle(const std::string& selector, const json& object, Reply reply) {
    auto method = P::methodForSelector(selector);
    if (!method) {
        logger_.error("Unknown daemon method: %s", selector.c_str());
        // Sends an error reply, not an outcome, since the reply shape of an unknown method is not
        // known either.
        reply.fail("unknown method: " + selector);
        return;
    }
    const P::MethodSpec& spec = P::spec(*method);
    // Walks only the declared arguments, so extra keys in the request are ignored. The first bad
    // one ends the request, before the service has been touched.
    for (size_t i = 0; i < spec.argumentCount; ++i) {
        const auto& argument = spec.arguments[i];
        auto found = object.find(std::string(argument.name));
        bool present = found != object.end();
        // A missing argument is valid only if it is optional text. One that is present must match
        // its type, so a null pin passes for setFilteringEnabled but fails for validatePin, where
        // pin is plain text.
        bool valid = present ? P::matches(argument.type, *found) : argument.type == P::ArgType::optionalText;
        if (!valid) {
            // The name is a string_view, which need not end in a zero byte, so its length is
            // passed along with the pointer.
            logger_.error("Invalid argument %.*s for %s", static_cast<int>(argument.name.size()), argument.name.data(),
                          selector.c_str());
            reply.fail("invalid argument " + std::string(argument.name) + " for " + selector);
            return;
        }
    }
    Args args{object, spec};
    if (!inRange(*method, args)) {
        logger_.error("Refused out-of-range input for %s", selector.c_str());
        // An outcome fits here because the methods that inRange restricts all have the outcome
        // reply shape. A restricted method with another shape would need a different answer, or
        // the client could not decode it.
        reply.send(P::encodeOutcome(
            false, std::string(TolvaneDaemonError::description(TolvaneDaemonError::Code::invalidInput))));
        return;
    }

    auto& s = service_;
    // Lasts until handle returns, so the service can ask currentCall who is calling while it runs
    // on this thread. Callbacks that run later or on another thread no longer see this context.
    P::CallScope call({reply.connectionId(), reply.peerUid()});
    // The indexes passed to args are positions in the method's table row, so a change to a row's
    // argument order must be repeated in its case here.
    switch (*method) {
        case Method::getStatus:
            s.getStatus([reply](P::Status status) { reply.send(P::encodeStatus(status)); });
            break;
        case Method::getBlocklistStats:
            s.getBlocklistStats([reply](P::BlocklistStats stats) { reply.send(P::encodeBlocklistStats(stats)); });
            break;
        case Method::getEnabledCategories: s.getEnabledCategories(list(reply)); break;
        case Method::isParentalControlEnabled: s.isParentalControlEnabled(flag(reply)); break;
        case Method::setFilteringEnabled:
            s.setFilteringEnabled(args.boolean(0), args.boolean(1), args.optionalText(2), outcome(reply));
            break;
        case Method::setEnabledCategories:
            s.setEnabledCategories(args.texts(0), args.optionalText(1), args.optionalText(2), outcome(reply));
            break;
        case Method::triggerBlocklistUpdateWithForce:
            s.triggerBlocklistUpdateWithForce(args.boolean(0), outcome(reply));
            break;
        case Method::triggerBlocklistUpdate: s.triggerBlocklistUpdate(outcome(reply)); break;
        case Method::enableParentalControl: s.enableParentalControl(args.text(0), outcome(reply)); break;
        case Method::disableParentalControl: s.disableParentalControl(args.text(0), outcome(reply)); break;
        case Method::validatePin: s.validatePin(args.text(0), flag(reply)); break;
        case Method::changePin: s.changePin(args.text(0), args.text(1), outcome(reply)); break;
        case Method::getParentalLockState: s.getParentalLockState(flag(reply)); break;
        case Method::setParentalLockState: s.setParentalLockState(args.boolean(0), outcome(reply)); break;
        case Method::getUserAllowlist: s.getUserAllowlist(list(reply)); break;
        case Method::setUserAllowlist: s.setUserAllowlist(args.texts(0), args.optionalText(1), outcome(reply)); break;
        case Method::getUserBlocklist: s.getUserBlocklist(list(reply)); break;
        case Method::setUserBlocklist: s.setUserBlocklist(args.texts(0), args.optionalText(1), outcome(reply)); break;
        case Method::getExceptionPreferences:
            // This shape has two lists, so the shared list helper does not fit.
            s.getExceptionPreferences([reply](std::vector<std::string> optedOut, std::vector<std::string> optedIn) {
                reply.send({{"optedOut", std::move(optedOut)}, {"optedIn", std::move(optedIn)}});
            });
            break;
        case Method::setExceptionBundle:
            s.setExceptionBundle(args.text(0), args.boolean(1), args.boolean(2), args.optionalText(3), outcome(reply));
            break;
        case Method::reportCurrentNetwork:
            s.reportCurrentNetwork(args.text(0), args.optionalText(1), args.boolean(2),
                                   [reply](bool trusted, std::optional<std::string> message) {
                                       // Like an outcome but with trusted as the flag; the message
                                       // key is sent even when it is null.
                                       json body = {{"trusted", trusted}};
                                       body["message"] = message ? json(*message) : json(nullptr);
                                       reply.send(std::move(body));
                                   });
            break;
        case Method::networkHeartbeat: s.networkHeartbeat(args.text(0), outcome(reply)); break;
        case Method::getTrustedNetworks:
            s.getTrustedNetworks(
                [reply](std::vector<P::TrustedNetwork> networks) { reply.send(P::encodeTrustedNetworks(networks)); });
            break;
        case Method::addTrustedNetwork:
            // bssid and pin are both optional text, so swapping indexes 1 and 2 would compile and
            // pass the PIN as the bssid.
            s.addTrustedNetwork(args.text(0), args.optionalText(1), args.optionalText(2), outcome(reply));
            break;
        case Method::removeTrustedNetwork:
            s.removeTrustedNetwork(args.text(0), args.optionalText(1), outcome(reply));
            break;
        case Method::setTrustedNetworkEnabled:
            s.setTrustedNetworkEnabled(args.text(0), args.boolean(1), args.optionalText(2), outcome(reply));
            break;
        case Method::clearTrustedNetworkFlag: s.clearTrustedNetworkFlag(outcome(reply)); break;
        // The level was already accepted by inRange, as were the version, seconds, policy and
        // retention level passed below.
        case Method::setLoggingLevel: s.setLoggingLevel(args.integer(0), outcome(reply)); break;
        case Method::setBlocklistFormatVersion: s.setBlocklistFormatVersion(args.integer(0), outcome(reply)); break;
        case Method::getBandwidthPollInterval:
            // Uses the same "value" key as a flag reply, but with a number in it.
            s.getBandwidthPollInterval([reply](int64_t value) { reply.send({{"value", value}}); });
            break;
        case Method::setBandwidthPollInterval: s.setBandwidthPollInterval(args.integer(0), outcome(reply)); break;
        case Method::getAppRules:
            s.getAppRules([reply](std::vector<P::AppRuleEntry> rules) { reply.send(P::encodeAppRules(rules)); });
            break;
        case Method::setAppRule:
            s.setAppRule(args.text(0), args.text(1), args.optionalText(2), outcome(reply));
            break;
        case Method::removeAppRule: s.removeAppRule(args.text(0), args.optionalText(1), outcome(reply)); break;
        case Method::performUninstallCleanup:
            s.performUninstallCleanup(args.integer(0), args.text(1), outcome(reply));
            break;
    }
}

}  // namespace ferrow::shared
