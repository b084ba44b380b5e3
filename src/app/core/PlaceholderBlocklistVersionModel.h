#pragma once

#include "app/core/BlocklistVersionModel.h"

namespace ferrow::app {

// Stands in until the blocklist version model is built.
class PlaceholderBlocklistVersionModel : public BlocklistVersionModel {
    Q_OBJECT
public:
    using BlocklistVersionModel::BlocklistVersionModel;
};

}  // namespace ferrow::app
