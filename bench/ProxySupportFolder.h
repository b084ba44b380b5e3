#pragma once

// The support folder a bench runs the DNS proxy on: a list of one category
// (adsTrackersPro) that v4tool builds from the names given, and config.json
// with filtering and that category on.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "shared/ChildProcess.h"
#include "support/TempDir.h"

namespace ferrow::bench {

// False (with a line on standard error) when v4tool failed.
inline bool prepareProxySupportFolder(const test::TempDir& dir, const std::filesystem::path& support,
                                      const std::vector<std::string>& exactNames) {
    std::filesystem::create_directories(support);
    std::ofstream(dir / "categories.txt") << "adsTrackersPro 3\n";
    {
        std::ofstream exact(dir / "exact.txt");
        for (const auto& name : exactNames) exact << name << " adsTrackersPro\n";
    }
    if (test::waitForChild(test::spawnProgram({V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"),
                                               "--exact", dir.file("exact.txt"), "-o",
                                               (support / "blocklist-v4.bin").string(), "--manifest",
                                               (support / "blocklist-v4-manifest.json").string()})) != 0) {
        std::cerr << "v4tool failed\n";
        return false;
    }
    std::ofstream(support / "config.json")
        << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
        << R"( "blockResponseType": "zeroIP", "loggingLevel": 0})";
    return true;
}

}  // namespace ferrow::bench
