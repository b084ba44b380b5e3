#include "daemon/TrustedNetworkApprovals.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"

namespace ferrow::daemon {

TrustedNetworkApprovals::TrustedNetworkApprovals(std::filesystem::path supportDir, const DaemonLog& log)
    : path_(std::move(supportDir) / fileName), log_(log) {}

std::set<std::string> TrustedNetworkApprovals::load() const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = nlohmann::json::parse(bytes, nullptr, false);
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
