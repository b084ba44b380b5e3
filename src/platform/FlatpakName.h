#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace ferrow::platform {

// The name of a program a Flatpak installation holds that outlives its
// updates. Each build is deployed in a folder named by its checksum,
// "<installation>/{app,runtime}/<id>/<arch>/<branch>/<checksum>/files/...",
// and the link "active" beside it names the build in use: a path through any
// build deployed beside that link is named through the link instead (for the
// build the link names, when the path names that very file: device and
// inode), so an older build still deployed, started from its own folder, is
// the same program. A build an update has moved out of its branch's folder
// while it still runs keeps its own path.
class FlatpakName {
public:
    // The most builds of one branch that `builds` lists.
    static constexpr size_t maxBuilds = 64;

    // `path`: a path here that names `file` with no symbolic link on the way.
    static std::string stable(const std::string& path, const struct stat& file);
    // The files a stable name ("<branch>/active/files/...") stands for: the
    // same path in each build deployed in the branch's folder; empty for
    // any other path.
    static std::vector<std::string> builds(const std::string& stableName);
};

}  // namespace ferrow::platform
