// ferrowctl: calls one method of the daemon and prints its reply as JSON.
//
//   ferrowctl --run-dir DIR METHOD [ARG...]
//
// METHOD is a selector ("validatePin:reply:") or its short name
// ("validatePin"). Arguments follow the method's declaration order:
// booleans as true/false, integers in decimal, lists as a JSON array or
// comma-separated text, and an optional text as the word null (trailing
// optional texts may be left out). The reply is printed either way. Exit
// status: 0 the daemon answered, 1 it answered with an error or refused the
// call ("success": false, e.g. a write without the PIN while settings are
// locked), 2 usage, 3 no connection or the connection was lost.

#include <array>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Logger.h"
#include "platform/RpcClient.h"
#include "platform/RpcError.h"
#include "shared/TolvaneDaemonProtocol.h"
#include "shared/TolvaneDaemonXPC.h"

namespace {

using ferrow::shared::TolvaneDaemonProtocol;
using json = nlohmann::json;
using P = TolvaneDaemonProtocol;

// Short names in declaration order.
constexpr std::array<const char*, P::methodCount> shortNames = {
    "getStatus", "getBlocklistStats", "getEnabledCategories", "isParentalControlEnabled", "setFilteringEnabled",
    "setEnabledCategories", "triggerBlocklistUpdateWithForce", "triggerBlocklistUpdate", "enableParentalControl",
    "disableParentalControl", "validatePin", "changePin", "getParentalLockState", "setParentalLockState",
    "getUserAllowlist", "setUserAllowlist", "getUserBlocklist", "setUserBlocklist", "getExceptionPreferences",
    "setExceptionBundle", "reportCurrentNetwork", "networkHeartbeat", "getTrustedNetworks", "addTrustedNetwork",
    "removeTrustedNetwork", "setTrustedNetworkEnabled", "clearTrustedNetworkFlag", "setLoggingLevel",
    "setBlocklistFormatVersion", "getBandwidthPollInterval", "setBandwidthPollInterval", "getAppRules", "setAppRule",
    "removeAppRule", "performUninstallCleanup",
};

constexpr int exitReply = 0;
constexpr int exitErrorReply = 1;
constexpr int exitUsage = 2;
constexpr int exitDisconnected = 3;

// Pairs shortNames with P::methods() by index, so the two must be in the same order.
void usage() {
    std::cerr << "usage: ferrowctl --run-dir DIR METHOD [ARG...]\nmethods:\n";
    for (size_t i = 0; i < P::methodCount; ++i) {
        const auto& spec = P::methods()[i];
        std::cerr << "  " << shortNames[i];
        for (size_t a = 0; a < spec.argumentCount; ++a) std::cerr << " " << spec.arguments[a].name;
        std::cerr << "\n";
    }
}

// Tries the full selector first, then the short name. The index of a short name is cast straight
// to a Method, so a name out of place in shortNames would call a different method. The array has
// room for methodCount names: one too many does not compile, but one too few leaves a null pointer
// at the end, which must not reach the comparison here.
std::optional<P::Method> findMethod(const std::string& name) {
    if (auto method = P::methodForSelector(name)) return method;
    for (size_t i = 0; i < shortNames.size(); ++i) {
        if (name == shortNames[i]) return static_cast<P::Method>(i);
    }
    return std::nullopt;
}

// Throws std::invalid_argument with a message for the user.
json parseArgument(P::ArgType type, const std::string& name, const std::string& text) {
    switch (type) {
        case P::ArgType::boolean:
            if (text == "true" || text == "1" || text == "yes") return true;
            if (text == "false" || text == "0" || text == "no") return false;
            throw std::invalid_argument(name + ": expected true or false");
        case P::ArgType::integer: {
            // Set by stoll to the number of characters it read, and put back to 0 when it throws.
            // "12x" leaves 2 of 3 and is refused; an empty text or a value out of range ends with
            // 0.
            size_t used = 0;
            long long value = 0;
            try {
                value = std::stoll(text, &used, 10);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != text.size()) throw std::invalid_argument(name + ": expected an integer");
            return value;
        }
        case P::ArgType::text: return text;
        // The word null stands for no value here, so an optional text cannot carry that word
        // itself. For a plain text argument it is ordinary text.
        case P::ArgType::optionalText: return text == "null" ? json(nullptr) : json(text);
        case P::ArgType::textArray: {
            // A leading bracket selects the JSON form, which is also the way to pass items that
            // contain commas.
            if (!text.empty() && text.front() == '[') {
                // With false as the last argument, a syntax error gives a discarded value instead
                // of an exception, and it is left to the check below to turn that into the user's
                // message.
                json array = json::parse(text, nullptr, false);
                if (!P::matches(P::ArgType::textArray, array)) {
                    throw std::invalid_argument(name + ": expected a JSON array of strings");
                }
                return array;
            }
            json array = json::array();
            size_t start = 0;
            // For "a,b" the first pass takes "a" and sets start to 2; the second finds no comma,
            // takes "b" and sets start to 4, past the size of 3. "a," gives "a" and an empty item,
            // since start then equals the size. An empty text skips the loop and gives an empty
            // list. Spaces are kept.
            while (!text.empty() && start <= text.size()) {
                size_t comma = text.find(',', start);
                if (comma == std::string::npos) comma = text.size();
                array.push_back(text.substr(start, comma - start));
                start = comma + 1;
            }
            return array;
        }
    }
    throw std::invalid_argument(name + ": unknown argument type");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string runDir;
    size_t i = 0;
    // Stops at the first word that is not an option. That word is the method, and what follows
    // belongs to it, even when it begins with dashes.
    for (; i < args.size(); ++i) {
        if (args[i] == "--run-dir" && i + 1 < args.size()) {
            runDir = args[++i];
        } else if (args[i] == "--help" || args[i] == "-h") {
            usage();
            return exitUsage;
        } else {
            break;
        }
    }
    if (runDir.empty() || i >= args.size()) {
        usage();
        return exitUsage;
    }
    auto method = findMethod(args[i]);
    if (!method) {
        std::cerr << "ferrowctl: unknown method " << args[i] << "\n";
        return exitUsage;
    }
    const P::MethodSpec& spec = P::spec(*method);
    std::vector<std::string> values(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // Only too many values are refused here; whether fewer will do depends on the argument types
    // and is decided in the loop below.
    if (values.size() > spec.argumentCount) {
        std::cerr << "ferrowctl: " << spec.selector << " takes " << spec.argumentCount << " arguments\n";
        return exitUsage;
    }
    json request = json::object();
    try {
        for (size_t a = 0; a < spec.argumentCount; ++a) {
            const auto& argument = spec.arguments[a];
            std::string name(argument.name);
            if (a >= values.size()) {
                // Leaves the key out of the request. The word null ends the same way below, so the
                // daemon cannot tell the two apart.
                if (argument.type == P::ArgType::optionalText) continue;
                throw std::invalid_argument(name + ": missing");
            }
            json value = parseArgument(argument.type, name, values[a]);
            if (!value.is_null()) request[name] = std::move(value);
        }
    } catch (const std::exception& error) {
        std::cerr << "ferrowctl: " << error.what() << "\n";
        return exitUsage;
    }

    using ferrow::platform::RpcError;
    try {
        ferrow::platform::RpcClient client(ferrow::shared::TolvaneDaemonXPC::socketPath(runDir),
                                           ferrow::platform::Logger("ferrowctl", "rpc", {}));
        json reply = client.callSync(std::string(spec.selector), std::move(request));
        std::cout << reply.dump(2) << std::endl;
        // For a reply that is not an object this is the end iterator, so the test below stops at
        // its first condition.
        const auto success = reply.is_object() ? reply.find("success") : reply.end();
        // Only a boolean false counts as a refusal. A reply without "success", or with some other
        // type there, exits with 0.
        const bool refused = success != reply.end() && success->is_boolean() && !success->get<bool>();
        return refused ? exitErrorReply : exitReply;
    } catch (const RpcError& error) {
        // The daemon did answer, so the error goes to standard output as JSON like any other
        // reply. The remaining kinds go to standard error with status 3.
        if (error.kind() == RpcError::Kind::remoteError) {
            std::cout << json{{"error", error.what()}}.dump(2) << std::endl;
            return exitErrorReply;
        }
        std::cerr << "ferrowctl: " << error.what() << "\n";
        return exitDisconnected;
    } catch (const std::exception& error) {
        std::cerr << "ferrowctl: " << error.what() << "\n";
        return exitDisconnected;
    }
}
