#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace ferrow::app {

// The application's protection models for the pages that are not handed
// them as properties. The application fills one instance, the screenshots
// share the shell preview's; elsewhere (tests) QML gets an empty one and the
// pages draw their defaults.
class ProtectionModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject* homeTiles MEMBER homeTiles CONSTANT)
    Q_PROPERTY(QObject* todayStats MEMBER todayStats CONSTANT)
    Q_PROPERTY(QObject* blocklistsScreen MEMBER blocklistsScreen CONSTANT)
    Q_PROPERTY(QObject* statusBar MEMBER statusBar CONSTANT)
    Q_PROPERTY(QObject* blocklistManager MEMBER blocklistManager CONSTANT)
    Q_PROPERTY(QObject* parentalLockManager MEMBER parentalLockManager CONSTANT)
    Q_PROPERTY(QObject* notificationManager MEMBER notificationManager CONSTANT)
public:
    // No default constructor: Qt 6.4 would build the QML singleton with it
    // and never ask create() for the application's instance.
    explicit ProtectionModels(QObject* parent) : QObject(parent) {}

    static void setShared(ProtectionModels* models);
    // A fresh unlock pad owned by `owner` (its view); null where the application made none.
    Q_INVOKABLE QObject* unlockPad(QObject* owner) const;
    static ProtectionModels* create(QQmlEngine* engine, QJSEngine* script);

    QObject* homeTiles = nullptr;
    QObject* todayStats = nullptr;
    QObject* blocklistsScreen = nullptr;
    QObject* statusBar = nullptr;
    QObject* blocklistManager = nullptr;
    QObject* parentalLockManager = nullptr;
    QObject* notificationManager = nullptr;
    std::function<QObject*(QObject*)> makeUnlockPad;
};

}  // namespace ferrow::app
