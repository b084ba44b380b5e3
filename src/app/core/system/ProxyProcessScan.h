#pragma once

#include <QString>
#include <filesystem>

namespace ferrow::app {

// Whether the DNS proxy's process is in the process table: an entry of
// `procDirectory` whose command line starts with a program named
// `executableName` and whose `--support-dir` (the proxy requires one) is
// `supportDir`, compared as written and with links resolved. Entries that cannot be read, or end meanwhile, are skipped; a
// process that has exited but is not yet reaped has no command line.
class ProxyProcessScan {
public:
    static bool found(const std::filesystem::path& procDirectory, const QString& executableName,
                      const std::filesystem::path& supportDir);
};

}  // namespace ferrow::app
