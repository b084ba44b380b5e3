#pragma once

#include <string>
#include <vector>

namespace ferrow::platform {

// The interfaces that are up, by name, in the order the system lists them.
struct NetworkInterfaces {
    static std::vector<std::string> availableInterfaceNames();
};

}  // namespace ferrow::platform
