#pragma once

#include <exception>

#include "shared/BlocklistUpdaterStatus.h"

namespace ferrow::updater {

// The failure kind recorded in updater-status.json for an error.
struct FailureClassifier {
    static shared::BlocklistUpdaterStatus::FailureKind classify(const std::exception& error);
};

}  // namespace ferrow::updater
