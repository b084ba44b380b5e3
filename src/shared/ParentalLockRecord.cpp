/*
 * Turns the lock settings and lists of a DaemonConfig into JSON text and back. State::of() and
 * encode() produce the text, leaving the writing to the caller; load() reads and checks the file,
 * and applyTo() puts the result into a configuration. The checks are uneven on purpose: a bad
 * flag, hash or salt rejects the whole record, while a bad list is only dropped.
 */
#include "shared/ParentalLockRecord.h"

#include <nlohmann/json.hpp>

#include "shared/WholeFile.h"

namespace ferrow::shared {

namespace {

using Key = DaemonConfig::Key;
using Json = nlohmann::json;

// Absent and null both mean no value. Another type throws, which load() turns into a rejected
// record.
std::optional<std::string> optionalText(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return found->get<std::string>();
}

// There is no fallback value: a record without a readable flag must not pass for one that says
// unlocked or disabled.
bool requiredBool(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) {
        throw std::runtime_error(std::string("\"") + key + "\" is missing or not a Bool");
    }
    return found->get<bool>();
}

// A list of names; nothing when absent or of another type, so that a list
// does not cost the lock.
std::optional<std::vector<std::string>> optionalNames(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : *found) {
        // One entry of another type drops the whole list: ["a.com", 5] gives nothing, not a list
        // of one name.
        if (!entry.is_string()) return std::nullopt;
        names.push_back(entry.get<std::string>());
    }
    return names;
}

// Fields without a value are left out, which reads back as no value. An empty list is written as
// [] and stays distinct from a missing one.
Json encodeJson(const ParentalLockRecord::State& state) {
    Json object = {{Key::parentalControlEnabled, state.enabled}, {Key::isParentalLocked, state.locked}};
    if (state.pinHash) object[Key::parentalControlPinHash] = *state.pinHash;
    if (state.salt) object[Key::parentalControlSalt] = *state.salt;
    if (state.userAllowlist) object[Key::userAllowlist] = *state.userAllowlist;
    if (state.userBlocklist) object[Key::userBlocklist] = *state.userBlocklist;
    return object;
}

}  // namespace

ParentalLockRecord::State ParentalLockRecord::State::of(const DaemonConfig& config) {
    // Filled by position, so the order must follow the members of State. The hash and the salt
    // have the same type there: swapping them would still compile.
    return {config.parentalControlEnabled, config.isParentalLocked, config.parentalControlPinHash,
            config.parentalControlSalt, config.userAllowlist, config.userBlocklist};
}

std::string ParentalLockRecord::State::encode() const { return encodeJson(*this).dump(2) + "\n"; }

void ParentalLockRecord::State::applyTo(DaemonConfig& config) const {
    config.parentalControlEnabled = enabled;
    config.isParentalLocked = locked;
    // The hash and salt are copied even when empty, so a record without them clears those in the
    // configuration. The lists below are replaced only when the record has them; an empty recorded
    // list does replace.
    config.parentalControlPinHash = pinHash;
    config.parentalControlSalt = salt;
    if (userAllowlist) config.userAllowlist = *userAllowlist;
    if (userBlocklist) config.userBlocklist = *userBlocklist;
}

ParentalLockRecord::ParentalLockRecord(std::filesystem::path supportDir) : path_(std::move(supportDir) / fileName) {}

std::optional<ParentalLockRecord::State> ParentalLockRecord::load(std::string& problem) const {
    WholeFile::SettingsOptions options;
    options.followLinks = false;
    options.ownMode = fileMode;
    WholeFile file = WholeFile::readSettings(path_, options);
    // `problem` is left untouched here, so a caller that passes it in empty can tell a missing
    // file from an unusable one.
    if (file.state == WholeFile::State::missing) return std::nullopt;
    if (file.state != WholeFile::State::ok) {
        problem = file.error;
        return std::nullopt;
    }
    try {
        Json object = Json::parse(file.contents);
        // Text such as [] parses without error; unchecked, it would be reported as a missing flag.
        if (!object.is_object()) throw std::runtime_error("not a JSON object");
        State state;
        state.enabled = requiredBool(object, Key::parentalControlEnabled);
        state.locked = requiredBool(object, Key::isParentalLocked);
        state.pinHash = optionalText(object, Key::parentalControlPinHash);
        state.salt = optionalText(object, Key::parentalControlSalt);
        state.userAllowlist = optionalNames(object, Key::userAllowlist);
        state.userBlocklist = optionalNames(object, Key::userBlocklist);
        return state;
    } catch (const std::exception& error) {
        // Parse errors and the exceptions thrown above all end here. The state is local to the try
        // block, so no half-read record gets out.
        problem = error.what();
        return std::nullopt;
    }
}


}  // namespace ferrow::shared
