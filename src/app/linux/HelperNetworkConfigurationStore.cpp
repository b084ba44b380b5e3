/*
 * Loads and changes network configurations by running the helper and exchanging JSON with it.
 * loadAll() runs without privileges and has parseState() turn the output into a list. save(),
 * remove() and startTunnel() each name a verb and go through runPrivileged(), which maps the
 * outcome to an error or to none. Parsing is all or nothing: a field that fails a check here
 * throws std::invalid_argument, and loadAll() reports that as a failure instead of a partial list.
 */
#include "app/linux/HelperNetworkConfigurationStore.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/core/system/ExtensionBackend.h"
#include "app/linux/HelperRunner.h"

namespace ferrow::app {

namespace {

using json = nlohmann::json;
using Record = shared::NetworkConfigurationRecord;

// Tests before calling at(), because the JSON library's own exceptions do not derive from
// std::invalid_argument and would pass the catch in loadAll(). The result refers into `object`,
// which must outlive it.
const json& member(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) throw std::invalid_argument(std::string("missing ") + key);
    return object.at(key);
}

bool flag(const json& object, const char* key) {
    const json& value = member(object, key);
    // get<bool>() would throw the library's type error on another type, so the type is tested
    // first here too.
    if (!value.is_boolean()) throw std::invalid_argument(std::string(key) + " is not a Boolean");
    return value.get<bool>();
}

}  // namespace

HelperNetworkConfigurationStore::HelperNetworkConfigurationStore(HelperRunner& runner, platform::Logger logger)
    : runner_(runner), logger_(std::move(logger)) {}

std::vector<NetworkConfiguration> HelperNetworkConfigurationStore::parseState(const QByteArray& output) {
    // The last argument turns parser exceptions off; malformed or empty output comes back as a
    // discarded value instead.
    const json state = json::parse(output.toStdString(), nullptr, false);
    if (state.is_discarded()) throw std::invalid_argument("not JSON");
    const json& dnsProxy = member(state, "dnsProxy");
    const json& transparentProxy = member(state, "transparentProxy");
    // Checked before the loop, so a state without a usable activeState is rejected even when the
    // list of configurations is empty.
    const json& activeState = member(transparentProxy, "activeState");
    if (!activeState.is_string()) throw std::invalid_argument("activeState is not a text");
    const json& configurations = member(state, "configurations");
    if (!configurations.is_array()) throw std::invalid_argument("configurations is not a list");
    std::vector<NetworkConfiguration> out;
    for (const auto& entry : configurations) {
        const json& file = member(entry, "file");
        if (!file.is_string()) throw std::invalid_argument("file is not a text");
        NetworkConfiguration configuration;
        configuration.identifier = QString::fromStdString(file.get<std::string>());
        configuration.record = Record::fromJson(member(entry, "record"));
        // The stored flag stands for a record that matches neither branch below. A match needs
        // both the file name and the kind, so a DNS proxy record under another file name keeps its
        // stored flag.
        configuration.isEnabled = configuration.record.enabled;
        // The live effect belongs to the records the helper applies.
        if (file == Record::fileName(Record::Kind::dnsProxy) && configuration.record.kind == Record::Kind::dnsProxy) {
            // A record stored as enabled while dnsProxy.enabled is false gives isEnabled false;
            // record.enabled itself keeps the stored value.
            configuration.isEnabled = flag(dnsProxy, "enabled");
        } else if (file == Record::fileName(Record::Kind::transparentProxy) &&
                   configuration.record.kind == Record::Kind::transparentProxy) {
            configuration.isEnabled = flag(transparentProxy, "enabled");
            // Only the transparent proxy's record gets a connection status from the helper; the
            // others keep the default of NetworkConfiguration.
            configuration.connectionStatus =
                vpnConnectionStatusFromActiveState(QString::fromStdString(activeState.get<std::string>()));
        }
        out.push_back(std::move(configuration));
    }
    return out;
}

void HelperNetworkConfigurationStore::loadAll(LoadCompletion completion) {
    // The callback captures only the completion and not this store, so it does not depend on the
    // store's lifetime.
    runner_.runUnprivileged(QStringLiteral("state"), stateTimeLimit,
                            [completion = std::move(completion)](HelperRunner::Outcome outcome) {
                                if (!outcome.succeeded()) return completion(ControlError::failed(outcome.failureText()));
                                try {
                                    completion(parseState(outcome.output));
                                } catch (const std::invalid_argument& error) {
                                    // The reason of the failed check becomes part of the text, for
                                    // example "the helper's state could not be read: missing
                                    // dnsProxy".
                                    completion(ControlError::failed(
                                        QStringLiteral("the helper's state could not be read: %1").arg(error.what())));
                                }
                            });
}

void HelperNetworkConfigurationStore::runPrivileged(const QString& verb, const QByteArray& input,
                                                    ControlCompletion completion) {
    runner_.runPrivileged(verb, input, [completion = std::move(completion)](HelperRunner::Outcome outcome) {
        if (outcome.succeeded()) return completion(std::nullopt);
        // A dismissed request gets its own text and code, the same ones HelperExtensionBackend
        // uses, so callers can tell it from a real failure. The exit status is considered only
        // when the launch itself worked.
        if (outcome.launchError == 0 && outcome.exitStatus == HelperRunner::dismissedStatus) {
            return completion(ControlError::failed(QString::fromLatin1(ExtensionBackend::notApprovedText),
                                                   ExtensionBackend::cancelledCode));
        }
        // Without an exit status the code is -1; the launch error number is not used as the code,
        // unlike in HelperExtensionBackend.
        completion(ControlError::failed(outcome.failureText(), outcome.exitStatus.value_or(-1)));
    });
}

void HelperNetworkConfigurationStore::save(const Record& record, ControlCompletion completion) {
    // The record travels under the key "record", the same key parseState() reads in each entry.
    runPrivileged(QStringLiteral("save-configuration"),
                  QByteArray::fromStdString(json{{"record", record.toJson()}}.dump()), std::move(completion));
}

void HelperNetworkConfigurationStore::remove(const Record& record, ControlCompletion completion) {
    // The whole record is sent for a removal too, not just a name.
    runPrivileged(QStringLiteral("remove-configuration"),
                  QByteArray::fromStdString(json{{"record", record.toJson()}}.dump()), std::move(completion));
}

void HelperNetworkConfigurationStore::startTunnel(ControlCompletion completion) {
    // This verb takes no data, so its input is empty. The completion carries only an error or
    // none; the connection status comes from a later loadAll().
    runPrivileged(QStringLiteral("start-transparent-proxy"), QByteArray(), std::move(completion));
}

}  // namespace ferrow::app
