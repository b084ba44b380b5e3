#pragma once

#include <filesystem>
#include <optional>

namespace ferrow::dnsproxy {

// How encrypted upstreams check their server: always against the system's
// trust store, plus an extra CA file when one is given.
struct TlsClientOptions {
    std::optional<std::filesystem::path> extraCAFile;
};

}  // namespace ferrow::dnsproxy
