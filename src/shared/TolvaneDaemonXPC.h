#pragma once

#include <filesystem>

namespace ferrow::shared {

// Where the daemon serves its protocol.
struct TolvaneDaemonXPC {
    static constexpr const char* machServiceName = "quenmark.Tolvane.daemon";
    static constexpr const char* socketFileName = "quenmark.Tolvane.daemon.sock";

    static std::filesystem::path socketPath(const std::filesystem::path& runDir) { return runDir / socketFileName; }
};

}  // namespace ferrow::shared
