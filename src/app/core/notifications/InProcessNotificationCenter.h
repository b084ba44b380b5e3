#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <any>
#include <functional>
#include <map>

namespace ferrow::app {

// The application's in-process notifications: named events with an
// optional object, delivered to every observer of the name on the main
// thread, in the order observed. A post from another thread is delivered
// on the main thread. The application's quit (QCoreApplication::aboutToQuit)
// is posted as `applicationWillTerminate`.
class InProcessNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* authSessionReady = "authSessionReady";
    static constexpr const char* authSessionEnding = "authSessionEnding";
    static constexpr const char* applicationWillTerminate = "applicationWillTerminate";
    static constexpr const char* deviceAssignmentChanged = "deviceAssignmentChanged";
    static constexpr const char* webSocketConnectionStatusChanged = "webSocketConnectionStatusChanged";
    static constexpr const char* webSocketEventReceived = "webSocketEventReceived";
    static constexpr const char* webSocketAuthenticationFailed = "webSocketAuthenticationFailed";

    using Handler = std::function<void(const std::any& object)>;
    using Token = quint64;

    explicit InProcessNotificationCenter(QObject* parent = nullptr);

    Token observe(const QString& name, Handler handler);
    // Drops that observer only.
    void remove(Token token);
    void post(const QString& name, std::any object = {});

    // Posts `name` (without an object) whenever `sender` emits `signal`.
    template <typename Sender, typename Signal>
    void relay(Sender* sender, Signal signal, const QString& name) {
        QObject::connect(sender, signal, this, [this, name] { post(name); });
    }

private:
    struct Observer {
        QString name;
        Handler handler;
    };

    Token nextToken_ = 1;
    std::map<Token, Observer> observers_;
};

}  // namespace ferrow::app
