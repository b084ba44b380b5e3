#pragma once

#include <QtQml/qqml.h>

#include "app/core/protection/DomainOverrideSelectorModel.h"

namespace ferrow::app {

// Makes the per-domain override model creatable in QML.
struct DomainOverrideSelectorType {
    Q_GADGET
    QML_FOREIGN(ferrow::app::DomainOverrideSelectorModel)
    QML_NAMED_ELEMENT(DomainOverrideSelectorModel)
};

}  // namespace ferrow::app
