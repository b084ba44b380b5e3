#pragma once

namespace ferrow::shared {

// How likely blocking a category is to break ordinary browsing. Not persisted.
enum class CategoryWarningLevel { none, moderate, high, veryHigh };

}  // namespace ferrow::shared
