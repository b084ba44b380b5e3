#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ferrow::tools {

// Checks names against the filter state of a support directory:
//   filtercheck --support-dir DIR NAME...
// Prints one line per name: the name, the outcome, the categories
// (comma-separated, "-" for none) and the matched domain ("-" for none),
// separated by tabs. Returns 0, 1 when the directory is missing, 2 on a usage error.
int runFilterCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ferrow::tools
