/*
 * Delivers named events to their handlers on this object's thread. observe() files a handler under
 * a new token; post() collects the tokens of a name, then looks each up again just before its
 * call.
 */
#include "app/core/notifications/InProcessNotificationCenter.h"

#include <QMetaObject>
#include <QThread>
#include <vector>

namespace ferrow::app {

InProcessNotificationCenter::InProcessNotificationCenter(QObject* parent) : QObject(parent) {
    // Without an application object at this point, quitting is not announced.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, this,
                         [this] { post(QString::fromLatin1(applicationWillTerminate)); });
    }
}

InProcessNotificationCenter::Token InProcessNotificationCenter::observe(const QString& name, Handler handler) {
    const Token token = nextToken_++;
    observers_.emplace(token, Observer{name, std::move(handler)});
    return token;
}

void InProcessNotificationCenter::remove(Token token) { observers_.erase(token); }

void InProcessNotificationCenter::post(const QString& name, std::any object) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, name, object = std::move(object)] { post(name, object); }, Qt::QueuedConnection);
        return;
    }
    // Observers added or removed by a handler take effect from the next post;
    // one removed before its turn is skipped.
    std::vector<Token> tokens;
    // The map is ordered by token and tokens only grow, which gives the order of observing.
    for (const auto& [token, observer] : observers_) {
        if (observer.name == name) tokens.push_back(token);
    }
    for (Token token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // A copy, because a handler may remove its own observer and would otherwise destroy itself
        // while running.
        Handler handler = it->second.handler;
        handler(object);
    }
}

}  // namespace ferrow::app
