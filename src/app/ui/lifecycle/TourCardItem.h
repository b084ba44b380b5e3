#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/core/lifecycle/TourCardModel.h"

namespace ferrow::app {

// The tour card's model as a QML type.
class TourCardItem : public TourCardModel {
    Q_OBJECT
    QML_ELEMENT
public:
    using TourCardModel::TourCardModel;
};

}  // namespace ferrow::app
