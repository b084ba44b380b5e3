#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace ferrow::shared {
class DarwinNotificationCenter;
}

namespace ferrow::app {

// The application's one door to the system-wide notifications: any number
// of observers per name, each with its own token. The first observer of a
// name registers it with the process's DarwinNotificationCenter, removing
// the last one unregisters it; removing a token drops only that observer.
// Handlers run on the thread of this object (the main thread), each after
// the notification's arrival, unless removed before their turn. Without a
// centre (none could be set up) nothing arrives and posts are dropped.
class AppNotificationCenter : public QObject {
    Q_OBJECT
public:
    using Token = quint64;
    using Handler = std::function<void()>;

    explicit AppNotificationCenter(shared::DarwinNotificationCenter* center, QObject* parent = nullptr);
    ~AppNotificationCenter() override;

    // A token, never 0.
    Token observe(const QString& name, Handler handler);
    // Harmless for a token that was removed already (or 0).
    void remove(Token token);
    void post(const QString& name);
    int observerCount(const QString& name) const;

    // Runs the handlers of `name` now, as an arrival would (main thread).
    void deliver(const QString& name);

signals:
    void delivered(const QString& name);

private:
    struct Relay;
    struct Observer {
        Token token;
        std::shared_ptr<Handler> handler;
    };

    shared::DarwinNotificationCenter* center_;
    std::shared_ptr<Relay> relay_;
    QHash<QString, std::vector<Observer>> observers_;
    Token nextToken_ = 1;
};

}  // namespace ferrow::app
