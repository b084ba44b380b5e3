#pragma once

#include "format/DecodingError.h"

namespace ferrow::shared {

// Shared records fail to decode with the same error as the artifact's
// documents.
using DecodingError = format::DecodingError;

}  // namespace ferrow::shared
