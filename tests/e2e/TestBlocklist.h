#pragma once

#include <filesystem>
#include <fstream>

#include "shared/ChildProcess.h"
#include "support/TempDir.h"

namespace ferrow::test {

// Builds the proxy tests' list with v4tool into `support`: blocked.example
// and tracker.example in adsTrackersPro. Returns v4tool's exit status.
inline int buildTestBlocklist(const TempDir& dir, const std::filesystem::path& support) {
    std::ofstream(dir / "categories.txt") << "adsTrackersPro 3\n";
    std::ofstream(dir / "exact.txt") << "blocked.example adsTrackersPro\ntracker.example adsTrackersPro\n";
    return waitForChild(spawnProgram({V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact",
                                      dir.file("exact.txt"), "-o", (support / "blocklist-v4.bin").string(),
                                      "--manifest", (support / "blocklist-v4-manifest.json").string()}));
}

}  // namespace ferrow::test
