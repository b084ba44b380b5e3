#pragma once

#include <QObject>
#include <QList>

class QSocketNotifier;

namespace ferrow::app {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread: the handler
// only writes the signal number into a pipe, whose read end the event loop
// watches. One instance per process.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(const QList<int>& signals_, QObject* parent = nullptr);
    ~SignalPipe() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    int readFd_ = -1;
    QList<int> signals_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ferrow::app
