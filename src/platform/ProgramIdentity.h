#pragma once

#include <string>
#include <vector>

namespace ferrow::platform {

// What is known of the program a process runs (ProcessIdentity): its name,
// whether a rule may give it an allowance, and the other programs mapped into
// it, whose rules that block them apply to it too.
struct ProgramIdentity {
    std::string name;  // the canonical path of its program here; empty: unknown
    // It runs its executable's code and root's only (ForeignCode), as its
    // executable, not through the loader.
    bool allowance = false;
    std::string noAllowance;          // why not, when known
    std::vector<std::string> mapped;  // other programs mapped executable into it, by path here

    bool operator==(const ProgramIdentity&) const = default;
};

}  // namespace ferrow::platform
