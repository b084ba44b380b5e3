#pragma once

#include <QObject>
#include <QString>

#include "app/core/insights/AppDetailModel.h"

namespace ferrow::app {

// Makes the detail model of one application for the statistics page, with
// the services the page was given. The caller (QML) owns the result.
class AppDetailModelFactory : public QObject {
    Q_OBJECT
public:
    explicit AppDetailModelFactory(AppDetailModel::Dependencies dependencies, QObject* parent = nullptr)
        : QObject(parent), dependencies_(std::move(dependencies)) {}

    Q_INVOKABLE QObject* create(const QString& signingId) const { return new AppDetailModel(signingId, dependencies_); }

private:
    AppDetailModel::Dependencies dependencies_;
};

}  // namespace ferrow::app
