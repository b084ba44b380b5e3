#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// One step of the guided feature tour.
struct TourStep {
    int id = 0;
    std::optional<QString> anchorID;  // the control the step points at; none for the closing step
    QString title;
    QString message;
};

}  // namespace ferrow::app
