#pragma once

#include <QObject>
#include <QString>

#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

class Scheduler;

// A short error message at the bottom of a page: shown at once, hidden after
// 3 s, its text dropped 0.2 s later (after the fade); a new message restarts
// the cycle. Timing on the scheduler. Main thread.
class ToastModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
public:
    static constexpr std::chrono::milliseconds showFor{3000};
    static constexpr std::chrono::milliseconds fadeFor{200};

    explicit ToastModel(Scheduler& scheduler, QObject* parent = nullptr);
    ~ToastModel() override;

    QString message() const { return message_; }
    bool isVisible() const { return visible_; }
    Q_INVOKABLE void show(const QString& message);

signals:
    void messageChanged();
    void visibleChanged();

private:
    void setVisible(bool visible);

    Scheduler& scheduler_;
    QString message_;
    bool visible_ = false;
    ScheduledTask dismiss_;
};

}  // namespace ferrow::app
