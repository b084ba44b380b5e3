#pragma once

#include <string>
#include <string_view>

namespace ferrow::platform {

// Whether a path, as a process sees it from its root, leads only through
// what root alone can change: every folder on the way and what it names (a
// folder or a file) writable by root alone, a part that does not exist in a
// folder only root could make it in. Symbolic links are followed as the
// process would follow them, within its root (a link itself cannot be
// changed, only replaced by whoever may write its folder). A relative path
// or an empty one (the process's working folder) does not hold.
class RootOnlyPath {
public:
    // `root`: an open folder (O_PATH) that is the process's root, such as
    // /proc/<pid>/root. Sets `failing` to the first part another may change.
    static bool holds(int root, std::string_view path, std::string& failing);
};

}  // namespace ferrow::platform
