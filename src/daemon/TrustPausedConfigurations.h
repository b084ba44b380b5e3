#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace ferrow::daemon {

// The network configurations that were switched off because a trusted
// network was active, by kind ("dnsProxy", "transparentProxy"), as a sorted
// JSON array in <support>/trust-paused-configurations.json: ferrow-helper
// records them when it switches one off on trust and switches them back on
// when trust has ended; the daemon only asks whether any wait. A missing or
// damaged file lists none.
class TrustPausedConfigurations {
public:
    static constexpr const char* fileName = "trust-paused-configurations.json";

    explicit TrustPausedConfigurations(const std::filesystem::path& supportDir);

    std::set<std::string> load() const;
    // Both throw std::system_error when the file cannot be written.
    void add(const std::string& kind);
    void remove(const std::string& kind);
    void clear();

private:
    void save(const std::set<std::string>& kinds);

    std::filesystem::path path_;
};

}  // namespace ferrow::daemon
