#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
class QJSEngine;

namespace ferrow::app {

// The application's models for the statistics, logs and application detail
// pages. Each page instance gets view models of its own (the window and the
// popover may show the same page at once), made here and owned by the page
// item that asks. The application fills one instance once the statistics
// database is open; elsewhere (tests, screenshots), and until then, QML gets
// an empty one: `available` is false, the factories give null and the pages
// draw their empty state.
class InsightModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
    Q_PROPERTY(QObject* appDetailFactory READ appDetailFactory NOTIFY availableChanged)
    // This user may not read the statistics and the query log: not a member
    // of the support folder's group (`membershipGroup`; `userName` is who to add).
    Q_PROPERTY(bool needsMembership READ needsMembership NOTIFY membershipChanged)
    Q_PROPERTY(QString membershipGroup READ membershipGroup NOTIFY membershipChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY membershipChanged)
public:
    // Makes a model whose parent is the given owner.
    using Maker = std::function<QObject*(QObject* owner)>;
    struct Makers {
        Maker statsViewModel;
        Maker queryLogsViewModel;
        Maker toast;
        QObject* appDetailFactory = nullptr;
    };

    // No default constructor: Qt 6.4 would build the QML singleton with it
    // and never ask create() for the application's instance.
    explicit InsightModels(QObject* parent) : QObject(parent) {}

    static void setShared(InsightModels* models);
    static InsightModels* create(QQmlEngine* engine, QJSEngine* script);

    // Makes the models available (once the database is open).
    void setMakers(Makers makers);
    bool isAvailable() const { return available_; }
    // Closed to this user: not a member of `group`.
    void setMembershipNeeded(const QString& group, const QString& user);
    bool needsMembership() const { return needsMembership_; }
    QString membershipGroup() const { return membershipGroup_; }
    QString userName() const { return userName_; }
    QObject* appDetailFactory() const { return makers_.appDetailFactory; }

    // Null while not available or without an owner.
    Q_INVOKABLE QObject* createStatsViewModel(QObject* owner) const { return make(makers_.statsViewModel, owner); }
    Q_INVOKABLE QObject* createQueryLogsViewModel(QObject* owner) const {
        return make(makers_.queryLogsViewModel, owner);
    }
    Q_INVOKABLE QObject* createToast(QObject* owner) const { return make(makers_.toast, owner); }

signals:
    void availableChanged();
    void membershipChanged();

private:
    QObject* make(const Maker& maker, QObject* owner) const;

    Makers makers_;
    bool available_ = false;
    bool needsMembership_ = false;
    QString membershipGroup_;
    QString userName_;
};

}  // namespace ferrow::app
