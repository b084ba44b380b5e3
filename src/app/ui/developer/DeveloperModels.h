#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
class QJSEngine;

namespace ferrow::app {

// The developer page's models: each page instance gets its own, made here
// and owned by the page item that asks. Without makers (tests, screenshots)
// the factories give null and the page draws its defaults.
class DeveloperModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
public:
    using Maker = std::function<QObject*(QObject* owner)>;
    struct Makers {
        Maker screenModel;
        Maker toolsModel;
    };

    explicit DeveloperModels(QObject* parent) : QObject(parent) {}

    static void setShared(DeveloperModels* models);
    static DeveloperModels* create(QQmlEngine* engine, QJSEngine* script);

    void setMakers(Makers makers);
    bool isAvailable() const { return static_cast<bool>(makers_.screenModel); }

    Q_INVOKABLE QObject* createScreenModel(QObject* owner) const { return make(makers_.screenModel, owner); }
    Q_INVOKABLE QObject* createToolsModel(QObject* owner) const { return make(makers_.toolsModel, owner); }

signals:
    void availableChanged();

private:
    QObject* make(const Maker& maker, QObject* owner) const;

    Makers makers_;
};

}  // namespace ferrow::app
