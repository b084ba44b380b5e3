#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ferrow::tools {

// The developer tool for artifacts: build, dump and query.
// Returns the process exit code: 0 success, 1 failure, 2 usage error.
int runV4Tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ferrow::tools
