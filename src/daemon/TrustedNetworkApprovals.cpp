/*
 * Keeps the approved network names in a JSON file and answers from it. Each question and each
 * change reads the file again, so a change made by another process counts at once. When the file
 * cannot be used, the answer is that nothing is approved.
 */
#include "daemon/TrustedNetworkApprovals.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"
#include "shared/WholeFile.h"

namespace ferrow::daemon {

TrustedNetworkApprovals::TrustedNetworkApprovals(std::filesystem::path supportDir, const DaemonLog& log)
    : path_(std::move(supportDir) / fileName), log_(log) {}

std::set<std::string> TrustedNetworkApprovals::load() const {
    shared::WholeFile::SettingsOptions options;
    options.followLinks = false;
    shared::WholeFile file = shared::WholeFile::readSettings(path_, options);
    // A missing file is the normal state before the first approval, so it is not logged. Any other
    // failed read becomes a null value and ends in the error below.
    if (file.state == shared::WholeFile::State::missing) return {};
    auto value = file.state == shared::WholeFile::State::ok ? nlohmann::json::parse(file.contents, nullptr, false)
                                                             : nlohmann::json();
    std::set<std::string> approved;
    if (!value.is_array()) {
        log_.error("Cannot read " + path_.string() + "; no trusted network is approved");
        return approved;
    }
    for (const auto& entry : value) {
        if (entry.is_string()) approved.insert(entry.get<std::string>());
    }
    return approved;
}

bool TrustedNetworkApprovals::isApproved(const std::string& ssid) const { return load().count(ssid) > 0; }

bool TrustedNetworkApprovals::setApproved(const std::string& ssid, bool approved) {
    std::set<std::string> all = load();
    bool changed = approved ? all.insert(ssid).second : all.erase(ssid) > 0;
    // Approving a name twice, or withdrawing an unknown one, succeeds without a write.
    if (!changed) return true;
    try {
        AtomicFile::write(path_, nlohmann::json(all).dump(2) + "\n", 0640);
        return true;
    } catch (const std::system_error& error) {
        log_.error("Failed to write " + path_.string() + ": " + error.what());
        return false;
    }
}

}  // namespace ferrow::daemon
