#pragma once

#include <sys/stat.h>

#include <string>

namespace ferrow::platform {

// The name of a program a Flatpak installation holds that outlives its
// updates. Each build is deployed in a folder named by its checksum,
// "<installation>/{app,runtime}/<id>/<arch>/<branch>/<checksum>/files/...",
// and the link "active" beside it names the build in use: a path through a
// build's folder is named through that link instead, when the link names
// that very build (the path then names the same file: device and inode).
// A build that an update has replaced while it still runs keeps its own
// path: the stable name is the new build's file by then.
class FlatpakName {
public:
    // `path`: a path here that names `file` with no symbolic link on the way.
    static std::string stable(const std::string& path, const struct stat& file);
};

}  // namespace ferrow::platform
