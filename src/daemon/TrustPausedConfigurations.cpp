/*
 * Keeps a small set of names in a JSON file. Nothing is cached: each change loads the file, alters
 * the set and saves it if it differs, so callers must not let two changes overlap.
 */
#include "daemon/TrustPausedConfigurations.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"

namespace ferrow::daemon {

TrustPausedConfigurations::TrustPausedConfigurations(const std::filesystem::path& supportDir)
    : path_(supportDir / fileName) {}

std::set<std::string> TrustPausedConfigurations::load() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, bad JSON gives a discarded value, which is no array and so lists
    // nothing.
    auto value = nlohmann::json::parse(bytes, nullptr, false);
    std::set<std::string> kinds;
    if (!value.is_array()) return kinds;
    for (const auto& entry : value) {
        if (entry.is_string()) kinds.insert(entry.get<std::string>());
    }
    return kinds;
}

void TrustPausedConfigurations::save(const std::set<std::string>& kinds) {
    // An empty set is stored as no file at all. Removing a file that is already gone is no error.
    if (kinds.empty()) {
        std::error_code error;
        std::filesystem::remove(path_, error);
        if (error) throw std::system_error(error, "cannot remove " + path_.string());
        return;
    }
    AtomicFile::write(path_, nlohmann::json(kinds).dump(2) + "\n", 0644);
}

void TrustPausedConfigurations::add(const std::string& kind) {
    auto kinds = load();
    if (kinds.insert(kind).second) save(kinds);
}

void TrustPausedConfigurations::remove(const std::string& kind) {
    auto kinds = load();
    if (kinds.erase(kind)) save(kinds);
}

void TrustPausedConfigurations::clear() {
    // A damaged file loads as empty too, so its existence is checked as well to have it deleted.
    if (!load().empty() || std::filesystem::exists(path_)) save({});
}

}  // namespace ferrow::daemon
