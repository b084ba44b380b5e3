#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>

namespace ferrow::app {

// The stack of sub-pages a page has opened, oldest first; the last one is
// on screen, an empty stack is the page itself. Destinations are any
// values that compare equal (a page's own enumeration, or texts). Writing a
// list equal element by element to the current one stores it without
// notifying; push, pop and popToRoot always notify, also when nothing
// changed (pop on an empty stack, popToRoot on the root). Main thread.
class SubNavigationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList navigationPath READ navigationPath WRITE setNavigationPath NOTIFY navigationPathChanged)
    Q_PROPERTY(int depth READ depth NOTIFY navigationPathChanged)
    Q_PROPERTY(QVariant current READ current NOTIFY navigationPathChanged)
public:
    using QObject::QObject;

    QVariantList navigationPath() const { return path_; }
    void setNavigationPath(const QVariantList& path);
    int depth() const { return static_cast<int>(path_.size()); }
    // The sub-page on screen; invalid at the root.
    QVariant current() const { return path_.isEmpty() ? QVariant() : path_.last(); }

    Q_INVOKABLE void push(const QVariant& destination);
    Q_INVOKABLE void pop();
    Q_INVOKABLE void popToRoot();

signals:
    void navigationPathChanged();

private:
    QVariantList path_;
};

}  // namespace ferrow::app
