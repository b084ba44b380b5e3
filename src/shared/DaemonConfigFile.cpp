/*
 * Reads the daemon's settings for processes that only consume them, falling back to the backup
 * copy when the main file cannot be used. readFile hands both candidates in turn to readObject,
 * which loads, parses and checks one file and reports through its problem argument why it was
 * refused. An empty result without a problem means that the file does not exist, and readFile
 * builds its missing flag on that difference. Callers then pick values out of the object, for
 * instance with strings.
 */
#include "shared/DaemonConfigFile.h"

#include "shared/DaemonConfig.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

namespace {

using Problem = DaemonConfigFile::Problem;

// The first value of the wrong type among the keys present, as the daemon's
// own decoding finds it; keys left out are not checked, nor the records of
// the application rules, which their reader takes one by one.
std::optional<std::string> wrongType(const nlohmann::json& object) {
    // The defaults fill in the keys left out, so that fromJson does not fail on an absent one and
    // what it throws concerns a value from the file.
    nlohmann::json whole = DaemonConfig::defaults().toJson();
    for (const auto& [key, value] : object.items()) whole[key] = value;
    auto& rules = whole[DaemonConfig::Key::appRules];
    // Only an array is emptied: a string at appRules still counts as damage. Trusted networks stay
    // in, so one bad network makes the file fall back to its copy.
    if (rules.is_array()) rules = nlohmann::json::array();
    try {
        DaemonConfig::fromJson(whole);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// The object in `path`, or nothing with `problem` set (left empty when the
// file does not exist).
std::optional<nlohmann::json> readObject(const std::filesystem::path& path, std::optional<Problem>& problem,
                                         std::vector<std::string>& warnings) {
    WholeFile::SettingsOptions options;
    options.ownMode = DaemonConfigFile::fileMode;
    WholeFile file = WholeFile::readSettings(path, options);
    // Comes before the state checks, so the warning is kept even when the file is then refused.
    if (file.writableByOthersMode) warnings.push_back(file.writableByOthersText(path.filename().string()));
    if (file.state == WholeFile::State::missing) return std::nullopt;
    if (file.state != WholeFile::State::ok) {
        problem = Problem{Problem::Kind::unreadable, path, file.error};
        return std::nullopt;
    }
    // With exceptions turned off, bad input gives a discarded value instead of a throw; empty
    // contents end up there too.
    auto value = nlohmann::json::parse(file.contents, nullptr, false);
    if (value.is_discarded()) {
        problem = Problem{Problem::Kind::notJson, path, file.contents.empty() ? "empty" : "not valid JSON"};
        return std::nullopt;
    }
    if (!value.is_object()) {
        problem = Problem{Problem::Kind::notObject, path, "not a JSON object"};
        return std::nullopt;
    }
    if (auto error = wrongType(value)) {
        problem = Problem{Problem::Kind::wrongType, path, *error};
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::filesystem::path DaemonConfigFile::path(const std::filesystem::path& supportDir) { return supportDir / fileName; }

std::filesystem::path DaemonConfigFile::backupPath(const std::filesystem::path& supportDir) {
    return supportDir / (std::string(fileName) + backupSuffix);
}

DaemonConfigFile DaemonConfigFile::read(const std::filesystem::path& supportDir) { return readFile(path(supportDir)); }

std::string DaemonConfigFile::Problem::description() const { return path.filename().string() + ": " + text; }

DaemonConfigFile DaemonConfigFile::readFile(const std::filesystem::path& file) {
    DaemonConfigFile result;
    std::optional<Problem> problem;
    if (auto object = readObject(file, problem, result.warnings)) {
        result.source = Source::file;
        result.sourcePath = file;
        result.object = std::move(*object);
        return result;
    }
    // Must be taken before the reset, which clears the main file's problem so that it is neither
    // listed twice nor mistaken for one of the copy.
    const bool fileMissing = !problem;
    if (problem) result.problems.push_back(*problem);
    problem.reset();
    const std::filesystem::path backup = file.string() + backupSuffix;
    if (auto object = readObject(backup, problem, result.warnings)) {
        result.source = Source::backup;
        result.sourcePath = backup;
        result.object = std::move(*object);
        return result;
    }
    if (problem) result.problems.push_back(*problem);
    // A damaged file without a copy is not missing: source stays none and problems holds one
    // entry.
    result.missing = fileMissing && !problem;
    return result;
}

// All or nothing: one entry that is not a string gives nothing rather than a shortened list, while
// an empty array gives an empty list. With source none the object is null, which also gives
// nothing.
std::optional<std::vector<std::string>> DaemonConfigFile::strings(const char* key) const {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> values;
    values.reserve(found->size());
    for (const auto& entry : *found) {
        if (!entry.is_string()) return std::nullopt;
        values.push_back(entry.get<std::string>());
    }
    return values;
}

}  // namespace ferrow::shared
