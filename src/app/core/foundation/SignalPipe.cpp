/*
 * Carries POSIX signals into the Qt event loop: the handler writes the signal number as one byte
 * to a pipe, and a socket notifier wakes drain(), which emits received() for each byte read. The
 * write end is global to the process, so one instance at a time can use it.
 */
#include "app/core/foundation/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace ferrow::app {

namespace {

std::atomic<int> writeEnd{-1};

// Restores errno at the end, because the interrupted code may be about to read it.
void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(const QList<int>& signals_, QObject* parent) : QObject(parent), signals_(signals_) {
    int fds[2];
    // Both ends are non-blocking: the handler must not hang on a full pipe, and drain() needs a
    // failing read to end its loop.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    writeEnd.store(fds[1]);
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::drain);
    for (int number : signals_) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

SignalPipe::~SignalPipe() {
    // The default actions come back before the handler's descriptor is closed.
    for (int number : signals_) ::signal(number, SIG_DFL);
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (readFd_ >= 0) ::close(readFd_);
}

void SignalPipe::drain() {
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) emit received(buffer[i]);
    }
}

}  // namespace ferrow::app
