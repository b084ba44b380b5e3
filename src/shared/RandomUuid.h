#pragma once

#include <string>

namespace ferrow::shared {

// A random (version 4) UUID in its upper-case 8-4-4-4-12 text form.
std::string randomUuid();

}  // namespace ferrow::shared
